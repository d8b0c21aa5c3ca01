// The tool's task driver: validation, capture and release of the port, the task sequence, stop and
// cancel, against a scripted updater on a socat pty pair.
#include "link/ports/fixedrateportfactory.h"
#include "link/ports/serialportenumerator.h"
#include "link/ports/serialportunit.h"
#include "loader_tool/mainloader.h"
#include "loader_tool/messagesmanager.h"
#include "loader_tool/processesmanager.h"
#include "loader_tool/progressinterface.h"
#include "loader_tool/progresswidget.h"
#include "loader_tool/tkbaseprocessor.h"
#include "loader_tool/winserial.h"
#include "packagebuilder.h"
#include "portmap.h"
#include "scriptedupdater.h"
#include "socatpair.h"
#include "threadhold.h"
#include "toolwidgets.h"
#include "updater/nptransportadapter.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest>

#include <thread>

// A trial open of this device holds its factory's lock until it is let go, or for two seconds.
namespace {
// Compared byte for byte with each name that CreateFileA receives. Only the trial in
// captureWaitsUntilTheReleasedPortIsForgotten opens COM4.
const QByteArray heldDevice = QByteArrayLiteral("\\\\.\\COM4");
constexpr int holdMs = 2000;
// Both semaphores start at 0. The wrapper releases heldOpenBegun; the test's scope guard releases
// heldOpenEnd.
QSemaphore heldOpenBegun;
QSemaphore heldOpenEnd;
} // namespace

extern "C" {
HANDLE __real_CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
    SECURITY_ATTRIBUTES *security, DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

HANDLE __wrap_CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
    SECURITY_ATTRIBUTES *security, DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    if (fileName && heldDevice == fileName) {
        heldOpenBegun.release();
        // The bounded wait means the open resumes after holdMs even when the test never lets it
        // go.
        heldOpenEnd.tryAcquire(1, holdMs);
    }
    return __real_CreateFileA(
        fileName, desiredAccess, shareMode, security, creationDisposition, flagsAndAttributes, templateFile);
}
}

namespace {

using Settings = QHash<QString, QHostAddress>;

Settings staticSettings(const QString &ip, const QString &netmask, const QString &gateway)
{
    return {{QStringLiteral("ip"), QHostAddress(ip)}, {QStringLiteral("netmask"), QHostAddress(netmask)},
        {QStringLiteral("gateway"), QHostAddress(gateway)}};
}

// Only the presence of the "dhcp" key matters; its value is a null address.
const Settings dhcp {{QStringLiteral("dhcp"), QHostAddress()}};

} // namespace

class TestToolLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusals_data();
    void refusals();
    void masks_data();
    void masks();
    void dhcpRunSkipsAddressChecksAndSearches();
    void captureRightAfterAReleaseGetsAFreshPort();
    void captureWaitsUntilTheReleasedPortIsForgotten();
    void cancelDuringTheSoftwareTaskEndsTheRun();
    void settingsTaskFollowsAFailedSoftwareTask();
    void stopWhileTheTaskEndsByItself();
    void taskEndingAsItsRunStopsLeavesTheNextRunAlone();

private:
    bool waitForRunEnd(int timeoutMs = 30000);
    QStringList newLineTexts();

    // One pair, one updater and one log serve every test. m_mark holds the log's line count at
    // init, so that newLineTexts returns only this test's lines.
    PortMap m_map;
    SocatPair m_pair;
    ScriptedUpdater m_updater;
    PackageBuilder m_packages;
    QTextEdit m_log;
    QScopedPointer<MainLoader> m_loader;
    int m_mark = 0;
    // A box nobody expects would block a test until the time-out: closed at once, reported in cleanup.
    MessageBoxCloser m_boxes;
};

void TestToolLoader::initTestCase()
{
    QVERIFY(m_pair.start());
    // COM3 is linked before the loader is made, and the final check confirms that the adapter
    // lists it.
    QVERIFY(m_map.link(QStringLiteral("COM3"), m_pair.end(0)));
    QVERIFY(m_updater.start(m_pair.end(1)));
    m_loader.reset(new MainLoader); // gives the adapter the tool's ports
    MessagesManager::setTextEdit(&m_log);
    QVERIFY(NpTransportAdapter::instance()->availablePorts().contains(QStringLiteral("COM3")));
}

void TestToolLoader::init()
{
    // This drops requests left over from the previous test, and processEvents lets queued log
    // lines land before the mark is taken.
    m_updater.drain();
    QCoreApplication::processEvents();
    m_mark = logLines(&m_log).size();
}

void TestToolLoader::cleanup()
{
    // Each test leaves no run behind. Boxes collected during the test fail it here, and the
    // exchange empties the list for the next test.
    m_loader->onStop();
    QVERIFY(waitForRunEnd());
    QStringList texts;
    for (const MessageBoxCloser::Box &box : std::exchange(m_boxes.boxes, {}))
        texts << box.title + QStringLiteral(": ") + box.text;
    QVERIFY2(
        texts.isEmpty(), qPrintable(QStringLiteral("Unexpected boxes: ") + texts.join(QStringLiteral("; "))));
}

bool TestToolLoader::waitForRunEnd(int timeoutMs)
{
    return QTest::qWaitFor(
        [] {
            // A run counts as ended only when all three have gone: the current task, the port
            // capture and the progress dialog.
            return !ProcessesManager::instance()->currentProcessor()
                && !NpTransportAdapter::instance()->isPortCaptured()
                && !ProgressInterface::instance()->progressWidget();
        },
        timeoutMs);
}

QStringList TestToolLoader::newLineTexts()
{
    // Log lines can arrive queued, so pending events are handled first.
    QCoreApplication::processEvents();
    QStringList texts;
    for (const LogLine &line : logLines(&m_log).mid(m_mark))
        texts << line.text;
    return texts;
}

void TestToolLoader::refusals_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QVariantMap>("package"); // files; empty: no package
    QTest::addColumn<QStringList>("addresses"); // ip, netmask, gateway
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("line");

    const QStringList good {
        QStringLiteral("192.168.1.10"), QStringLiteral("255.255.255.0"), QStringLiteral("192.168.1.1")};
    const QVariantMap none;
    QTest::newRow("no port") << QString() << none << good << QStringLiteral("Не задано имя COM-порта.")
                             << QStringLiteral("Ошибка. Не задано имя COM-порта.");
    QTest::newRow("port not there") << QStringLiteral("COM99") << none << good
                                    << QStringLiteral("Не удалось захватить COM-порт.")
                                    << QStringLiteral("Ошибка. Не удалось захватить COM-порт.");
    QTest::newRow("package without version.txt")
        << QStringLiteral("COM3") << QVariantMap {{QStringLiteral("kavrixagent"), QByteArray("x")}} << good
        << QStringLiteral("Невалидный путь или файл с ПО")
        << QStringLiteral("Ошибка. Невалидный путь или файл с ПО.");
    QTest::newRow("package without a known file")
        << QStringLiteral("COM3")
        << QVariantMap {{QStringLiteral("version.txt"), QByteArray("2")},
               {QStringLiteral("other"), QByteArray("x")}}
        << good << QStringLiteral("Невалидный путь или файл с ПО")
        << QStringLiteral("Ошибка. Невалидный путь или файл с ПО.");
    QTest::newRow("ip") << QStringLiteral("COM3") << none
                        << QStringList {QStringLiteral("300.1.1.1"), good.at(1), good.at(2)}
                        << QStringLiteral("Невалидный IP") << QStringLiteral("Ошибка. Невалидный IP.");
    QTest::newRow("netmask") << QStringLiteral("COM3") << none
                             << QStringList {good.at(0), QStringLiteral("255.0.255.0"), good.at(2)}
                             << QStringLiteral("Невалидная маска подсети")
                             << QStringLiteral("Ошибка. Невалидная маска подсети.");
    QTest::newRow("gateway") << QStringLiteral("COM3") << none
                             << QStringList {good.at(0), good.at(1), QStringLiteral("abc")}
                             << QStringLiteral("Невалидный шлюз")
                             << QStringLiteral("Ошибка. Невалидный шлюз.");
    QTest::newRow("gateway outside the subnet")
        << QStringLiteral("COM3") << none
        << QStringList {good.at(0), good.at(1), QStringLiteral("192.168.2.1")}
        << QStringLiteral("Адрес шлюза не входит в подсеть")
        << QStringLiteral("Ошибка. Адрес шлюза не входит в подсеть.");
}

void TestToolLoader::refusals()
{
    QFETCH(QString, port);
    QFETCH(QVariantMap, package);
    QFETCH(QStringList, addresses);
    QFETCH(QString, box);
    QFETCH(QString, line);

    QString packagePath;
    if (!package.isEmpty()) {
        QMap<QString, QByteArray> files;
        for (auto it = package.cbegin(); it != package.cend(); ++it)
            files.insert(it.key(), it.value().toByteArray());
        packagePath = m_packages.build(files);
    }
    // The refused start shows exactly one "Ошибка" box and leaves no capture and no task. Of its
    // four log lines, the second is not checked, and the red error line carries the "* " prefix.
    QVERIFY(!m_loader->start(
        port, packagePath, staticSettings(addresses.at(0), addresses.at(1), addresses.at(2)), false));
    const QList<MessageBoxCloser::Box> boxes = std::exchange(m_boxes.boxes, {});
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Ошибка"));
    QCOMPARE(boxes.first().text, box);
    QVERIFY(!NpTransportAdapter::instance()->isPortCaptured());
    QVERIFY(!ProcessesManager::instance()->currentProcessor());
    QTRY_COMPARE(newLineTexts().size(), 4);
    const QList<LogLine> lines = logLines(&m_log).mid(m_mark);
    QCOMPARE(lines.at(0).text, QStringLiteral("* ")); // the separator: one line break
    QVERIFY(lines.at(2).text.endsWith(QStringLiteral("] Начата операция загрузки.")));
    QCOMPARE(lines.at(3).text, QStringLiteral("* ") + line);
    QCOMPARE(lines.at(3).colour, QColor(Qt::red));
    // 300 ms without a byte shows that nothing reached the updater.
    QVERIFY(m_updater.silence(300));

    // The port is free again at once for the next attempt.
    QVERIFY(m_loader->start(QStringLiteral("COM3"), QString(), dhcp, false));
    // Command 4 is what every settings-only run sends first.
    QCOMPARE(m_updater.read(5000).command, 4);
}

void TestToolLoader::masks_data()
{
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<bool>("valid");
    QTest::newRow("0.0.0.0") << "0.0.0.0" << false;
    QTest::newRow("128.0.0.0") << "128.0.0.0" << true;
    QTest::newRow("255.255.255.0") << "255.255.255.0" << true;
    QTest::newRow("255.255.255.255") << "255.255.255.255" << true;
    QTest::newRow("255.0.255.0") << "255.0.255.0" << false;
    QTest::newRow("255.255.255.254") << "255.255.255.254" << true;
    QTest::newRow("0.255.255.255") << "0.255.255.255" << false;
    QTest::newRow("not an address") << "abc" << false;
    QTest::newRow("IPv6") << "ffff::" << false;
}

void TestToolLoader::masks()
{
    QFETCH(QString, netmask);
    QFETCH(bool, valid);
    QCOMPARE(MainLoader::isValidNetmask(QHostAddress(netmask)), valid);
}

void TestToolLoader::dhcpRunSkipsAddressChecksAndSearches()
{
    // A dhcp key next to an empty ip shows that the address checks are skipped. The final true
    // selects search mode.
    const Settings withEmptyFields {
        {QStringLiteral("dhcp"), QHostAddress()}, {QStringLiteral("ip"), QHostAddress()}};
    QVERIFY(m_loader->start(QStringLiteral("COM3"), QString(), withEmptyFields, true));
    QCOMPARE(NpTransportAdapter::instance()->baudRate(QStringLiteral("COM3")), 115200);
    // Search mode: a request every second.
    const ScriptedUpdater::Frame first = m_updater.read(5000);
    const ScriptedUpdater::Frame second = m_updater.read(5000);
    QCOMPARE(first.command, 4);
    QCOMPARE(first.data, QByteArray(1, char(1))); // DHCP with factory reset
    QCOMPARE(second.command, 4);
    // The event bit changes between the two requests, so the second is a new send and not a resend
    // of the first.
    QVERIFY(first.event != second.event);
    QTRY_VERIFY(ProgressInterface::instance()->progressWidget());
    QCOMPARE(ProgressInterface::instance()->progressWidget()->windowTitle(),
        QStringLiteral("Запись сетевых настроек"));
    // Accepting the second request ends the run with the success line.
    QVERIFY(m_updater.accept(second));
    QVERIFY(waitForRunEnd());
    QVERIFY(newLineTexts().contains(QStringLiteral("* Сетевые настройки успешно установлены")));
}

void TestToolLoader::captureRightAfterAReleaseGetsAFreshPort()
{
    QPointer<SerialPortUnit> previous;
    for (int run = 0; run < 5; ++run) {
        QVERIFY(m_loader->start(QStringLiteral("COM3"), QString(), dhcp, false));
        SerialPortUnit *unit
            = NpTransportAdapter::instance()->portRegistry()->portUnit(QStringLiteral("com\\COM3"));
        QVERIFY(unit);
        QVERIFY(unit->isOpen());
        // Each run needs a different unit object; a previous unit that is already destroyed makes
        // its QPointer null, which also passes.
        QVERIFY(unit != previous.data() || previous.isNull());
        previous = unit;
        // Each run reaches the line, so its unit writes.
        const ScriptedUpdater::Frame request = m_updater.read(5000);
        QCOMPARE(request.command, 4);
        m_loader->onStop(); // the next start follows at once
    }
    QVERIFY(waitForRunEnd());
}

void TestToolLoader::captureWaitsUntilTheReleasedPortIsForgotten()
{
    QVERIFY(m_loader->start(QStringLiteral("COM3"), QString(), dhcp, false));
    QCOMPARE(m_updater.read(5000).command, 4);
    // The factory is found as a child of the adapter. The trial asks about COM4, so its open
    // blocks in the CreateFileA wrapper while holding the factory's lock.
    auto *factory = NpTransportAdapter::instance()->findChild<FixedRatePortFactory *>();
    QVERIFY(factory);
    std::thread trial([factory] { factory->isPortBusy(QStringLiteral("com\\COM4")); });
    // The guard frees and joins the trial on every exit, including a failed check. The final
    // tryAcquire takes back the release when the hold had already timed out, so heldOpenEnd is 0
    // again.
    const auto joinTrial = qScopeGuard([&trial] {
        heldOpenEnd.release();
        trial.join();
        heldOpenEnd.tryAcquire(); // not taken when the hold ran out
    });
    // The test goes on only once the trial sits inside the held open.
    QVERIFY(heldOpenBegun.tryAcquire(1, 10000));
    // The released unit is destroyed, and its end waits for the factory while the name is still
    // entered: the next start must wait for the registry to forget it.
    m_loader->onStop();
    QTRY_VERIFY(!NpTransportAdapter::instance()->portRegistry()->portUnit(QStringLiteral("com\\COM3")));
    QVERIFY(m_loader->start(QStringLiteral("COM3"), QString(), dhcp, false));
    QCOMPARE(m_updater.read(5000).command, 4);
}

void TestToolLoader::cancelDuringTheSoftwareTaskEndsTheRun()
{
    // Version "2" with a 40-byte kavrixagent file, then static settings. The first request is
    // command 1, before the settings task.
    const QString package = m_packages.build(
        {{QStringLiteral("version.txt"), "2"}, {QStringLiteral("kavrixagent"), QByteArray(40, 'k')}});
    QVERIFY(m_loader->start(
        QStringLiteral("COM3"), package, staticSettings("10.0.0.2", "255.0.0.0", "0.0.0.0"), false));
    QCOMPARE(m_updater.read(5000).command, 1); // searching for the device
    QTRY_VERIFY(ProgressInterface::instance()->progressWidget());
    ProgressWidget *dialog = ProgressInterface::instance()->progressWidget();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Запись данных в устройство"));
    // The dialog's push button cancels the run.
    QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
    QVERIFY(waitForRunEnd());
    m_updater.drain();
    QVERIFY(m_updater.silence(1500)); // no settings task
    const QStringList lines = newLineTexts();
    QVERIFY(lines.last().endsWith(QStringLiteral("] Отменено пользователем.")));
    QCOMPARE(logLines(&m_log).last().colour, QColor(Qt::black));
}

void TestToolLoader::settingsTaskFollowsAFailedSoftwareTask()
{
    // Version "3.0", while accept answers command 1 with version 2, so the software task fails on
    // the version check.
    const QString package = m_packages.build(
        {{QStringLiteral("version.txt"), "3.0"}, {QStringLiteral("kavrixagent"), QByteArray(40, 'k')}});
    QVERIFY(m_loader->start(
        QStringLiteral("COM3"), package, staticSettings("10.0.0.2", "255.0.0.0", "0.0.0.0"), false));
    const ScriptedUpdater::Frame start = m_updater.read(5000);
    QCOMPARE(start.command, 1);
    QVERIFY(m_updater.accept(start)); // version 2 against the package's 3
    // The settings task still runs after that failure, with a longer wait since it follows the
    // failed task.
    const ScriptedUpdater::Frame settings = m_updater.read(10000);
    QCOMPARE(settings.command, 4);
    QCOMPARE(settings.data.toHex(),
        QByteArray("0a00000200000000"
                   "08"));
    QTRY_COMPARE(ProgressInterface::instance()->progressWidget()->windowTitle(),
        QStringLiteral("Запись сетевых настроек"));
    // Error 245 ends the settings task; the last log line reports the device as busy.
    QVERIFY(m_updater.answer(4, 245, QByteArray()));
    QVERIFY(waitForRunEnd());
    const QStringList lines = newLineTexts();
    QVERIFY(
        lines.filter(QStringLiteral("Данная версия прошивки не подходит для этого устройства.")).size() == 1);
    QCOMPARE(lines.last(), QStringLiteral("* Ошибка установки сетевых настроек. Устройство занято."));
}

void TestToolLoader::stopWhileTheTaskEndsByItself()
{
    // The device's answer ends the task in its own thread while the run is stopped here: the stop
    // must never reach a task that is already being removed.
    for (int run = 0; run < 20; ++run) {
        QVERIFY(m_loader->start(QStringLiteral("COM3"), QString(), dhcp, false));
        const ScriptedUpdater::Frame request = m_updater.read(5000);
        QCOMPARE(request.command, 4);
        QVERIFY(m_updater.accept(request));
        // The pause grows by run: 0, 300, 600, 900 and 1200 µs, repeated, shifting when the answer
        // is handled against the stop.
        QThread::usleep(unsigned(run % 5) * 300);
        QCoreApplication::processEvents();
        m_loader->onStop();
        QVERIFY(waitForRunEnd());
    }
}

void TestToolLoader::taskEndingAsItsRunStopsLeavesTheNextRunAlone()
{
    // A loaded machine can deliver the last frame of the stress runs before late: this test must
    // answer its own task's request.
    m_updater.drain(500);
    QVERIFY(m_loader->start(QStringLiteral("COM3"), QString(), dhcp, false));
    TKBaseProcessor *task = nullptr;
    // The task is taken as soon as it exists, so that its destruction can be watched.
    QTRY_VERIFY((task = ProcessesManager::instance()->currentProcessor()));
    const ScriptedUpdater::Frame request = m_updater.read(5000);
    QCOMPARE(request.command, 4);
    QAtomicInt gone {0};
    // A direct connection sets the flag in whatever thread destroys the task, so the flag is
    // atomic.
    connect(
        task, &QObject::destroyed, task, [&gone] { gone.storeRelaxed(1); }, Qt::DirectConnection);
    // The task's removal waits until its success is shown here.
    ThreadHold holdRemoval(ProcessesManager::instance());
    QVERIFY(m_updater.accept(request));
    QTRY_VERIFY(m_log.toPlainText().endsWith(QStringLiteral("* Сетевые настройки успешно установлены")));
    holdRemoval.letGo();
    // The task ends in its own thread; the next step it queues waits here while the run is stopped
    // and the next one starts.
    QDeadlineTimer deadline(10000);
    // msleep rather than qWait: the test's event loop must not run, so the step the task queues
    // here stays pending through the stop and the next start.
    while (!gone.loadRelaxed() && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY(gone.loadRelaxed());
    m_loader->onStop();
    QVERIFY(m_loader->start(QStringLiteral("COM3"), QString(), dhcp, false));
    QCOMPARE(m_updater.read(5000).command, 4);
    // The new run has survived the stale step: the port is captured, a task exists, and another
    // search request follows.
    QVERIFY(NpTransportAdapter::instance()->isPortCaptured());
    QVERIFY(ProcessesManager::instance()->currentProcessor());
    QCOMPARE(m_updater.read(5000).command, 4); // still searching
}

// The log widget and message boxes need a full application object.
QTEST_MAIN(TestToolLoader)
#include "tst_toolloader.moc"
