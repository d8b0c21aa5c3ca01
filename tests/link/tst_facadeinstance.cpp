/*
 * Tests the process-wide TransportSystemFacade singleton. Four threads calling instance() at once
 * must all get the one object the test thread then sees, and that object owns a worker thread
 * named "thread_TSF". Once started, the facade must route a request through a registered transport
 * and back to its sender. releaseInstance() must destroy the facade, its worker thread and the
 * registered transport, after which instance() builds a new facade that is not started. Two
 * releases in a row must leave instance() working. MirrorTransport echoes each request, and
 * Requester records the ids of the answers it gets.
 */
#include <QtTest>

#include "link/transport_facade/exchangemessage.h"
#include "link/transport_facade/transportsystemfacade.h"

using namespace qel_core::transport_facade;

// A transport that answers every request by sending it back.
class MirrorTransport : public Transport
{
    Q_OBJECT
public:
    QString transportType() const override { return QStringLiteral("NP"); }
    void dropMonitoringFilters() override {}
    void addMonitoringFilters(const QStringList &, const QString &) override {}
    void removeMonitoringFilters(const QStringList &, const QString &) override {}
public slots:
    // The message goes back unchanged under the id it arrived with, so the sender can match the
    // answer to the id sendRequest returned.
    void processMessageTemplate(qel_core::transport_facade::TransportMessageSharedPointer message,
                                qel_core::transport_facade::TransportMessageId id) override
    {
        emit sendResponse(message, id);
    }
};

class Requester : public RequestSender
{
    Q_OBJECT
public:
    Requester()
    {
        // Queued, so onAnswer runs in the test thread's event loop; the answered list only fills
        // while QTRY_COMPARE is waiting and processing events.
        connect(this, &RequestSender::receiveResponseSignal, this, &Requester::onAnswer,
                Qt::QueuedConnection);
    }
    QList<TransportMessageId> answered;
public slots:
    void onAnswer(qel_core::transport_facade::TransportMessageSharedPointer,
                  qel_core::transport_facade::TransportMessageId id)
    {
        answered << id;
    }
};

// The process-wide facade: one instance until released, then a fresh one.
class TestFacadeInstance : public QObject
{
    Q_OBJECT
private slots:
    void sameInstanceFromEveryThread();
    void startRegisterAnswerRelease();
    void releaseWithoutInstance();
};

void TestFacadeInstance::sameInstanceFromEveryThread()
{
    // Each thread writes only its own slot, and every thread is waited for before the array is
    // read, so the writes are complete before the comparison.
    TransportSystemFacade *fromThreads[4] = {};
    QList<QThread *> threads;
    for (int i = 0; i < 4; ++i)
        threads << QThread::create([&fromThreads, i] { fromThreads[i] = TransportSystemFacade::instance(); });
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(10000));
        delete thread;
    }
    TransportSystemFacade *facade = TransportSystemFacade::instance();
    for (TransportSystemFacade *seen : fromThreads)
        QCOMPARE(seen, facade);
    QCOMPARE(facade->workerThread()->objectName(), QStringLiteral("thread_TSF"));
}

void TestFacadeInstance::startRegisterAnswerRelease()
{
    QPointer<TransportSystemFacade> facade = TransportSystemFacade::instance();
    QVERIFY(facade->start());
    QPointer<MirrorTransport> transport = new MirrorTransport;
    facade->registerTransport(transport.data());
    QPointer<QThread> worker = facade->workerThread();
    QVERIFY(worker->isRunning());

    Requester requester;
    auto *message = new ExchangeMessage;
    message->setTransportType(QStringLiteral("NP"));
    // The message carries the type MirrorTransport reports, so the echo is expected to come from
    // the mirror registered above.
    const TransportMessageId id = requester.sendRequest(facade, TransportMessageSharedPointer(message));
    QTRY_COMPARE_WITH_TIMEOUT(requester.answered, QList<TransportMessageId>{id}, 10000);

    // Guarded pointers turn null on deletion, so the three checks below prove the release deleted
    // the facade, its worker thread and the registered transport; raw pointers would dangle here.
    TransportSystemFacade::releaseInstance();
    QVERIFY(facade.isNull());
    QVERIFY(worker.isNull());
    QVERIFY(transport.isNull());

    TransportSystemFacade *fresh = TransportSystemFacade::instance();
    QVERIFY(fresh);
    // A new facade's worker thread does not run and it has no NP trap handler until it is started
    // and configured again.
    QVERIFY(!fresh->workerThread()->isRunning());
    QVERIFY(fresh->trapHandler(QStringLiteral("NP")).isNull());
    // Released again so no instance is left over for the next test function.
    TransportSystemFacade::releaseInstance();
}

void TestFacadeInstance::releaseWithoutInstance()
{
    TransportSystemFacade::releaseInstance();
    TransportSystemFacade::releaseInstance();
    QVERIFY(TransportSystemFacade::instance());
    TransportSystemFacade::releaseInstance();
}

QTEST_GUILESS_MAIN(TestFacadeInstance)
#include "tst_facadeinstance.moc"
