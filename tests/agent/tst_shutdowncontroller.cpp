// The daily stop: the shutdown controller's ticks against an injected clock, with a recording
// processor of command 57 in the process-wide processor manager.

#include "agent/shutdowncontroller.h"
#include "commands/processormanager.h"
#include "tests/commands/stubprocessor.h"
#include "tests/model/logcollector.h"

#include <QtTest>

namespace {

// Runs ShutdownController with a clock reading Rig::now and a tick of TICK_MS milliseconds instead
// of its default half hour, so tests move time by assigning now and wait a few ticks. The stop
// command goes through the process-wide ProcessorManager to a StubProcessor whose sets count and
// values list record each attempt; init starts the timer and records the start time, and every
// test ends with clear to stop it.
const int TICK_MS = 20;
// The program stops once it has run for more than a day.
const qint64 A_DAY_MS = qint64(24) * 3600 * 1000;

struct Rig
{
    Rig()
    {
        // Like the blocked stop, it finishes at once.
        blockedStop.finishAtOnce = true;
        ProcessorManager::instance()->registerProcessor(&blockedStop);
    }

    // init records the clock's time, so start is the origin from which tests offset now.
    QDateTime start = QDateTime(QDate(2026, 3, 10), QTime(12, 0, 0));
    QDateTime now = start;
    // The limit the program runs with.
    ShutdownController controller {[this] { return now; }, TICK_MS};
    StubProcessor blockedStop {BLOCKED_STOP_COMMAND, true};
};

} // namespace

class TestShutdownController : public QObject
{
    Q_OBJECT

private slots:
    void checksEveryHalfHour();
    void stopsOnlyPastTheLimit_data();
    void stopsOnlyPastTheLimit();
    void clockCommandRestartsTheCount();
    void waitsBehindARunningLongCommand();
    void clearAndInitAgain();
};

// Default construction uses the real clock and a 30-minute timer, found as the controller's QTimer
// child; the start time is null before init and within a minute of the wall clock after.
void TestShutdownController::checksEveryHalfHour()
{
    ShutdownController controller;
    QVERIFY(controller.startTime().isNull());
    QVERIFY(!controller.isRunning());
    QVERIFY(controller.init());
    QVERIFY(controller.isRunning());
    const QTimer *timer = controller.findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 30 * 60 * 1000);
    QVERIFY(qAbs(controller.startTime().msecsTo(QDateTime::currentDateTime())) < 60000);
    controller.clear();
}

// The limit is strict: exactly 24 hours does not stop, one more millisecond does, and a start time
// ahead of now, a negative elapsed time, never stops.
void TestShutdownController::stopsOnlyPastTheLimit_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<bool>("stops");
    QTest::newRow("23 hours") << qint64(23) * 3600000 << false;
    QTest::newRow("exactly a day") << A_DAY_MS << false;
    QTest::newRow("a day and 1 ms") << A_DAY_MS + 1 << true;
    QTest::newRow("clock set back") << -A_DAY_MS - 5 << false;
}

void TestShutdownController::stopsOnlyPastTheLimit()
{
    QFETCH(qint64, elapsed);
    QFETCH(bool, stops);
    Rig rig;
    LogCollector log;
    QVERIFY(rig.controller.init());
    rig.now = rig.start.addMSecs(elapsed);
    if (stops) {
        QTRY_VERIFY(rig.blockedStop.sets >= 1);
        // The stop command is issued with no argument.
        QCOMPARE(rig.blockedStop.values.first(), QVariant());
        QVERIFY(log.records().contains("ShutdownController::onTimerTimeout|Restarting time..."));
        // Every later tick issues it again while the program has not stopped.
        QTRY_VERIFY(rig.blockedStop.sets >= 2);
    } else {
        QTest::qWait(10 * TICK_MS);
        QCOMPARE(int(rig.blockedStop.sets), 0);
        QVERIFY(!log.records().contains("ShutdownController::onTimerTimeout|Restarting time..."));
    }
    rig.controller.clear();
}

// resetStartTime restarts the count from now: reset at 20 h, then 20 h plus a day is exactly the
// limit and issues nothing, while one more millisecond triggers the stop.
void TestShutdownController::clockCommandRestartsTheCount()
{
    Rig rig;
    QVERIFY(rig.controller.init());
    rig.now = rig.start.addSecs(20 * 3600);
    rig.controller.resetStartTime();
    QCOMPARE(rig.controller.startTime(), rig.now);
    rig.now = rig.start.addMSecs(20 * 3600000 + A_DAY_MS);
    QTest::qWait(10 * TICK_MS);
    QCOMPARE(int(rig.blockedStop.sets), 0);
    rig.now = rig.now.addMSecs(1);
    QTRY_VERIFY(rig.blockedStop.sets >= 1);
    rig.controller.clear();
}

// Command 20's stub is left running after set, so each overdue tick's stop command is deferred;
// the queue holds a single entry, not one per tick. clear comes first so no tick changes the queue
// while it is checked, and finishing command 20 releases the queued stop once.
void TestShutdownController::waitsBehindARunningLongCommand()
{
    Rig rig;
    StubProcessor longCommand {20, true};
    ProcessorManager *manager = ProcessorManager::instance();
    manager->registerProcessor(&longCommand);
    QCOMPARE(manager->set(20, 1), COMMAND_OK);
    QVERIFY(rig.controller.init());
    rig.now = rig.start.addMSecs(A_DAY_MS + 1);
    // Many ticks, one waiting command 57.
    QTest::qWait(10 * TICK_MS);
    rig.controller.clear();
    QCOMPARE(int(rig.blockedStop.sets), 0);
    QCOMPARE(manager->deferredQueue().size(), 1);
    QCOMPARE(manager->deferredQueue().first().first, ProcessorCommand(BLOCKED_STOP_COMMAND));
    longCommand.finish(COMMAND_OK);
    QTRY_COMPARE(int(rig.blockedStop.sets), 1);
}

// clear works twice even before init, and a second init while running re-records the start time
// from the clock.
void TestShutdownController::clearAndInitAgain()
{
    Rig rig;
    rig.controller.clear();
    rig.controller.clear();
    QVERIFY(!rig.controller.isRunning());
    QVERIFY(rig.controller.init());
    rig.now = rig.start.addSecs(3600);
    QVERIFY(rig.controller.init());
    QCOMPARE(rig.controller.startTime(), rig.now);
    rig.controller.clear();
    QVERIFY(!rig.controller.isRunning());
}

QTEST_MAIN(TestShutdownController)
#include "tst_shutdowncontroller.moc"
