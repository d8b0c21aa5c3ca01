/*
 * Exercises Setter, which writes a named property of a QObject, or runs a piece of work, in the
 * thread that owns the object and reports whether it succeeded. In the caller's own thread the
 * write happens at once. For an object owned by another thread, the caller waits up to
 * Setter::timeout() milliseconds while its own events keep being processed. A timed-out request
 * logs one record and is dropped. Target records which thread ran its setter, and OwnerThread
 * gives it a separate owner with a running event loop.
 */
#include "model/setter.h"

#include "logcollector.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// The single record expected on a timeout; slots check for its presence or absence by exact match.
const QString kTimeoutRecord = QStringLiteral("Setter::onTimeout|One of the property is not set correctly!");

// An object with a declared property whose setter records the thread it ran in.
class Target : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel)
public:
    int level() const { return m_level; }
    void setLevel(int v)
    {
        m_level = v;
        // Saving the current thread lets slots tell whether the write ran in the caller's thread
        // or the owner's thread.
        writerThread = QThread::currentThread();
    }
    // Read from the test thread after Setter returns; it stays null until setLevel has run.
    QThread* writerThread = nullptr;

private:
    int m_level = 0;
};

// A thread with a running event loop that owns one Target.
struct OwnerThread
{
    // The thread is started before the Target is moved to it, so work queued for the Target runs
    // in that thread's event loop as soon as it is posted.
    OwnerThread()
    {
        thread.setObjectName(QStringLiteral("thread_owner"));
        thread.start();
        target = new Target();
        target->moveToThread(&thread);
    }
    // quit and wait end the event loop first, so the Target is deleted only when nothing can still
    // run on it. A slot that deleted the Target itself sets target to null, and deleting null does
    // nothing.
    ~OwnerThread()
    {
        thread.quit();
        thread.wait();
        delete target;
    }
    QThread thread;
    Target* target = nullptr;
};

} // namespace

class TestSetter : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every slot and undoes the lowered timeouts set by busyOwnerTimesOut and
    // objectDestroyedWhileWaiting.
    void init() { Setter::setTimeout(Setter::DefaultTimeoutMs); }
    void instance();
    void nullObjectOrEmptyName();
    void sameThreadWritesAtOnce();
    void otherThreadWritesThere();
    void callerKeepsItsEventLoop();
    void callFromWorkerThread();
    void callFromForeignThread();
    void busyOwnerTimesOut();
    void objectDestroyedWhileWaiting();
    void manyWritersAtOnce();
    void invokeRunsWorkInTheOwnersThread();
};

// Setter is one shared instance, and the QPointer<QObject> meta-type is registered. setTimeout(0)
// is ignored, which leaves the 30000 ms default.
void TestSetter::instance()
{
    Setter* s = Setter::instance();
    QVERIFY(s);
    QCOMPARE(Setter::instance(), s);
    QVERIFY(QMetaType::type("QPointer<QObject>") != QMetaType::UnknownType);
    QCOMPARE(Setter::timeout(), 30000);
    Setter::setTimeout(0);
    QCOMPARE(Setter::timeout(), 30000);
}

// A null object or an empty name is refused without touching the object: no value is written and
// no dynamic property is created.
void TestSetter::nullObjectOrEmptyName()
{
    Target t;
    QVERIFY(!Setter::setProperty(nullptr, QStringLiteral("level"), 3));
    QVERIFY(!Setter::setProperty(&t, QString(), 3));
    QCOMPARE(t.level(), 0);
    QVERIFY(t.dynamicPropertyNames().isEmpty());
}

// In the object's own thread the write is done when setProperty returns. An undeclared name such
// as minC_ becomes a dynamic property, and the same call also works through the instance.
void TestSetter::sameThreadWritesAtOnce()
{
    Target t;
    QVERIFY(Setter::setProperty(&t, QStringLiteral("level"), 4));
    QCOMPARE(t.level(), 4);
    QVERIFY(Setter::instance()->setProperty(&t, QStringLiteral("minC_"), QStringLiteral("10")));
    QCOMPARE(t.property("minC_"), QVariant(QStringLiteral("10")));
    // No worker: no child or queued work was created.
    QVERIFY(t.children().isEmpty());
}

// A declared and a dynamic property are both written, setLevel runs in the owner thread, and no
// timeout is logged.
void TestSetter::otherThreadWritesThere()
{
    LogCollector log;
    OwnerThread owner;
    QVERIFY(Setter::setProperty(owner.target, QStringLiteral("level"), 7));
    QCOMPARE(owner.target->level(), 7);
    QCOMPARE(owner.target->writerThread, &owner.thread);
    QVERIFY(Setter::setProperty(owner.target, QStringLiteral("severity_"), 3));
    QCOMPARE(owner.target->property("severity_"), QVariant(3));
    QVERIFY(!log.records().contains(kTimeoutRecord));
}

void TestSetter::callerKeepsItsEventLoop()
{
    OwnerThread owner;
    // The owner answers only after a while; meanwhile a timer of the caller's thread fires.
    QSemaphore gate;
    // The owner thread blocks on gate until the caller's zero-delay timer releases it. setProperty
    // can therefore succeed only if the caller keeps processing its own events while it waits;
    // otherwise both threads would wait until the timeout.
    QMetaObject::invokeMethod(owner.target, [&gate] { gate.acquire(); }, Qt::QueuedConnection);
    bool callerTimerRan = false;
    QTimer::singleShot(0, this, [&callerTimerRan, &gate] {
        callerTimerRan = true;
        gate.release();
    });
    QVERIFY(Setter::setProperty(owner.target, QStringLiteral("level"), 9));
    // The timer must have run during the wait, since it is the only thing that opens the gate.
    QVERIFY(callerTimerRan);
    QCOMPARE(owner.target->level(), 9);
}

void TestSetter::callFromWorkerThread()
{
    // The object lives in the main thread; a worker thread waits for the main thread.
    Target t;
    // The caller has no event loop and the owner is the main thread. QTRY_VERIFY_WITH_TIMEOUT
    // processes the main thread's events while it polls, which lets the queued write run there.
    bool result = false;
    QThread* caller = QThread::create([&t, &result] {
        result = Setter::setProperty(&t, QStringLiteral("level"), 11);
    });
    caller->start();
    QTRY_VERIFY_WITH_TIMEOUT(caller->isFinished(), 30000);
    caller->wait();
    delete caller;
    QVERIFY(result);
    QCOMPARE(t.level(), 11);
    // A writerThread equal to the main thread shows that the write ran in the owner's thread, not
    // in the worker.
    QCOMPARE(t.writerThread, QThread::currentThread());
}

// Threads that Qt did not start (the SNMP library's) call the setter as well.
void TestSetter::callFromForeignThread()
{
    Target t;
    // Atomic because the flag is set in the std::thread and polled by the main thread.
    std::atomic<bool> finished{false};
    bool result = false;
    // This thread was not started through QThread. The main thread serves the write while
    // QTRY_VERIFY_WITH_TIMEOUT processes events and polls the flag.
    std::thread caller([&t, &result, &finished] {
        result = Setter::setProperty(&t, QStringLiteral("level"), 12);
        finished = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 30000);
    caller.join();
    QVERIFY(result);
    QCOMPARE(t.level(), 12);
}

void TestSetter::busyOwnerTimesOut()
{
    LogCollector log;
    // With a 300 ms limit and the owner blocked on gate, setProperty must give up after roughly
    // that time. The check is at least 250 ms and well under 20000 ms, and the timeout record must
    // be logged.
    Setter::setTimeout(300);
    OwnerThread owner;
    QSemaphore gate;
    QMetaObject::invokeMethod(owner.target, [&gate] { gate.acquire(); }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!Setter::setProperty(owner.target, QStringLiteral("level"), 5));
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= 250, qPrintable(QString::number(waited)));
    QVERIFY2(waited < 20000, qPrintable(QString::number(waited)));
    QVERIFY(log.records().contains(kTimeoutRecord));
    // Once the owner is free again the dropped request does not run late.
    gate.release();
    // After the gate opens, the owner works through its queue. This write succeeds while level
    // stays 0, which shows the timed-out write of 5 was not carried out late.
    QVERIFY(Setter::setProperty(owner.target, QStringLiteral("severity_"), 2));
    QCOMPARE(owner.target->property("severity_"), QVariant(2));
    QCOMPARE(owner.target->level(), 0);
}

void TestSetter::objectDestroyedWhileWaiting()
{
    LogCollector log;
    // The owner deletes the Target while the caller waits for a write to it, and setProperty must
    // then return false and log the timeout record.
    Setter::setTimeout(5000);
    OwnerThread owner;
    QSemaphore gate;
    Target* target = owner.target;
    // The owner destroys the object before it reaches the queued write.
    QObject* context = new QObject();
    // The deleting lambda is posted through a separate object living in the owner thread. It
    // deletes that object later too, once it has run.
    context->moveToThread(&owner.thread);
    QMetaObject::invokeMethod(context, [&gate, target, context] {
        gate.acquire();
        delete target;
        context->deleteLater();
    }, Qt::QueuedConnection);
    // Clearing owner.target keeps ~OwnerThread from deleting the Target a second time.
    owner.target = nullptr;
    // The 50 ms timer runs in the caller's thread, so it opens the gate only once setProperty is
    // already waiting. The deletion therefore comes after the write was queued.
    QTimer::singleShot(50, this, [&gate] { gate.release(); });
    QVERIFY(!Setter::setProperty(target, QStringLiteral("level"), 5));
    QVERIFY(log.records().contains(kTimeoutRecord));
}

void TestSetter::manyWritersAtOnce()
{
    OwnerThread owner;
    QList<QThread*> callers;
    QAtomicInt good(0);
    // Eight threads each write their own property p0..p7 25 times to one owner, and all 200 calls
    // must succeed. Each call waits for its write before the next starts, so each property ends at
    // 24, the last k.
    for (int i = 0; i < 8; ++i) {
        callers << QThread::create([&owner, &good, i] {
            for (int k = 0; k < 25; ++k) {
                if (Setter::setProperty(owner.target, QStringLiteral("p%1").arg(i), k))
                    good.fetchAndAddOrdered(1);
            }
        });
        callers.last()->start();
    }
    for (QThread* t : callers) {
        QVERIFY(t->wait(60000));
        delete t;
    }
    QCOMPARE(good.loadAcquire(), 200);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(owner.target->property(qPrintable(QStringLiteral("p%1").arg(i))), QVariant(24));
}

void TestSetter::invokeRunsWorkInTheOwnersThread()
{
    OwnerThread owner;
    // The work keeps its own copies: a shared answer rather than the caller's stack.
    const QSharedPointer<QThread*> ranIn = QSharedPointer<QThread*>::create(nullptr);
    Target* target = owner.target;
    // invoke runs the work in the owner thread and returns true only after it has finished, so its
    // effects can be read at once.
    QVERIFY(Setter::invoke(target, [ranIn, target] {
        *ranIn = QThread::currentThread();
        target->setLevel(3);
    }));
    QCOMPARE(*ranIn, &owner.thread);
    QCOMPARE(target->level(), 3);
    // In the caller's own thread the work runs at once.
    Target local;
    QVERIFY(Setter::invoke(&local, [ranIn] { *ranIn = QThread::currentThread(); }));
    QCOMPARE(*ranIn, QThread::currentThread());
    // A null object makes invoke return false.
    QVERIFY(!Setter::invoke(nullptr, [] {}));
}

QTEST_GUILESS_MAIN(TestSetter)
#include "tst_setter.moc"
