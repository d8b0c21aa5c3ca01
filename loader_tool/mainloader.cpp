/*
 * Drives one run against the device from the GUI thread. start checks the port, package and
 * addresses, captures the port and queues the first step. Each step creates a processor task,
 * opens its progress dialog and invokes the task's method queued; the task's destruction queues
 * the next step. The software task comes first when a package is set, then the network settings
 * task, and the run ends when nothing is left. m_run ties every queued step to its run, and onStop
 * bumps it, so steps from a stopped run do nothing.
 */
#include "loader_tool/mainloader.h"

#include "foundation/zipmanager.h"
#include "link/ports/serialportenumerator.h"
#include "loader_tool/messagesmanager.h"
#include "loader_tool/networksetterprocessor.h"
#include "loader_tool/processesmanager.h"
#include "loader_tool/progressinterface.h"
#include "loader_tool/progresswidget.h"
#include "loader_tool/softloaderprocessor.h"
#include "loader_tool/toolcomports.h"
#include "updater/nptransportadapter.h"
#include "updater/updaterpacket.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace {

const QString dhcpKey = QStringLiteral("dhcp");
const QString ipKey = QStringLiteral("ip");
const QString netmaskKey = QStringLiteral("netmask");
const QString gatewayKey = QStringLiteral("gateway");

// How long, in milliseconds, a capture waits for the previous run's released port to leave the
// registry.
constexpr int releaseWaitMs = 3000;

// A port released at the end of the previous run ends in its own thread a moment later; the next
// capture waits until the registry has forgotten it: before, it gets the released unit back, or
// nothing while that unit is being destroyed.
void waitForReleasedPort(const QString &portName)
{
    NpTransportAdapter *adapter = NpTransportAdapter::instance();
    // The registry key is the full name: the adapter's port kind, a backslash, then the port name.
    const QString fullName = NpTransportAdapter::portKind + QLatin1Char('\\') + portName;
    QDeadlineTimer deadline(releaseWaitMs);
    // Polls every 5 ms until a port is captured, the registry drops the name, or 3000 ms pass; the
    // capture below runs in every case and decides by itself.
    while (
        !adapter->isPortCaptured() && adapter->portRegistry()->holdsPort(fullName) && !deadline.hasExpired())
        QThread::msleep(5);
}

} // namespace

MainLoader::MainLoader(QObject *parent)
    : QObject(parent)
{
    // Registered so that QHostAddress values can travel in the queued Q_ARG invocations made by
    // onNextTask.
    qRegisterMetaType<QHostAddress>("QHostAddress");
    MessagesManager::init();
    loader_tool::useToolComPorts();
}

bool MainLoader::refuse(const QString &text)
{
    MessagesManager::errorMessage(text, true);
    // A full stop is added only when the text lacks one, so the log line ends with exactly one.
    const QString line = QStringLiteral("Ошибка. ") + text;
    MessagesManager::logMessage(
        line.endsWith(QLatin1Char('.')) ? line : line + QLatin1Char('.'), false, Qt::red);
    return false;
}

bool MainLoader::start(const QString &portName, const QString &packagePath,
    const QHash<QString, QHostAddress> &settings, bool resetSettings)
{
    // Reset before any refusal, so a refused start leaves no flag from an earlier run.
    m_softwareFirst = false;
    MessagesManager::logMessage(QStringLiteral("\n"), false, Qt::black);
    MessagesManager::logMessage(QStringLiteral("Начата операция загрузки."), true, Qt::black);
    if (portName.isEmpty())
        return refuse(QStringLiteral("Не задано имя COM-порта."));

    NpTransportAdapter *adapter = NpTransportAdapter::instance();
    adapter->setBaudRate(baudRate);
    // Must come before capturePort, because a port released by the previous run may still be
    // registered.
    waitForReleasedPort(portName);
    if (!adapter->capturePort(portName))
        return refuse(QStringLiteral("Не удалось захватить COM-порт."));

    QString refusal;
    // An empty path means the run has no software task; a path that is set must pass
    // isValidPackage.
    if (!packagePath.isEmpty() && !isValidPackage(packagePath)) {
        refusal = QStringLiteral("Невалидный путь или файл с ПО");
    } else if (!settings.contains(dhcpKey)) {
        // A missing key yields a null address. The null checks refuse it, and isValidNetmask
        // rejects it as not IPv4.
        const QHostAddress ip = settings.value(ipKey);
        const QHostAddress netmask = settings.value(netmaskKey);
        const QHostAddress gateway = settings.value(gatewayKey);
        if (ip.isNull())
            refusal = QStringLiteral("Невалидный IP");
        else if (!isValidNetmask(netmask))
            refusal = QStringLiteral("Невалидная маска подсети");
        else if (gateway.isNull())
            refusal = QStringLiteral("Невалидный шлюз");
        else if (!gateway.isInSubnet(ip, NetworkSetterProcessor::prefixLength(netmask))
            && gateway.toString() != QLatin1String("0.0.0.0"))
            refusal = QStringLiteral("Адрес шлюза не входит в подсеть");
    }
    if (!refusal.isEmpty()) {
        refuse(refusal);
        // The port is already captured at this point, so a refusal must go through onStop, which
        // releases the port and bumps the run counter.
        onStop();
        return false;
    }

    m_packagePath = packagePath;
    // onNextTask passes this flag to loadSoft, and passes its negation to the network task as
    // search.
    m_softwareFirst = !m_packagePath.isEmpty();
    m_settings = settings;
    m_resetSettings = resetSettings;
    // Queued with the current run number, so an onStop that comes before it runs turns it into a
    // no-op.
    QMetaObject::invokeMethod(
        this, [this, run = m_run] { nextTaskOfRun(run); }, Qt::QueuedConnection);
    return true;
}

bool MainLoader::isValidPackage(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    ZipManager *zip = ZipManager::instance();
    // The archive is registered with ZipManager only when it is not there yet; later checks reuse
    // it.
    if (!zip->hasResource(path) && zip->addResource(path, QString()) != ZipSuccess)
        return false;
    if (!zip->hasFile(path, QStringLiteral("version.txt")))
        return false;
    // Any one of the numbered software files, 1 to softwareFileCount, is enough.
    for (int id = 1; id <= SoftLoaderProcessor::softwareFileCount; ++id) {
        if (zip->hasFile(path, UpdaterPacket::fileName(quint8(id))))
            return true;
    }
    return false;
}

bool MainLoader::isValidNetmask(const QHostAddress &netmask)
{
    if (netmask.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 value = netmask.toIPv4Address();
    const quint32 hostBits = ~value;
    // Zeros after the ones: the host part is a run of low ones, so adding one clears all of it.
    return value != 0 && (hostBits & (hostBits + 1)) == 0;
}

void MainLoader::followTask(TKBaseProcessor *task, const QString &title)
{
    // The task's destruction, not a completion signal, moves the run on; the step carries the run
    // it was queued for.
    connect(
        task, &QObject::destroyed, this, [this, run = m_run] { nextTaskOfRun(run); }, Qt::QueuedConnection);
    ProgressWidget *dialog = ProgressInterface::instance()->showProgress(title);
    connect(task, &TKBaseProcessor::updateProgress, dialog, &ProgressWidget::updateProgress,
        Qt::QueuedConnection);
    // Cancelling the dialog stops the whole run, not just this task.
    connect(dialog, &QProgressDialog::canceled, this, &MainLoader::onUserStopped, Qt::QueuedConnection);
}

void MainLoader::nextTaskOfRun(quint64 run)
{
    if (run == m_run)
        onNextTask();
}

void MainLoader::onNextTask()
{
    ProcessesManager *manager = ProcessesManager::instance();
    if (!m_packagePath.isEmpty()) {
        TKBaseProcessor *task = manager->createProcessor(1);
        // A task that cannot be created ends the run.
        if (!task) {
            onStop();
            return;
        }
        followTask(task, QStringLiteral("Запись данных в устройство"));
        QMetaObject::invokeMethod(task, "loadSoft", Qt::QueuedConnection, Q_ARG(QString, m_packagePath),
            Q_ARG(bool, m_softwareFirst));
        // Cleared after queuing, so the next call, made when this task is destroyed, goes on to
        // the settings.
        m_packagePath.clear();
        return;
    }
    if (m_settings.isEmpty()) {
        onStop(); // the run is over
        return;
    }
    TKBaseProcessor *task = manager->createProcessor(2);
    if (!task) {
        onStop();
        return;
    }
    followTask(task, QStringLiteral("Запись сетевых настроек"));
    // True only when no software task came before this one in the run.
    const bool search = !m_softwareFirst;
    if (m_settings.contains(dhcpKey)) {
        QMetaObject::invokeMethod(task, "sendDhcpNetworkSettings", Qt::QueuedConnection,
            Q_ARG(bool, m_resetSettings), Q_ARG(bool, search));
    } else {
        QMetaObject::invokeMethod(task, "sendNetworkSettings", Qt::QueuedConnection,
            Q_ARG(QHostAddress, m_settings.value(ipKey)), Q_ARG(QHostAddress, m_settings.value(netmaskKey)),
            Q_ARG(QHostAddress, m_settings.value(gatewayKey)), Q_ARG(bool, m_resetSettings),
            Q_ARG(bool, search));
    }
    // Cleared so that this task's destruction reaches the empty branch above and ends the run.
    m_settings.clear();
}

void MainLoader::onStop()
{
    // Bumped first, so every step already queued for this run does nothing, including the one the
    // stopped task's destruction queues.
    ++m_run;
    ProgressInterface::instance()->closeProgress();
    m_settings.clear();
    m_packagePath.clear();
    ProcessesManager::instance()->stopCurrentProcessor(this);
    NpTransportAdapter *adapter = NpTransportAdapter::instance();
    adapter->releasePort();
    adapter->clearQueue();
}

void MainLoader::onUserStopped()
{
    onStop();
    MessagesManager::logMessage(QStringLiteral("Отменено пользователем."), true, Qt::black);
}
