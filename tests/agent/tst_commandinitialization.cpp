// The board's command initialisation on a real map manager: the checks before anything is
// created, the processors it registers with the process-wide processor manager, the relays of the
// three notifications and the clear.

#include "agent/armcommandinitializationcontroller.h"
#include "commands/commandinterface.h"
#include "commands/currentdateprocessor.h"
#include "commands/ipaddressprocessor.h"
#include "commands/itrapaddressupdater.h"
#include "commands/paramtrapcurrentsourceprocessor.h"
#include "commands/processormanager.h"
#include "commands/stationtrapcurrentsourceprocessor.h"
#include "commands/stopprocessor.h"
#include "commands/trapipaddressprocessor.h"
#include "maprig.h"
#include "tests/model/logcollector.h"

#include <QtTest>

namespace {

// The processors in the order the controller creates them; 20 only with an output folder.
const QList<ProcessorCommand> CREATED = {1, 4, 56, 57, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 2, 3, 5, 6, 7, 61, 63,
    59, 60, 18, 19, 20, 58, 48, 49, 50, 51, 52, 21, 24, 26, 23, 22, 25, 54, 33, 34, 55, 27, 28, 29, 30, 31, 32, 53,
    35, 36, 38, 41, 42, 43, 44, 45, 46};
// Blocking by the table; the others are not.
const QList<ProcessorCommand> BLOCKING = {1, 57, 2, 3, 6, 20, 58, 49, 51, 24, 26, 23};

// One object observes all four notifications, so a test can tell which subject reached which
// observer by the counter that moved.
struct Counter : ITrapAddressUpdater, IStopObserver, IRestartObserver, IResetStartTimeObserver
{
    void updateTrapAddresses() override { ++trapUpdates; }
    void stop() override { ++stops; }
    void restart() override { ++restarts; }
    void resetStartTime() override { ++resets; }
    int trapUpdates = 0;
    int stops = 0;
    int restarts = 0;
    int resets = 0;
};

// Whether the processor manager has a processor for the id. Only ids whose get changes nothing and
// runs no program are asked (the board processors run the board's tools on a get).
bool registered(ProcessorCommand id)
{
    QVariant result;
    // Any answer other than COMMAND_NOT_FOUND, even an error, counts as registered.
    return ProcessorManager::instance()->get(id, QVariant(), result) != COMMAND_NOT_FOUND;
}

// These ids are probed through registered() before and after init, so their gets must not change
// anything.
const QList<ProcessorCommand> HARMLESS_GETS = {23, 29, 35, 46, 53, 56, 59, 60, 61, 63};

// The ids without a processor that answer so; the others are not asked.
QList<ProcessorCommand> unregistered(const QList<ProcessorCommand> &skip)
{
    QList<ProcessorCommand> ids;
    // Probes ids 1 to 63 except those in skip, in ascending order, and createsAndRegisters
    // compares the result against a list in that same order.
    for (ProcessorCommand id = 1; id <= 63; ++id) {
        if (!skip.contains(id) && !registered(id))
            ids << id;
    }
    return ids;
}

} // namespace

class TestCommandInitialization : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void checksBeforeCreating_data();
    void checksBeforeCreating();
    void createsAndRegisters_data();
    void createsAndRegisters();
    void relays();
};

void TestCommandInitialization::cleanup()
{
    // Releases the process-wide processor manager and carries out pending deferred deletes, so
    // each test starts with a fresh manager and the processors cleared earlier are gone.
    ProcessorManager::release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestCommandInitialization::checksBeforeCreating_data()
{
    QTest::addColumn<bool>("updater");
    QTest::addColumn<bool>("mapManager");
    QTest::addColumn<bool>("map");
    QTest::addColumn<QString>("text");
    // The rows show the order of the checks: the updater first, then the map manager, then the
    // map; each text names the first prerequisite that is missing.
    QTest::newRow("nothing set") << false << false << true << "ITrapAddressUpdater is not specified!";
    QTest::newRow("no map manager") << true << false << true << "KavrixMapManager is not specified!";
    QTest::newRow("no map") << true << true << false << "Can not get map!";
}

void TestCommandInitialization::checksBeforeCreating()
{
    QFETCH(bool, updater);
    QFETCH(bool, mapManager);
    QFETCH(bool, map);
    QFETCH(QString, text);
    MapRig rig;
    // Without load the manager has no map, which the third row relies on.
    if (map)
        QVERIFY(rig.load({}));
    Counter counter;
    ArmCommandInitializationController controller(&rig.settings, rig.settings.folder());
    if (updater)
        controller.setTrapAddressUpdater(&counter);
    if (mapManager)
        controller.setMapManager(rig.manager);
    LogCollector log;
    // init reports the failure both as a critical message and to the log collector, in the two
    // formats checked here.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable("ArmCommandInitializationController::init  " + text));
    QVERIFY(!controller.init());
    // QTRY_VERIFY polls because the log record may arrive after init has returned.
    QTRY_VERIFY(log.records().contains("ArmCommandInitializationController::init|" + text));
    // A failed check registers nothing and creates no processor.
    for (ProcessorCommand id : HARMLESS_GETS)
        QVERIFY(!registered(id));
    QVERIFY(controller.processors().isEmpty());
    controller.clear();
}

void TestCommandInitialization::createsAndRegisters_data()
{
    QTest::addColumn<bool>("outputFolder");
    QTest::newRow("output folder") << true;
    QTest::newRow("no output folder") << false;
}

void TestCommandInitialization::createsAndRegisters()
{
    QFETCH(bool, outputFolder);
    QList<ProcessorCommand> created = CREATED;
    // Without an output folder the MIB_COMMAND processor is not created, so it is dropped from the
    // expected list and later added to the ids expected to stay unregistered.
    if (!outputFolder)
        created.removeOne(MIB_COMMAND);
    MapRig rig;
    // Loads one station, at address 5, with a block.
    QVERIFY(rig.load({{5, true}}));
    Counter counter;
    Counter agent;
    Counter shutdown;
    ArmCommandInitializationController controller(&rig.settings, outputFolder ? rig.settings.folder() : QString());
    controller.setTrapAddressUpdater(&counter);
    controller.setMapManager(rig.manager);
    controller.stopSubject().attach(&agent);
    controller.restartSubject().attach(&agent);
    controller.resetStartTimeSubject().attach(&shutdown);
    QVERIFY(controller.init());

    QCOMPARE(controller.processors().size(), created.size());
    for (ProcessorCommand id : created) {
        QVERIFY2(controller.processor(id), qPrintable(QString::number(id)));
        QCOMPARE(controller.processor(id)->type(), id);
        // Every processor lives in the test's thread, the thread init ran in.
        QCOMPARE(controller.processor(id)->thread(), QThread::currentThread());
        QCOMPARE(controller.processor(id)->isBlocking(), BLOCKING.contains(id));
    }
    for (ProcessorCommand id : HARMLESS_GETS)
        QVERIFY(registered(id));
    // These ids stay without a processor after init; MIB_COMMAND is prepended to match the place
    // where unregistered() lists it.
    QList<ProcessorCommand> missing = {37, 39, 40, 47, 62};
    if (!outputFolder)
        missing.prepend(MIB_COMMAND);
    QCOMPARE(unregistered(created), missing);
    QVERIFY(qobject_cast<ParamTrapCurrentSourceProcessor *>(controller.processor(59)));
    QVERIFY(qobject_cast<StationTrapCurrentSourceProcessor *>(controller.processor(60)));
    QVERIFY(!controller.processor(37));
    auto *trapAddress = qobject_cast<TrapIpAddressProcessor *>(controller.processor(11));
    QVERIFY(trapAddress);

    // The stop of command 56 reaches the agent once (a get of 56 gives the code its set wants); a clock set
    // reaches the shutdown controller once.
    QVariant code;
    QCOMPARE(ProcessorManager::instance()->get(STOP_COMMAND, QVariant(), code), COMMAND_OK);
    QCOMPARE(ProcessorManager::instance()->set(STOP_COMMAND, code), COMMAND_OK);
    auto *date = qobject_cast<CurrentDateProcessor *>(controller.processor(52));
    QVERIFY(date);
    // The cast picks which subject's notify is called.
    static_cast<IResetStartTimeSubject *>(date)->notify();
    static_cast<IRestartSubject *>(trapAddress)->notify();
    QCOMPARE(agent.stops, 1);
    QCOMPARE(agent.restarts, 1);
    QCOMPARE(shutdown.resets, 1);
    // No notification reached the wrong observer, and the trap address updater was never called.
    QCOMPARE(agent.resets + shutdown.stops + counter.trapUpdates, 0);

    // A QPointer to one processor shows when the deferred deletion started by clear has happened.
    const QPointer<CommandInterface> some = controller.processor(38);
    controller.clear();
    // Unwired at once, deleted later.
    static_cast<IStopSubject *>(qobject_cast<StopProcessor *>(controller.processor(STOP_COMMAND)))->notify();
    static_cast<IResetStartTimeSubject *>(date)->notify();
    static_cast<IRestartSubject *>(trapAddress)->notify();
    QCOMPARE(agent.stops, 1);
    QCOMPARE(agent.restarts, 1);
    QCOMPARE(shutdown.resets, 1);
    // Deletion waits for the event loop, hence the polling.
    QTRY_VERIFY(some.isNull());
    // clear also removes every processor from the manager.
    for (ProcessorCommand id : HARMLESS_GETS)
        QVERIFY(!registered(id));
}

void TestCommandInitialization::relays()
{
    // The relay subjects alone need no settings or folder.
    ArmCommandInitializationController controller(nullptr, QString());
    // Without observers nothing happens.
    controller.stop();
    controller.restart();
    controller.resetStartTime();

    Counter agent;
    Counter shutdown;
    controller.stopSubject().attach(&agent);
    controller.restartSubject().attach(&agent);
    controller.resetStartTimeSubject().attach(&shutdown);
    // Even when called in mixed order, each notification reaches only the observers attached to
    // its own subject.
    controller.stop();
    controller.resetStartTime();
    controller.restart();
    QCOMPARE(agent.stops, 1);
    QCOMPARE(agent.restarts, 1);
    QCOMPARE(agent.resets, 0);
    QCOMPARE(shutdown.resets, 1);
    QCOMPARE(shutdown.stops, 0);

    // After detach, a stop leaves agent's count unchanged.
    controller.stopSubject().detach(&agent);
    controller.stop();
    QCOMPARE(agent.stops, 1);
}

// QTEST_MAIN creates the application object whose event processing QTRY_VERIFY and the deferred
// deletes depend on.
QTEST_MAIN(TestCommandInitialization)
#include "tst_commandinitialization.moc"
