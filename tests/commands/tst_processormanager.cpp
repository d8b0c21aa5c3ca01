/*
 * Checks the Blocker and ProcessorManager against stub processors with Qt Test. A Blocker lets one
 * blocking command run at a time. The manager sends get and set calls to the processor registered
 * for a command id. While a blocking command holds the Blocker, deferred sets are merged into a
 * queue, and that queue is replayed after the command finishes. Most tests build a fresh Fixture,
 * so manager state never carries between them. Log output goes to one CollectingSaver that is
 * registered once and cleared before each test. Cross-thread cases start QThreads and then poll
 * this thread's event loop with QTRY macros.
 */
#include "stubprocessor.h"

#include "commands/blocker.h"
#include "commands/processormanager.h"
#include "foundation/logsystem.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

// Q_DECLARE_METATYPE lets Queue serve as a QTest column type in mergeRules_data and be read back
// with QFETCH. Each entry is compared as an id and a value (first, second).
typedef QList<ProcessorManager::DeferredEntry> Queue;
Q_DECLARE_METATYPE(Queue)

namespace {

// Source name the deferred-set log messages carry. texts(kDeferred) and the error check in
// deferredSetFailureIsLogged both match against it.
const QString kDeferred = QStringLiteral("ProcessorManager::deferredSet");

// A manager with stub processors: blocking 20, 23, 24, 57 and 3, not blocking 5 and 29.
struct Fixture
{
    // Declared before processors, so it is destroyed after them. The stubs go first, and
    // destroyedProcessorLeavesRegistry shows the manager drops destroyed processors from its
    // registry.
    ProcessorManager manager;
    // The shared_ptrs own the stubs. The manager only receives raw pointers to them.
    QList<std::shared_ptr<StubProcessor>> processors;

    // Registers in list order. The ids here are the only ones get and set can reach without an
    // extra registerProcessor call.
    Fixture()
    {
        for (ProcessorCommand id : {20, 23, 24, 57, 3})
            add(id, true);
        for (ProcessorCommand id : {5, 29})
            add(id, false);
    }
    // Keeps ownership in processors and hands the manager the raw pointer. The returned pointer
    // stays valid as long as the Fixture lives.
    StubProcessor* add(ProcessorCommand id, bool blocking)
    {
        auto processor = std::make_shared<StubProcessor>(id, blocking);
        processors.append(processor);
        manager.registerProcessor(processor.get());
        return processor.get();
    }
    // Linear search by type(). Returns the first match, or nullptr for an id the Fixture never
    // added.
    StubProcessor* processor(ProcessorCommand id)
    {
        for (const auto& processor : processors)
            if (processor->type() == id)
                return processor.get();
        return nullptr;
    }
};

} // namespace

// Each private slot is run by Qt Test as one test, with init() called before each. The _data slots
// supply rows to the slot of the same name.
class TestProcessorManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void blockerAdmitsOneBlockingCommand();
    void blockerAdmitsNonBlockingWithoutChange();
    void idsWithoutProcessorAnswerNotFound_data();
    void idsWithoutProcessorAnswerNotFound();
    void busyForTheNextBlockingCommand();
    void oneOfManyConcurrentBlockingSetsIsAdmitted();
    void getWhileBlockingCommandRuns();
    void nonBlockingSetWhileBlockingCommandRuns();
    void finishFreesBlockerAndKeepsResult();
    void finishFromAnotherThread();
    void immediateFailureFreesBlocker();
    void queuedHeadRunsAfterFinish();
    void queuedHeadQueuedAgainWhenHeld();
    void mergeRules_data();
    void mergeRules();
    void deferredSetWithoutProcessor();
    void deferredSetRunsAtOnceWhenFree();
    void deferredSetFailureIsLogged();
    void deferredSetFromAnotherThread();
    void statusReadsOfRunningCommand();
    void stopThatFinishesAtOnceDoesNotDeadlock();
    void clearDeferredQueue();
    void destroyedProcessorLeavesRegistry();
    void registerReplacesAndIgnoresNull();
    void instanceAndRelease();
    void destructionWaitsForRunningCommand();

private:
    // Owned by the test object through its QObject parent. It lives for the whole run and collects
    // every log message.
    CollectingSaver* m_saver = nullptr;
};

void TestProcessorManager::initTestCase()
{
    // Registered only once under the name "test", so all later tests share this saver.
    m_saver = new CollectingSaver(this);
    LogSystem::instance()->addSaver(QStringLiteral("test"), m_saver);
}

void TestProcessorManager::init()
{
    // Emptying the saver here means each test's texts() shows only messages written during that
    // test.
    m_saver->clear();
}

void TestProcessorManager::blockerAdmitsOneBlockingCommand()
{
    Blocker blocker;
    StubProcessor first(20, true);
    StubProcessor second(24, true);
    QList<const CommandInterface*> locked;
    QList<const CommandInterface*> unlocked;
    connect(&blocker, &Blocker::locked, this, [&locked](const CommandInterface& command) { locked << &command; });
    connect(&blocker, &Blocker::unlocked, this, [&unlocked](const CommandInterface& command) { unlocked << &command; });
    Blocker::Change change;

    // Each lock or unlock fills change, and the test always calls announce(change) before checking
    // signals or log. That is where the locked and unlocked signals and log lines are seen.
    QVERIFY(blocker.lock(&first, change));
    blocker.announce(change);
    QVERIFY(blocker.isHeld());
    QCOMPARE(blocker.holder(), &first);
    QCOMPARE(locked, QList<const CommandInterface*>({&first}));

    // A refusal is logged with the type of the command that asked (24 here), not the holder's
    // type.
    QVERIFY(!blocker.lock(&second, change));
    blocker.announce(change);
    // The holder asking again is refused the same way.
    QVERIFY(!blocker.lock(&first, change));
    blocker.announce(change);
    QCOMPARE(blocker.holder(), &first);
    // Refused locks emit no locked signal, so the count stays at the single admission of first.
    QCOMPARE(locked.count(), 1);

    blocker.unlock(change);
    blocker.announce(change);
    QVERIFY(!blocker.isHeld());
    QCOMPARE(unlocked, QList<const CommandInterface*>({&first}));
    // Unlocking a free Blocker does nothing.
    blocker.unlock(change);
    blocker.announce(change);
    QCOMPARE(unlocked.count(), 1);

    // Four lines in order: one admission, two refusals each naming the asker, and one unlock. The
    // second unlock adds nothing.
    QCOMPARE(m_saver->texts(),
             QStringList({QStringLiteral("Locked by command, type=20"),
                          QStringLiteral("Locker already locked by command, type=24"),
                          QStringLiteral("Locker already locked by command, type=20"),
                          QStringLiteral("Unlocked command, type=20")}));
}

void TestProcessorManager::blockerAdmitsNonBlockingWithoutChange()
{
    // A non-blocking command is admitted by every lock call but never takes the Blocker, and
    // announce then logs nothing.
    Blocker blocker;
    StubProcessor plain(5, false);
    Blocker::Change change;
    QVERIFY(blocker.lock(&plain, change));
    QVERIFY(blocker.lock(&plain, change));
    blocker.announce(change);
    QVERIFY(!blocker.isHeld());
    QVERIFY(m_saver->texts().isEmpty());
}

void TestProcessorManager::idsWithoutProcessorAnswerNotFound_data()
{
    // Row ids include edge values 0 and -1. Each row is named after its id.
    QTest::addColumn<int>("id");
    for (int id : {37, 39, 40, 47, 62, 0, 64, -1})
        QTest::newRow(qPrintable(QString::number(id))) << id;
}

void TestProcessorManager::idsWithoutProcessorAnswerNotFound()
{
    QFETCH(int, id);
    Fixture fixture;
    QVariant result;
    // A missed lookup leaves result invalid, and a missed set answers the same way.
    QCOMPARE(fixture.manager.get(id, QVariant(), result), CommandResult(COMMAND_NOT_FOUND));
    QVERIFY(!result.isValid());
    QCOMPARE(fixture.manager.set(id, 1), CommandResult(COMMAND_NOT_FOUND));
    // lastResult stays COMMAND_OK on a fresh manager, so lookups that find no processor do not
    // touch it.
    QCOMPARE(fixture.manager.lastResult(), CommandResult(COMMAND_OK));
}

void TestProcessorManager::busyForTheNextBlockingCommand()
{
    Fixture fixture;
    // The first blocking set is admitted and becomes the running command until its processor
    // finishes.
    QCOMPARE(fixture.manager.set(23, 5), CommandResult(COMMAND_OK));
    QCOMPARE(fixture.manager.currentCommandType(), ProcessorCommand(23));
    m_saver->clear();

    // Refused before the processor is reached: sets stays 0 and no value is stored.
    QCOMPARE(fixture.manager.set(24, 1), CommandResult(COMMAND_BUSY));
    QCOMPARE(fixture.processor(24)->sets, 0);
    // The refused value is not stored.
    QVERIFY(!fixture.processor(24)->lastValue().isValid());
    QCOMPARE(m_saver->texts(QStringLiteral("Blocker::lock")),
             QStringList(QStringLiteral("Locker already locked by command, type=24")));
    // A second set of the running command is refused too.
    QCOMPARE(fixture.manager.set(23, 6), CommandResult(COMMAND_BUSY));
    // While a blocking command runs, lastResult reads COMMAND_BUSY, not the result of the refused
    // call.
    QCOMPARE(fixture.manager.lastResult(), CommandResult(COMMAND_BUSY));
}

void TestProcessorManager::oneOfManyConcurrentBlockingSetsIsAdmitted()
{
    Fixture fixture;
    // Ten threads cycle through these five blocking ids (i % 5), so each id is tried twice.
    const QList<ProcessorCommand> ids = {20, 23, 24, 57, 3};
    QAtomicInt admitted = 0;
    QAtomicInt busy = 0;
    QAtomicInt ready = 0;
    QList<QThread*> threads;
    for (int i = 0; i < 10; ++i) {
        const ProcessorCommand id = ids.at(i % ids.size());
        threads << QThread::create([&, id] {
            // Spin barrier: each thread counts itself in and then yields until all ten have
            // arrived, so the set calls overlap as closely as possible.
            ready.fetchAndAddOrdered(1);
            while (ready.loadAcquire() < 10)
                QThread::yieldCurrentThread();
            const CommandResult answer = fixture.manager.set(id, 1);
            (answer == COMMAND_OK ? admitted : busy).fetchAndAddOrdered(1);
        });
    }
    for (QThread* thread : threads)
        thread->start();
    for (QThread* thread : threads) {
        // Waits up to 10 s per thread, then deletes it. QThread::create threads are not parented,
        // so deletion is done here.
        QVERIFY(thread->wait(10000));
        delete thread;
    }
    // Exactly one set wins the Blocker and the other nine answer COMMAND_BUSY. Summing sets over
    // all five processors confirms only one processor was called.
    QCOMPARE(int(admitted), 1);
    QCOMPARE(int(busy), 9);
    int sets = 0;
    for (ProcessorCommand id : ids)
        sets += fixture.processor(id)->sets;
    QCOMPARE(sets, 1);
    // No finish is sent, so the winner is still running when the test ends.
    QVERIFY(fixture.manager.currentCommandType() != 0);
}

void TestProcessorManager::getWhileBlockingCommandRuns()
{
    Fixture fixture;
    QCOMPARE(fixture.manager.set(20, 1), CommandResult(COMMAND_OK));
    QVariant result;
    // A get passes straight to the running processor without being refused, and the Blocker stays
    // held.
    QCOMPARE(fixture.manager.get(20, QVariant(), result), CommandResult(COMMAND_OK));
    QCOMPARE(result, QVariant(QStringLiteral("42")));
    QVERIFY(fixture.manager.blocker().isHeld());
    QCOMPARE(fixture.manager.lastResult(), CommandResult(COMMAND_BUSY));
    QCOMPARE(fixture.manager.currentCommandType(), ProcessorCommand(20));
}

void TestProcessorManager::nonBlockingSetWhileBlockingCommandRuns()
{
    Fixture fixture;
    fixture.manager.set(20, 1);
    // Non-blocking commands bypass the held Blocker. Processor 5 records the value 9, while
    // lastResult still reports the running blocking command.
    QCOMPARE(fixture.manager.set(5, 9), CommandResult(COMMAND_OK));
    QCOMPARE(fixture.processor(5)->values, QList<QVariant>({9}));
    QCOMPARE(fixture.manager.lastResult(), CommandResult(COMMAND_BUSY));
}

void TestProcessorManager::finishFreesBlockerAndKeepsResult()
{
    Fixture fixture;
    QSignalSpy empty(&fixture.manager, &ProcessorManager::emptyDeferredQueue);
    fixture.manager.set(20, 1);
    // A finish on the manager's own thread takes effect before finish returns. The Blocker is
    // freed, the finish code becomes lastResult, and the current type drops to 0.
    fixture.processor(20)->finish(COMMAND_CANCELLED);
    QVERIFY(!fixture.manager.blocker().isHeld());
    QCOMPARE(fixture.manager.lastResult(), CommandResult(COMMAND_CANCELLED));
    QCOMPARE(fixture.manager.currentCommandType(), ProcessorCommand(0));
    // The queue was empty at finish time, so emptyDeferredQueue fires exactly once.
    QCOMPARE(empty.count(), 1);
    // The next blocking command is admitted; a finish of a command that no longer runs changes nothing.
    QCOMPARE(fixture.manager.set(24, 1), CommandResult(COMMAND_OK));
    // A stale finish from 20 after 24 was admitted leaves 24 holding the Blocker and lastResult at
    // BUSY.
    fixture.processor(20)->finish(COMMAND_ERROR);
    QVERIFY(fixture.manager.blocker().isHeld());
    QCOMPARE(fixture.manager.lastResult(), CommandResult(COMMAND_BUSY));
}

void TestProcessorManager::finishFromAnotherThread()
{
    Fixture fixture;
    StubProcessor* processor = fixture.processor(23);
    fixture.manager.set(23, 5);
    // finish is called on a worker thread, so its effect on the manager needs this thread's event
    // loop.
    QThread* thread = QThread::create([processor] { processor->finish(COMMAND_ERROR); });
    thread->start();
    QVERIFY(thread->wait(10000));
    delete thread;
    // Reaches the manager through this thread's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.manager.blocker().isHeld(), 10000);
    QCOMPARE(fixture.manager.lastResult(), CommandResult(COMMAND_ERROR));
}

void TestProcessorManager::immediateFailureFreesBlocker()
{
    Fixture fixture;
    StubProcessor* processor = fixture.processor(24);
    processor->setAnswer = COMMAND_ERROR;
    processor->finishAtOnce = true;
    // finishAtOnce makes the processor finish inside set. set returns the error and the Blocker is
    // already free when it returns.
    QCOMPARE(fixture.manager.set(24, 0), CommandResult(COMMAND_ERROR));
    QVERIFY(!fixture.manager.blocker().isHeld());
    QCOMPARE(fixture.manager.lastResult(), CommandResult(COMMAND_ERROR));
}

void TestProcessorManager::queuedHeadRunsAfterFinish()
{
    Fixture fixture;
    fixture.manager.set(20, 1);
    // The Blocker is held by 20, so the entry is queued and processor 23 is not called yet.
    fixture.manager.deferredSet(23, 0);
    QCOMPARE(fixture.manager.deferredQueue(), Queue({{23, QVariant(0)}}));
    QCOMPARE(fixture.processor(23)->sets, 0);

    QSignalSpy empty(&fixture.manager, &ProcessorManager::emptyDeferredQueue);
    fixture.processor(20)->finish(COMMAND_OK);
    // The queue is emptied as soon as 20 finishes, but the head entry only runs on a later event
    // loop turn.
    QVERIFY(fixture.manager.deferredQueue().isEmpty());
    // Not at once: on a later turn of the event loop.
    QCOMPARE(fixture.processor(23)->sets, 0);
    // A non-empty queue at finish time means emptyDeferredQueue is not emitted.
    QCOMPARE(empty.count(), 0);
    // Once the queued set runs, 23 holds the Blocker with value 0 and lastResult turns BUSY again.
    QTRY_COMPARE(fixture.processor(23)->sets, 1);
    QCOMPARE(fixture.processor(23)->values, QList<QVariant>({0}));
    QCOMPARE(fixture.manager.currentCommandType(), ProcessorCommand(23));
    QCOMPARE(fixture.manager.lastResult(), CommandResult(COMMAND_BUSY));
    QVERIFY(m_saver->texts(kDeferred).contains(QStringLiteral("Executed a deferred set command: 23, data=0")));
}

void TestProcessorManager::queuedHeadQueuedAgainWhenHeld()
{
    Fixture fixture;
    fixture.manager.set(20, 1);
    fixture.manager.deferredSet(23, 4);
    fixture.processor(20)->finish(COMMAND_OK);
    // Another blocking command takes the Blocker before the queued call runs: the entry waits again.
    QCOMPARE(fixture.manager.set(24, 1), CommandResult(COMMAND_OK));
    // The queued call then finds the Blocker held and puts the entry back unchanged. QTRY waits
    // for that event.
    QTRY_COMPARE(fixture.manager.deferredQueue(), Queue({{23, QVariant(4)}}));
    QCOMPARE(fixture.processor(23)->sets, 0);
}

void TestProcessorManager::mergeRules_data()
{
    // Each row gives a queue, one more deferredSet, the expected queue and the log lines after the
    // first one.
    QTest::addColumn<Queue>("before");
    QTest::addColumn<int>("command");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<Queue>("after");
    QTest::addColumn<QStringList>("texts");

    // An invalid QVariant. For id 23 the logged texts treat it as the whole-network form, and a
    // valid value as one station address.
    const QVariant null;
    const QString found = QStringLiteral("Found command=23");
    QTest::newRow("empty queue: appended")
        << Queue() << 23 << QVariant(5) << Queue({{23, 5}})
        << QStringList({QStringLiteral("Started queue processing. Its size=0"),
                        QStringLiteral("Command=23 arg=[5] added into the queue."), QStringLiteral("Queue size=1")});
    QTest::newRow("23 same address")
        << Queue({{23, 5}}) << 23 << QVariant(5) << Queue({{23, 5}})
        << QStringList({QStringLiteral("Started queue processing. Its size=1"),
                        found + QStringLiteral(" with same address: 5. It is NOT added into the queue."),
                        QStringLiteral("Queue size=1")});
    // A null 23 replaces the first single-address 23 in place and removes later ones. Queue order
    // stays that of the first match.
    QTest::newRow("23 whole network replaces first station, removes second")
        << Queue({{23, 5}, {23, 7}}) << 23 << null << Queue({{23, null}})
        << QStringList({QStringLiteral("Started queue processing. Its size=2"),
                        found + QStringLiteral(" which updates only one station, but added command updates whole "
                                               "network, so it is replaced one. Continue searching..."),
                        found + QStringLiteral(" which updates only one station, but added command updates whole "
                                               "network, so it is removed from queue. Continue searching..."),
                        QStringLiteral("Queue size=1")});
    QTest::newRow("23 whole network over whole network")
        << Queue({{23, null}}) << 23 << null << Queue({{23, null}})
        << QStringList({QStringLiteral("Started queue processing. Its size=1"),
                        found + QStringLiteral(" which updates whole network and added command does the same, so it is "
                                               "NOT added into the queue."),
                        QStringLiteral("Queue size=1")});
    // A single-address 23 behind a whole-network 23 is dropped.
    QTest::newRow("23 station behind whole network")
        << Queue({{23, null}}) << 23 << QVariant(9) << Queue({{23, null}})
        << QStringList({QStringLiteral("Started queue processing. Its size=1"),
                        found + QStringLiteral(" which updates whole network. It is NOT added into the queue."),
                        QStringLiteral("Queue size=1")});
    // Value 0 is still a valid QVariant, so it counts as a station. Different addresses keep
    // searching and then append.
    QTest::newRow("23 station 0 is a station, not the whole network")
        << Queue({{23, 9}}) << 23 << QVariant(0) << Queue({{23, 9}, {23, 0}})
        << QStringList({QStringLiteral("Started queue processing. Its size=1"),
                        found + QStringLiteral(" with different addresses. Continue searching..."),
                        QStringLiteral("Command=23 arg=[0] added into the queue."), QStringLiteral("Queue size=2")});
    // Entries with other ids are passed over without a log line. The 23 in the middle is replaced
    // in place.
    QTest::newRow("23 between other commands")
        << Queue({{3, QStringLiteral("10.0.0.1")}, {23, 5}, {57, null}}) << 23 << null
        << Queue({{3, QStringLiteral("10.0.0.1")}, {23, null}, {57, null}})
        << QStringList({QStringLiteral("Started queue processing. Its size=3"),
                        found + QStringLiteral(" which updates only one station, but added command updates whole "
                                               "network, so it is replaced one. Continue searching..."),
                        QStringLiteral("Queue size=3")});
    // For ids other than 23, an entry equal in id and value is dropped, and any other value is
    // appended.
    QTest::newRow("57 invalid value twice")
        << Queue({{57, null}}) << 57 << null << Queue({{57, null}})
        << QStringList({QStringLiteral("Started queue processing. Its size=1"),
                        QStringLiteral("Queue already contains command=57 arg=[]. It is NOT added into the queue."),
                        QStringLiteral("Queue size=1")});
    QTest::newRow("3 same text")
        << Queue({{3, QStringLiteral("10.0.0.1")}}) << 3 << QVariant(QStringLiteral("10.0.0.1"))
        << Queue({{3, QStringLiteral("10.0.0.1")}})
        << QStringList({QStringLiteral("Started queue processing. Its size=1"),
                        QStringLiteral("Queue already contains command=3 arg=[10.0.0.1]. It is NOT added into the queue."),
                        QStringLiteral("Queue size=1")});
    QTest::newRow("3 other text appended")
        << Queue({{3, QStringLiteral("10.0.0.1")}}) << 3 << QVariant(QStringLiteral("10.0.0.2"))
        << Queue({{3, QStringLiteral("10.0.0.1")}, {3, QStringLiteral("10.0.0.2")}})
        << QStringList({QStringLiteral("Started queue processing. Its size=1"),
                        QStringLiteral("Command=3 arg=[10.0.0.2] added into the queue."), QStringLiteral("Queue size=2")});
    QTest::newRow("other ids passed over")
        << Queue({{23, 5}}) << 57 << null << Queue({{23, 5}, {57, null}})
        << QStringList({QStringLiteral("Started queue processing. Its size=1"),
                        QStringLiteral("Command=57 arg=[] added into the queue."), QStringLiteral("Queue size=2")});
}

void TestProcessorManager::mergeRules()
{
    QFETCH(Queue, before);
    QFETCH(int, command);
    QFETCH(QVariant, value);
    QFETCH(Queue, after);
    QFETCH(QStringList, texts);

    Fixture fixture;
    // Holding the Blocker with 20 makes every following deferredSet go to the queue instead of
    // running.
    fixture.manager.set(20, 1);
    // The before queue is rebuilt through deferredSet itself, so each row's before must already
    // survive merging unchanged. The next check confirms this.
    for (const auto& entry : before)
        fixture.manager.deferredSet(entry.first, entry.second);
    QCOMPARE(fixture.manager.deferredQueue(), before);
    // Cleared here so the log checks see only the messages of the single deferredSet under test.
    m_saver->clear();

    fixture.manager.deferredSet(command, value);
    QCOMPARE(fixture.manager.deferredQueue(), after);
    QStringList expected = texts;
    // Every deferredSet first logs the executed line with the value as text. The row's merge lines
    // follow it.
    expected.prepend(QStringLiteral("Executed a deferred set command: ") + QString::number(command)
                     + QStringLiteral(", data=") + value.toString());
    QCOMPARE(m_saver->texts(kDeferred), expected);
    // Each deferredSet also tries the Blocker once and is refused, logged with the new command's
    // type.
    QCOMPARE(m_saver->texts(QStringLiteral("Blocker::lock")),
             QStringList(QStringLiteral("Locker already locked by command, type=") + QString::number(command)));
    // Queuing never calls the processor.
    QCOMPARE(fixture.processor(command)->sets, 0);
}

void TestProcessorManager::deferredSetWithoutProcessor()
{
    Fixture fixture;
    fixture.manager.set(20, 1);
    // An id with no processor still logs the executed line but is neither queued nor logged as a
    // Blocker refusal.
    fixture.manager.deferredSet(37, 5);
    QVERIFY(fixture.manager.deferredQueue().isEmpty());
    QCOMPARE(m_saver->texts(), QStringList({QStringLiteral("Locked by command, type=20"),
                                            QStringLiteral("Executed a deferred set command: 37, data=5")}));
}

void TestProcessorManager::deferredSetRunsAtOnceWhenFree()
{
    Fixture fixture;
    // With the Blocker free, deferredSet runs the command at once. Id 7 has no processor and is
    // dropped.
    fixture.manager.deferredSet(7, 714); // no processor
    fixture.manager.deferredSet(5, 3);
    QCOMPARE(fixture.processor(5)->values, QList<QVariant>({3}));
    // A blocking command run this way takes the Blocker and becomes the running command, leaving
    // the queue empty.
    fixture.manager.deferredSet(57, QVariant());
    QCOMPARE(fixture.processor(57)->sets, 1);
    QCOMPARE(fixture.manager.currentCommandType(), ProcessorCommand(57));
    QCOMPARE(fixture.manager.lastResult(), CommandResult(COMMAND_BUSY));
    QVERIFY(fixture.manager.deferredQueue().isEmpty());
}

void TestProcessorManager::deferredSetFailureIsLogged()
{
    Fixture fixture;
    // The non-blocking set fails right away. The blocking one fails inside set because
    // finishAtOnce is true.
    fixture.processor(5)->setAnswer = COMMAND_ERROR;
    fixture.manager.deferredSet(5, 3);
    StubProcessor* blocking = fixture.processor(3);
    blocking->setAnswer = COMMAND_ERROR;
    blocking->finishAtOnce = true;
    fixture.manager.deferredSet(3, QStringLiteral("10.0.0.1"));
    // The failed blocking set leaves the Blocker free with its error as lastResult.
    QVERIFY(!fixture.manager.blocker().isHeld());
    QCOMPARE(fixture.manager.lastResult(), CommandResult(COMMAND_ERROR));
    m_saver->texts();
    QStringList errors;
    // Collects only Error-type messages as who|what. One is expected per failing command, in call
    // order, both under kDeferred.
    for (const Message& message : m_saver->messages)
        if (message.type() == int(LogMessageType::Error))
            errors << message.who() + QLatin1Char('|') + message.what();
    QCOMPARE(errors, QStringList({kDeferred + QStringLiteral("|An error occurred when deferred executing command=5"),
                                  kDeferred + QStringLiteral("|An error occurred when deferred executing command=3")}));
}

void TestProcessorManager::deferredSetFromAnotherThread()
{
    // The reconfiguration controllers call it directly in the map manager's thread.
    Fixture fixture;
    // On the worker thread: the first 23 finds the Blocker free and runs, the second is queued
    // behind it, and 7 is dropped.
    QThread* thread = QThread::create([&fixture] {
        fixture.manager.deferredSet(23, 5);
        fixture.manager.deferredSet(23, 6);
        fixture.manager.deferredSet(7, 714);
    });
    thread->start();
    QVERIFY(thread->wait(10000));
    delete thread;
    QCOMPARE(fixture.processor(23)->values, QList<QVariant>({5}));
    QCOMPARE(fixture.manager.deferredQueue(), Queue({{23, 6}}));
    // The finish on this thread sends the queued entry back through this thread's event loop.
    fixture.processor(23)->finish(COMMAND_OK);
    // The queued 6 runs only after the finish, on a later turn of this thread's event loop.
    QTRY_COMPARE(fixture.processor(23)->values, QList<QVariant>({5, 6}));
    QVERIFY(fixture.manager.deferredQueue().isEmpty());
}

void TestProcessorManager::statusReadsOfRunningCommand()
{
    Fixture fixture;
    quint8 percent = 9;
    // With nothing running, currentCommandProgress leaves percent unchanged (still 9) and
    // stopCurrentCommand answers COMMAND_OK.
    fixture.manager.currentCommandProgress(percent);
    QCOMPARE(percent, quint8(9));
    QCOMPARE(fixture.manager.stopCurrentCommand(), CommandResult(COMMAND_OK));
    QCOMPARE(fixture.manager.currentCommandType(), ProcessorCommand(0));

    StubProcessor* processor = fixture.processor(20);
    processor->progressValue = 64;
    processor->stopAnswer = COMMAND_ERROR;
    // Once 20 runs, progress reads the processor's progressValue (64), and stop returns the
    // processor's stopAnswer.
    fixture.manager.set(20, 1);
    fixture.manager.currentCommandProgress(percent);
    QCOMPARE(percent, quint8(64));
    QCOMPARE(fixture.manager.stopCurrentCommand(), CommandResult(COMMAND_ERROR));
    // A stop that fails does not free the Blocker. Only a finish does.
    QCOMPARE(processor->stops, 1);
    QVERIFY(fixture.manager.blocker().isHeld());
}

void TestProcessorManager::stopThatFinishesAtOnceDoesNotDeadlock()
{
    Fixture fixture;
    StubProcessor* processor = fixture.processor(24);
    // finishOnStop makes the processor call finish inside its own stop.
    processor->finishOnStop = true;
    fixture.manager.set(24, 1);
    // The stop call must return even though the finish runs within it. Afterwards the Blocker is
    // free and lastResult is COMMAND_CANCELLED.
    QCOMPARE(fixture.manager.stopCurrentCommand(), CommandResult(COMMAND_OK));
    QVERIFY(!fixture.manager.blocker().isHeld());
    QCOMPARE(fixture.manager.lastResult(), CommandResult(COMMAND_CANCELLED));
}

void TestProcessorManager::clearDeferredQueue()
{
    Fixture fixture;
    // Both deferred sets are queued behind 20, and clearDeferredQueue drops them without running
    // either.
    fixture.manager.set(20, 1);
    fixture.manager.deferredSet(23, 5);
    fixture.manager.deferredSet(57, QVariant());
    QCOMPARE(fixture.manager.deferredQueue().size(), 2);
    fixture.manager.clearDeferredQueue();
    QVERIFY(fixture.manager.deferredQueue().isEmpty());
}

void TestProcessorManager::destroyedProcessorLeavesRegistry()
{
    Fixture fixture;
    auto* gone = new StubProcessor(33, false);
    fixture.manager.registerProcessor(gone);
    QVariant result;
    // A non-blocking processor registered later is reachable until it is deleted. After that its
    // id answers COMMAND_NOT_FOUND.
    QCOMPARE(fixture.manager.get(33, QVariant(), result), CommandResult(COMMAND_OK));
    delete gone;
    QCOMPARE(fixture.manager.get(33, QVariant(), result), CommandResult(COMMAND_NOT_FOUND));

    // A running command that is destroyed stops being the running command; the Blocker stays held.
    auto* running = new StubProcessor(6, true);
    fixture.manager.registerProcessor(running);
    fixture.manager.set(6, 1);
    // Deleting the running processor clears the current type but not the Blocker. Any later
    // blocking set is refused as busy.
    delete running;
    QCOMPARE(fixture.manager.currentCommandType(), ProcessorCommand(0));
    QVERIFY(fixture.manager.blocker().isHeld());
    QCOMPARE(fixture.manager.set(24, 1), CommandResult(COMMAND_BUSY));
}

void TestProcessorManager::registerReplacesAndIgnoresNull()
{
    Fixture fixture;
    // A null registration is ignored and leaves the Fixture's processors in place.
    fixture.manager.registerProcessor(nullptr);
    StubProcessor replacement(5, false);
    replacement.getValue = 99;
    // Registering another processor with id 5 replaces the first, so get answers with the
    // replacement's getValue of 99.
    fixture.manager.registerProcessor(&replacement);
    QVariant result;
    fixture.manager.get(5, QVariant(), result);
    QCOMPARE(result, QVariant(99));
}

void TestProcessorManager::instanceAndRelease()
{
    // Repeated instance() calls return the same object until release().
    ProcessorManager* first = ProcessorManager::instance();
    QVERIFY(first);
    QCOMPARE(ProcessorManager::instance(), first);
    QPointer<ProcessorManager> guard(first);
    // release() may delete the object later, so QTRY waits until the QPointer reports it gone.
    ProcessorManager::release();
    QTRY_VERIFY(guard.isNull());
    // After release, instance() builds a new manager. It is released again so no instance outlives
    // this test.
    ProcessorManager* second = ProcessorManager::instance();
    QVERIFY(second);
    QPointer<ProcessorManager> secondGuard(second);
    ProcessorManager::release();
    QTRY_VERIFY(secondGuard.isNull());
}

void TestProcessorManager::destructionWaitsForRunningCommand()
{
    // Declared before the manager, so the processor outlives it. The blocking command is never
    // finished and is still running when the manager is destroyed.
    StubProcessor processor(20, true);
    QElapsedTimer timer;
    {
        ProcessorManager manager;
        manager.registerProcessor(&processor);
        manager.set(20, 1);
        // Started after set, so elapsed measures only the manager's destruction.
        timer.start();
    }
    const qint64 elapsed = timer.elapsed();
    // Destruction with a running blocking command must take at least 9000 ms and under 30000 ms.
    // The elapsed value is printed on failure.
    QVERIFY2(elapsed >= 9000 && elapsed < 30000, qPrintable(QString::number(elapsed)));
}

// A GUI-less QCoreApplication supplies the event loop that QTRY macros and cross-thread finishes
// rely on. The .moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestProcessorManager)
#include "tst_processormanager.moc"
