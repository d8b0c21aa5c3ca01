/*
 * Exercises the observer list of AbstractStopSubject through an empty subclass and two observers:
 * one that counts its stop() calls, and one that also detaches itself from inside stop(). Each
 * test attaches, detaches and notifies in a fixed order and then checks the counts. Together they
 * cover duplicate and null attachments, detaching an observer that was never attached, and an
 * observer leaving the list while notify() walks it.
 */
#include "foundation/abstractstopsubject.h"
#include "foundation/istopobserver.h"

#include <QtTest>

namespace {

class CountingObserver : public IStopObserver
{
public:
    int stops = 0;
    void stop() override { ++stops; }
};

// Detaches itself when told, as an observer that stops only once does.
class DetachingObserver : public IStopObserver
{
public:
    explicit DetachingObserver(IStopSubject *subject)
        : m_subject(subject)
    { }
    int stops = 0;
    // The detach runs while the subject is still inside notify(). The test expects the other
    // observer to be stopped on that same pass.
    void stop() override
    {
        ++stops;
        m_subject->detach(this);
    }

private:
    IStopSubject *m_subject;
};

class Subject : public AbstractStopSubject
{
};

} // namespace

class TestStopSubject : public QObject
{
    Q_OBJECT
private slots:
    void attachOnceNotifyOnce();
    void nullIgnored();
    void detach();
    void observerDetachingItself();
};

void TestStopSubject::attachOnceNotifyOnce()
{
    Subject subject;
    CountingObserver a;
    CountingObserver b;
    subject.attach(&a);
    // Attaching the same pointer a second time must not add it again, so a is stopped once.
    subject.attach(&a);
    subject.attach(&b);
    subject.notify();
    QCOMPARE(a.stops, 1);
    QCOMPARE(b.stops, 1);
}

void TestStopSubject::nullIgnored()
{
    Subject subject;
    CountingObserver a;
    subject.attach(nullptr);
    subject.attach(&a);
    subject.detach(nullptr);
    subject.notify();
    QCOMPARE(a.stops, 1);
}

void TestStopSubject::detach()
{
    Subject subject;
    CountingObserver a;
    CountingObserver never;
    subject.attach(&a);
    subject.detach(&never); // never attached: nothing changes
    subject.notify();
    subject.detach(&a);
    subject.notify();
    QCOMPARE(a.stops, 1);
}

void TestStopSubject::observerDetachingItself()
{
    Subject subject;
    IStopSubject *asInterface = &subject;
    DetachingObserver self(asInterface);
    CountingObserver other;
    asInterface->attach(&self);
    asInterface->attach(&other);
    asInterface->notify();
    asInterface->notify();
    QCOMPARE(self.stops, 1);
    QCOMPARE(other.stops, 2);
}

QTEST_APPLESS_MAIN(TestStopSubject)
#include "tst_stopsubject.moc"
