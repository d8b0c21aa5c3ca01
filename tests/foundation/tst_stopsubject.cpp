#include "foundation/abstractstopsubject.h"
#include "foundation/icontroller.h"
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

class Controller : public IController
{
public:
    bool initialised = false;
    bool init() override { return initialised = true; }
    void clear() override { initialised = false; }
};

} // namespace

class TestStopSubject : public QObject
{
    Q_OBJECT
private slots:
    void notifyWithoutObservers();
    void attachOnceNotifyOnce();
    void nullIgnored();
    void detach();
    void observerDetachingItself();
    void controllerThroughInterface();
};

void TestStopSubject::notifyWithoutObservers()
{
    Subject subject;
    subject.notify();
}

void TestStopSubject::attachOnceNotifyOnce()
{
    Subject subject;
    CountingObserver a;
    CountingObserver b;
    subject.attach(&a);
    subject.attach(&a);
    subject.attach(&b);
    subject.notify();
    QCOMPARE(a.stops, 1);
    QCOMPARE(b.stops, 1);
}

void TestStopSubject::nullIgnored()
{
    Subject subject;
    subject.attach(nullptr);
    subject.detach(nullptr);
    subject.notify();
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

void TestStopSubject::controllerThroughInterface()
{
    std::unique_ptr<IController> controller(new Controller);
    controller->clear(); // before init: harmless
    QVERIFY(controller->init());
    controller->clear();
    QVERIFY(!static_cast<Controller *>(controller.get())->initialised);
}

QTEST_APPLESS_MAIN(TestStopSubject)
#include "tst_stopsubject.moc"
