/*
 * Checks the base command behaviour through a small concrete processor, and the observer subjects
 * through a counting observer. Processor supplies get, setx, the blocking flag and the type, so
 * that set, lastValue, finish, stop and progress inherited from CommandInterface can be checked.
 * Observer counts each callback, and Subjects joins three subject bases so that one object can be
 * attached to under each of them. Each test slot builds its own objects, so no state crosses from
 * one slot to another. initTestCase registers CommandResult so that QSignalSpy can record the
 * argument of commandFinished.
 */
#include "commands/abstractresetstarttimesubject.h"
#include "commands/abstractrestartsubject.h"
#include "commands/commandinterface.h"
#include "commands/iresetstarttimeobserver.h"
#include "commands/irestartobserver.h"
#include "foundation/abstractstopsubject.h"
#include "foundation/istopobserver.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// get answers whatever set last stored. setx accepts only positive integers, records the value in
// seen, and reports the outcome through finish before it returns. The blocking flag is fixed at
// construction, so a test can choose whether finish emits.
class Processor : public CommandInterface
{
    Q_OBJECT
public:
    explicit Processor(bool blocking) : m_blocking(blocking) {}
    CommandResult get(const QVariant&, QVariant& result) override
    {
        result = lastValue();
        return COMMAND_OK;
    }
    CommandResult setx(const QVariant& value) override
    {
        seen = value;
        // A value whose toInt is not above zero is refused with COMMAND_ERROR. That covers -1, and
        // also any non-number, for which toInt gives 0.
        const CommandResult answer = value.toInt() > 0 ? COMMAND_OK : COMMAND_ERROR;
        finish(answer);
        return answer;
    }
    bool isBlocking() const override { return m_blocking; }
    ProcessorCommand type() const override { return MIB_COMMAND; }
    QVariant seen;

private:
    bool m_blocking;
};

// One object implements all three observer interfaces, with a separate counter for each callback,
// so a test can see which subject reached it and how often.
struct Observer : IStopObserver, IRestartObserver, IResetStartTimeObserver
{
    int stops = 0;
    int restarts = 0;
    int resets = 0;
    void stop() override { ++stops; }
    void restart() override { ++restarts; }
    void resetStartTime() override { ++resets; }
};

// Each of the three bases has its own attach, detach and notify, so every call must name its base,
// as the tests do.
struct Subjects : AbstractStopSubject, AbstractRestartSubject, AbstractResetStartTimeSubject
{
};

} // namespace


class TestCommandInterface : public QObject
{
    Q_OBJECT
private slots:
    // QSignalSpy stores signal arguments in QVariants, so the CommandResult argument of
    // commandFinished needs a registered metatype.
    void initTestCase() { qRegisterMetaType<CommandResult>("CommandResult"); }
    void setKeepsLastValueAndCallsSetx();
    void finishEmitsOnlyWhenBlocking_data();
    void finishEmitsOnlyWhenBlocking();
    void defaultStopAndProgress();
    void subjectsCallEachObserverOnce();
    void subjectsIgnoreNullAndUnknown();
};

void TestCommandInterface::setKeepsLastValueAndCallsSetx()
{
    Processor processor(false);
    // Nothing has been set yet, so lastValue starts out invalid.
    QVERIFY(!processor.lastValue().isValid());
    QCOMPARE(processor.set(7), CommandResult(COMMAND_OK));
    QCOMPARE(processor.seen, QVariant(7));
    QCOMPARE(processor.lastValue(), QVariant(7));
    // A refused value is still the last value: set stores before it asks setx.
    QCOMPARE(processor.set(-1), CommandResult(COMMAND_ERROR));
    QCOMPARE(processor.lastValue(), QVariant(-1));
    QVariant result;
    // get ignores its request and answers the stored -1, so get and lastValue agree.
    QCOMPARE(processor.get(QVariant(), result), CommandResult(COMMAND_OK));
    QCOMPARE(result, QVariant(-1));
}

void TestCommandInterface::finishEmitsOnlyWhenBlocking_data()
{
    QTest::addColumn<bool>("blocking");
    QTest::addColumn<int>("emitted");
    // finish(COMMAND_CANCELLED) should reach the spy once when the processor is blocking, and
    // never when it is not.
    QTest::newRow("blocking") << true << 1;
    QTest::newRow("not blocking") << false << 0;
}

void TestCommandInterface::finishEmitsOnlyWhenBlocking()
{
    QFETCH(bool, blocking);
    QFETCH(int, emitted);
    Processor processor(blocking);
    QSignalSpy spy(&processor, &CommandInterface::commandFinished);
    // finish is called directly, without set, so that its emission rule is checked on its own.
    processor.finish(COMMAND_CANCELLED);
    QCOMPARE(spy.count(), emitted);
    if (emitted)
        QCOMPARE(spy.at(0).at(0).toInt(), int(COMMAND_CANCELLED));
}

void TestCommandInterface::defaultStopAndProgress()
{
    // Processor overrides neither stop nor progress, so these are the base defaults: stop answers
    // COMMAND_OK, and progress returns false and leaves the percentage at 17.
    Processor processor(true);
    QCOMPARE(processor.stop(), CommandResult(COMMAND_OK));
    quint8 percent = 17;
    QVERIFY(!processor.progress(percent));
    QCOMPARE(percent, quint8(17));
}

void TestCommandInterface::subjectsCallEachObserverOnce()
{
    Subjects subjects;
    Observer first;
    Observer second;
    // first is attached twice to the stop and restart subjects, and second twice to the reset
    // subject. The counts of 1 below show that a duplicate attach does not lead to a second call
    // for each notify.
    subjects.AbstractStopSubject::attach(&first);
    subjects.AbstractStopSubject::attach(&first);
    subjects.AbstractStopSubject::attach(&second);
    subjects.AbstractRestartSubject::attach(&first);
    subjects.AbstractRestartSubject::attach(&first);
    subjects.AbstractResetStartTimeSubject::attach(&second);
    subjects.AbstractResetStartTimeSubject::attach(&second);

    subjects.AbstractStopSubject::notify();
    subjects.AbstractRestartSubject::notify();
    subjects.AbstractResetStartTimeSubject::notify();
    QCOMPARE(first.stops, 1);
    QCOMPARE(second.stops, 1);
    QCOMPARE(first.restarts, 1);
    // second was never attached to the restart subject, and first never to the reset subject, so
    // each subject reaches only its own observers.
    QCOMPARE(second.restarts, 0);
    QCOMPARE(first.resets, 0);
    QCOMPARE(second.resets, 1);

    // One detach removes first, although it was attached twice, so the next notify leaves its
    // count at 1.
    subjects.AbstractRestartSubject::detach(&first);
    subjects.AbstractRestartSubject::notify();
    QCOMPARE(first.restarts, 1);
}

void TestCommandInterface::subjectsIgnoreNullAndUnknown()
{
    AbstractRestartSubject restart;
    AbstractResetStartTimeSubject reset;
    Observer attached;
    Observer stranger;
    // Null attaches, null detaches and the detach of an observer that was never attached must
    // leave the lists intact, so that attached is still notified exactly once by each subject.
    restart.attach(nullptr);
    reset.attach(nullptr);
    restart.attach(&attached);
    reset.attach(&attached);
    restart.detach(nullptr);
    reset.detach(nullptr);
    restart.detach(&stranger);
    reset.detach(&stranger);
    restart.notify();
    reset.notify();
    QCOMPARE(attached.restarts, 1);
    QCOMPARE(attached.resets, 1);
    QCOMPARE(stranger.restarts, 0);
}

QTEST_GUILESS_MAIN(TestCommandInterface)
#include "tst_commandinterface.moc"
