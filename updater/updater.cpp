/*
 * Runs the updater program. The constructor captures the serial port through the adapter, builds
 * the logic and arms the timers, and timerEvent decides when the program ends. Each received frame
 * stops the start window, goes to the logic and may restart the window between packets; the
 * logic's final state starts the final window. Every ending path only records an exit code. The
 * poll timer keeps timerEvent running, so an exit recorded anywhere, even in the constructor,
 * stops all timers and leaves the event loop on the next tick.
 */
#include "updater/updater.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QTimerEvent>

#include "foundation/constants.h"
#include "updater/nptransportadapter.h"

namespace {

const char *const version = "2.2.0";

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss zzz"));
}

} // namespace

Updater::Updater(int &argc, char **argv, const UpdaterParameters &parameters)
    : QCoreApplication(argc, argv)
    , m_parameters(parameters)
{
    qDebug() << "KAVRIX+ updater v. " << version << " started at " << now();
    qRegisterMetaType<UpdaterStates>("UpdaterStates");
    qRegisterMetaType<UpdaterRetrunCode>("UpdaterRetrunCode");

    const QString programFolder = QCoreApplication::applicationDirPath();
    // From here on, relative paths resolve against the program's folder until the context enters
    // the output folder.
    if (QDir::current() != QDir(programFolder)) {
        qDebug() << "Current working folder:" << QDir::currentPath() << " changed to:" << programFolder;
        QDir::setCurrent(programFolder);
    }
    printParameters();

    // If the capture fails, no logic or start timer exists; the exit code is already recorded and
    // the first poll tick ends the program.
    if (capturePort(m_parameters.portName)) {
        m_logic = new UpdaterLogic(m_parameters.outputFolder, this);
        connect(
            m_logic.data(), &UpdaterLogic::finalState, this, &Updater::onFinalState, Qt::QueuedConnection);
        m_startTimerId = startTimer(m_parameters.startWindowMs, Qt::PreciseTimer);
        // startTimer returns 0 when no timer could be made.
        if (m_startTimerId == 0) {
            qDebug() << "Can not start updater timer.";
            setExit(-6);
            QCoreApplication::exit(-6);
        }
        m_packetsTimeoutMs = m_parameters.packetsWindowMs;
    }
    m_pollTimer.start(m_parameters.pollIntervalMs, Qt::PreciseTimer, this);
}

int Updater::run()
{
    setApplicationName(QStringLiteral("KAVRIX+ Updater"));
    setApplicationVersion(QString::fromLatin1(version));
    setOrganizationName(ORGANIZATION_NAME);
    setOrganizationDomain(ORGANIZATION_DOMAIN);
    const int code = exec();
    qDebug() << "KAVRIX+ updater finished at " << now();
    return code;
}

void Updater::printParameters() const
{
    qDebug() << "Parameter values:";
    qDebug() << "   com-port       :" << m_parameters.portName;
    qDebug() << "   updater-timeout:" << m_parameters.startWindowMs;
    qDebug() << "   packets-timeout:" << m_parameters.packetsWindowMs;
    qDebug() << "   file-directory :" << m_parameters.outputFolder;
}

bool Updater::capturePort(const QString &portName)
{
    if (portName.isEmpty()) {
        qDebug() << "Specified COM-port is empty.";
        setExit(-2);
        return false;
    }
    NpTransportAdapter *adapter = NpTransportAdapter::instance();
    adapter->setLinkForm(NpTranceiver::UpdaterForm);
    adapter->setBaudRate(m_parameters.baudRate);
    // A port already held by this process's adapter is a failure with its own exit code.
    if (adapter->isPortCaptured()) {
        qDebug() << "COM-port is already captured.";
        setExit(-4);
        return false;
    }
    if (!adapter->capturePort(portName)) {
        qDebug() << "Can not capture COM-port.";
        setExit(-3);
        return false;
    }
    qDebug() << "Captured COM-port: " << portName << "; baud rate: " << adapter->baudRate(portName);
    if (!connect(adapter, &NpTransportAdapter::receivedNpPacket, this, &Updater::onReceivedNpPacket)) {
        qDebug() << "Can not connect NpTransportAdapter signal and Updater slot.";
        setExit(-3);
        adapter->releasePort();
    }
    return true;
}

void Updater::setExit(int code)
{
    m_exitCode = code;
    m_exitFlag = true;
}

void Updater::onReceivedNpPacket(const NpPacket &packet, bool)
{
    // Every frame the updater's link delivers is an incoming one.
    if (m_startTimerId != 0) {
        killTimer(m_startTimerId);
        m_startTimerId = 0;
    }
    // A dropped repeat is no sign of a tool at work: the time between packets runs on from the
    // last request taken, so a tool repeating one request cannot keep the program alive. After a
    // final state only the final window ends the program.
    const bool taken = !m_logic || m_logic->processPacket(UpdaterPacket(packet));
    // With no logic, every frame counts as taken. If the packet timer has already stopped, even a
    // skipped repeat starts it again.
    if (!m_finalWindow.isActive() && (taken || !m_packetTimer.isActive()))
        m_packetTimer.start(m_packetsTimeoutMs, Qt::PreciseTimer, this);
}

void Updater::onFinalState(UpdaterStates state, UpdaterRetrunCode code)
{
    // A request refused after the end announces the final state again; the first one counts.
    if (m_finalWindow.isActive())
        return;
    m_finalState = state;
    m_finalCode = code;
    // The packet timer stops, so from here only the final window can end the program.
    m_packetTimer.stop();
    const bool refused = state == UpdaterStates::Failed;
    m_finalWindow.start(
        refused ? m_parameters.refusalWindowMs : m_parameters.finalWindowMs, Qt::PreciseTimer, this);
}

void Updater::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    // Nothing arrived within the start window, so the program ends with code 0.
    if (id == m_startTimerId) {
        qDebug() << "Exit programm by timeout (no changes).";
        setExit(0);
    } else if (id == m_finalWindow.timerId()) {
        // The answer to a resend that came just before the end may still be on its way to the line.
        qDebug() << "Final state! Trying to wait for freeing queue." << int(m_finalState);
        NpTransportAdapter::instance()->waitForEmptyQueue(m_parameters.queueWaitMs);
        qDebug() << "Exiting..." << int(m_finalState);
        // The logic's result code becomes the program's exit code.
        setExit(int(m_finalCode));
    } else if (id == m_packetTimer.timerId()) {
        qDebug() << "Exit programm by timeout between packets.";
        setExit(-7);
    } else if (id != m_pollTimer.timerId()) {
        QCoreApplication::timerEvent(event);
    }
    if (!m_exitFlag)
        return;
    // Every timer is stopped so that no pending tick runs this exit path again before the loop
    // ends.
    if (m_startTimerId != 0) {
        killTimer(m_startTimerId);
        m_startTimerId = 0;
    }
    m_pollTimer.stop();
    m_packetTimer.stop();
    m_finalWindow.stop();
    qDebug() << "KAVRIX+ updater is finished. Exit code = " << m_exitCode;
    QCoreApplication::exit(m_exitCode);
}
