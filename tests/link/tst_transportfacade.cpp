/*
 * Drives TransportSystemFacade with an in-process EchoTransport and with requesters that live in
 * their own threads. init starts the facade and registers one "NP" transport, which then lives in
 * the facade's worker thread. cleanup stops the facade, and after that the transport must be gone.
 * A request travels from a RequestSender through the facade to the transport of the message's
 * type. Its answer comes back to the waiting sender in that sender's thread, to the trap handler
 * when the id is 0, or to the error handler when the answer is an ErrorMessage. State owned by the
 * worker thread is read through blocking queued calls into that thread.
 */
#include <atomic>

#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "foundation/logsystem.h"
#include "link/transport_facade/errormessage.h"
#include "link/transport_facade/exchangemessage.h"
#include "link/transport_facade/transportsystemfacade.h"

using namespace qel_core::transport_facade;

namespace {

// Parameter codes that EchoTransport branches on. A clear is never answered, and expectsAnswer
// marks it so that no pending record is kept. errorCode is answered with an ErrorMessage, and
// holdCode is kept until releaseHeld. Any other code is echoed back at once.
constexpr int clearCode = 100;
constexpr int errorCode = 55;
constexpr int holdCode = 77;

// The code goes into the parameters, where EchoTransport reads it back with toInt(). The type
// picks the registered transport; the default "NP" matches the fixture's transport, and any other
// type reaches none.
TransportMessageSharedPointer makeRequest(int code, const QString &type = QStringLiteral("NP"))
{
    auto *message = new ExchangeMessage;
    message->setTransportType(type);
    message->setParameters(code);
    message->setData(QByteArray("request"));
    return TransportMessageSharedPointer(message);
}

} // namespace

// A transport peer for the facade: answers at once by sending the request back, answers an
// error code with an ErrorMessage, holds "hold" requests until told, and never answers a clear.
class EchoTransport : public Transport
{
    Q_OBJECT
public:
    // The default type matches the one the fixture registers and that the facade's handler lookups
    // use.
    explicit EchoTransport(const QString &type = QStringLiteral("NP"))
        : m_type(type)
    {
    }

    QString transportType() const override { return m_type; }
    void dropMonitoringFilters() override { calls << QStringLiteral("drop"); }
    void addMonitoringFilters(const QStringList &filters, const QString &portName) override
    {
        calls << QStringLiteral("add ") + filters.join(QLatin1Char(',')) + QLatin1Char('@') + portName;
    }
    void removeMonitoringFilters(const QStringList &filters, const QString &portName) override
    {
        calls << QStringLiteral("remove ") + filters.join(QLatin1Char(',')) + QLatin1Char('@') + portName;
    }
    // Returns false only for an exchange message whose parameters equal clearCode, so the facade
    // keeps no pending record for a clear. clearRequestLeavesNoRecord counts one record after
    // sending a clear and a hold.
    bool expectsAnswer(const TransportMessageSharedPointer &message) const override
    {
        return !(message->type() == ExchangeMessageType
                 && message.staticCast<ExchangeMessage>()->parameters().toInt() == clearCode);
    }

    // Runs in the transport's thread; lists are read by the test after a wait.
    QStringList calls;
    // Ids in the order the transport received them, cleared and held requests included, because
    // processMessageTemplate records them before it branches.
    QList<TransportMessageId> seen;
    // Thread that ran the last processMessageTemplate; deliveryInSendersThread compares it with
    // the facade's worker thread.
    QThread *handledIn = nullptr;
    // Requests kept with their original ids, so that releaseHeld can answer them under those ids
    // later.
    QList<QPair<TransportMessageSharedPointer, TransportMessageId>> held;

public slots:
    // The thread and the id are recorded before any branch, so every request, even one never
    // answered, shows up in seen. An error answer is sent under the request's id, so the facade
    // can match it to the pending record before routing it to the error handler.
    void processMessageTemplate(qel_core::transport_facade::TransportMessageSharedPointer message,
                                qel_core::transport_facade::TransportMessageId id) override
    {
        handledIn = QThread::currentThread();
        seen << id;
        const int code = message.staticCast<ExchangeMessage>()->parameters().toInt();
        if (code == clearCode)
            return;
        if (code == holdCode) {
            held << qMakePair(message, id);
            return;
        }
        if (code == errorCode) {
            auto *error = new ErrorMessage;
            error->setCode(errorCode);
            error->setTransportType(m_type);
            emit sendResponse(TransportMessageSharedPointer(error), id);
            return;
        }
        emit sendResponse(message, id);
    }
    // Answers every held request under its stored id, in arrival order, and then empties the list.
    // The test queues the call into the transport's thread, where held is written.
    void releaseHeld()
    {
        for (const auto &entry : qAsConst(held))
            emit sendResponse(entry.first, entry.second);
        held.clear();
    }
    // Sends under id 0, which nextTransportMessageId never hands out because ids start at 1. The
    // facade therefore treats the message as unsolicited and passes it to the trap or error
    // handler.
    void sendUnsolicited(qel_core::transport_facade::TransportMessageSharedPointer message)
    {
        emit sendResponse(message, 0);
    }

private:
    QString m_type;
};

// A requester that handles its answers in its own thread, as every sender of the system does.
class AnswerCollector : public RequestSender
{
    Q_OBJECT
public:
    // The queued connection to this object makes onAnswer run in the collector's own thread, even
    // when the facade emits from its worker thread. answeredIn checks exactly that.
    AnswerCollector()
    {
        connect(this, &RequestSender::receiveResponseSignal, this, &AnswerCollector::onAnswer,
                Qt::QueuedConnection);
    }

    // answered and submitted are written only in the collector's thread. The test reads them after
    // that thread has quit, or on the collector's own thread.
    QList<TransportMessageId> answered;
    QList<TransportMessageId> submitted;
    QSet<QThread *> answeredIn;
    // Atomic so that the test thread can poll the count while the collector's thread is still
    // adding answers.
    QAtomicInt answerCount;

public slots:
    void onAnswer(qel_core::transport_facade::TransportMessageSharedPointer message,
                  qel_core::transport_facade::TransportMessageId id)
    {
        Q_UNUSED(message)
        answered << id;
        answeredIn << QThread::currentThread();
        answerCount.ref();
    }
    // Called through invokeMethod so that each sendRequest runs in the collector's thread. The
    // facade arrives as a QObject pointer for Q_ARG and is cast back; a failed cast gives null,
    // which sendRequest answers with -1. Ids are stored in sending order, so
    // deliveryInSendersThread can compare answer order with submission order.
    void submitMany(QObject *facadeObject, int count)
    {
        QPointer<TransportSystemFacade> facade(qobject_cast<TransportSystemFacade *>(facadeObject));
        for (int i = 0; i < count; ++i)
            submitted << sendRequest(facade, makeRequest(0));
    }
};

// Subscriber of a handler's signal, living in the test's thread.
class Subscriber : public QObject
{
    Q_OBJECT
public:
    // Parallel lists in delivery order: the id of each message and its type(), which is 1 for
    // exchange and 3 for error messages.
    QList<TransportMessageId> ids;
    QList<int> kinds;
public slots:
    void take(qel_core::transport_facade::TransportMessageSharedPointer message,
              qel_core::transport_facade::TransportMessageId id)
    {
        ids << id;
        kinds << message->type();
    }
};

// QtTest runs init and cleanup around each test slot, so each test gets a freshly started facade
// with a single "NP" transport.
class TestTransportFacade : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void constructedState();
    void deliveryInSendersThread();
    void twoThreadsEachGetTheirOwnAnswers();
    void answerToDeadSenderDropped();
    void answersWhileSendersEnd();
    void trapRouting();
    void errorRouting();
    void unknownAnswerDropped();
    void clearRequestLeavesNoRecord();
    void requestBeforeStartIsLost();
    void unregisteredTypeIsRecordedNotSent();
    void secondRegistrationIgnored();
    void removeTransportTwice();
    void monitoring();
    void stopKeepsPendingRecords();
    void sendRequestWithNulls();

private:
    int pendingCount();
    int heldCount();
    QList<TransportMessageId> seenIds();
    TransportSystemFacade *facade = nullptr;
    QPointer<EchoTransport> transport;
};

// start comes first; the transport registered after it lives in the running worker thread, as
// constructedState checks.
void TestTransportFacade::init()
{
    facade = new TransportSystemFacade;
    transport = new EchoTransport;
    QVERIFY(facade->start());
    facade->registerTransport(transport.data());
}

void TestTransportFacade::cleanup()
{
    // stop comes before delete. stopKeepsPendingRecords shows that stop ends the worker thread and
    // removes the transports, and the final null check relies on that.
    facade->stop();
    delete facade;
    facade = nullptr;
    QVERIFY(transport.isNull()); // deleted with the stopped facade's thread
}

// The blocking queued call runs pendingRequestCount in the facade's worker thread and waits for
// the value. count stays -1 if the invocation fails, which no comparison here expects. After stop,
// the count is read directly instead.
int TestTransportFacade::pendingCount()
{
    int count = -1;
    QMetaObject::invokeMethod(facade, "pendingRequestCount", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(int, count));
    return count;
}

// The lambda runs in the transport's thread, where held is written, and the test thread waits for
// it, so the size is read without a race.
int TestTransportFacade::heldCount()
{
    int count = -1;
    QMetaObject::invokeMethod(transport, [&] { count = transport->held.size(); },
                              Qt::BlockingQueuedConnection);
    return count;
}

QList<TransportMessageId> TestTransportFacade::seenIds()
{
    QList<TransportMessageId> ids;
    QMetaObject::invokeMethod(transport, [&] { ids = transport->seen; }, Qt::BlockingQueuedConnection);
    return ids;
}

// The facade and its transport both live in the worker thread named "thread_TSF". The facade's
// handlers for "NP" are the transport's own trap and error handlers, and they are two different
// objects. A type with no registered transport yields null handlers.
void TestTransportFacade::constructedState()
{
    QCOMPARE(facade->workerThread()->objectName(), QStringLiteral("thread_TSF"));
    QVERIFY(facade->workerThread()->isRunning());
    QCOMPARE(facade->thread(), facade->workerThread());
    QCOMPARE(transport->thread(), facade->workerThread());
    QCOMPARE(facade->trapHandler(QStringLiteral("NP")), transport->trapHandler());
    QCOMPARE(facade->errorHandler(QStringLiteral("NP")), transport->errorHandler());
    QVERIFY(facade->trapHandler(QStringLiteral("NP")) != facade->errorHandler(QStringLiteral("NP")));
    QVERIFY(facade->trapHandler(QStringLiteral("USB")).isNull());
    QVERIFY(facade->errorHandler(QStringLiteral("USB")).isNull());
    QCOMPARE(pendingCount(), 0);
}

// The blocking invoke returns only after all three sendRequest calls have run in senderThread. The
// thread is quit and joined before its lists are compared, so no further write can race with the
// reads. Answers must arrive in submission order and all in senderThread, while the transport must
// have worked in the facade's thread.
void TestTransportFacade::deliveryInSendersThread()
{
    QThread senderThread;
    senderThread.start();
    AnswerCollector collector;
    collector.moveToThread(&senderThread);

    QMetaObject::invokeMethod(&collector, "submitMany", Qt::BlockingQueuedConnection,
                              Q_ARG(QObject *, facade), Q_ARG(int, 3));
    QTRY_COMPARE_WITH_TIMEOUT(collector.answerCount.loadAcquire(), 3, 10000);
    senderThread.quit();
    senderThread.wait();

    QCOMPARE(collector.answered, collector.submitted);
    QCOMPARE(collector.answeredIn, QSet<QThread *>{&senderThread});
    QCOMPARE(transport->handledIn, facade->workerThread());
    QCOMPARE(pendingCount(), 0);
}

// Two senders submit 200 requests each at the same time from their own threads. Their ids must be
// unique and disjoint, and each sender must get back exactly its own answers, each handled in its
// own thread.
void TestTransportFacade::twoThreadsEachGetTheirOwnAnswers()
{
    constexpr int perSender = 200;
    QThread threadA;
    QThread threadB;
    threadA.start();
    threadB.start();
    AnswerCollector a;
    AnswerCollector b;
    a.moveToThread(&threadA);
    b.moveToThread(&threadB);
    QMetaObject::invokeMethod(&a, "submitMany", Qt::QueuedConnection, Q_ARG(QObject *, facade),
                              Q_ARG(int, perSender));
    QMetaObject::invokeMethod(&b, "submitMany", Qt::QueuedConnection, Q_ARG(QObject *, facade),
                              Q_ARG(int, perSender));
    QTRY_COMPARE_WITH_TIMEOUT(a.answerCount.loadAcquire(), perSender, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(b.answerCount.loadAcquire(), perSender, 20000);
    threadA.quit();
    threadB.quit();
    threadA.wait();
    threadB.wait();

    // A set size of 200 shows that no id repeated within one sender; the intersects check covers
    // ids across the two senders.
    QSet<TransportMessageId> idsA(a.submitted.begin(), a.submitted.end());
    QSet<TransportMessageId> idsB(b.submitted.begin(), b.submitted.end());
    QCOMPARE(idsA.size(), perSender);
    QCOMPARE(idsB.size(), perSender);
    QVERIFY(!idsA.intersects(idsB));
    QCOMPARE(QSet<TransportMessageId>(a.answered.begin(), a.answered.end()), idsA);
    QCOMPARE(QSet<TransportMessageId>(b.answered.begin(), b.answered.end()), idsB);
    QCOMPARE(a.answeredIn, QSet<QThread *>{&threadA});
    QCOMPARE(b.answeredIn, QSet<QThread *>{&threadB});
}

// A held request keeps its pending record until its sender is deleted. When the transport then
// answers, the record is removed and the answer goes neither to anyone nor to the trap handler.
// processEvents delivers anything already queued for trapSubscriber before the check that it got
// nothing.
void TestTransportFacade::answerToDeadSenderDropped()
{
    Subscriber trapSubscriber;
    connect(facade->trapHandler(QStringLiteral("NP")), &RequestSender::receiveResponseSignal,
            &trapSubscriber, &Subscriber::take, Qt::QueuedConnection);
    auto *collector = new AnswerCollector;
    QPointer<AnswerCollector> watch(collector);
    const TransportMessageId id = collector->sendRequest(facade, makeRequest(holdCode));
    QVERIFY(id > 0);
    // Polled because sendRequest returns before the worker thread has recorded the request and the
    // transport has held it.
    QTRY_COMPARE_WITH_TIMEOUT(pendingCount(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(heldCount(), 1, 10000);

    delete collector;
    QVERIFY(watch.isNull());
    QMetaObject::invokeMethod(transport, "releaseHeld", Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(pendingCount(), 0, 10000);
    QCoreApplication::processEvents();
    QVERIFY(trapSubscriber.ids.isEmpty());
}

// A sender that ends in its own thread while the facade is delivering an answer to it stays
// whole until the delivery is over.
void TestTransportFacade::answersWhileSendersEnd()
{
    // The direct connection runs the lambda in the thread that emits the answer, while the
    // sender's thread deletes the sender as soon as the semaphore is released. wholeThroughout is
    // set only after 300 ms, so it is true only if the sender still existed that long after
    // delivery began.
    QSemaphore delivering;
    // Starts false, so the check also fails if no answer is ever delivered.
    std::atomic<bool> wholeThroughout {false};
    QThread *senderThread = QThread::create([&] {
        auto *sender = new AnswerCollector;
        const QPointer<AnswerCollector> watch(sender);
        connect(sender, &RequestSender::receiveResponseSignal, sender,
                [&] {
                    delivering.release();
                    // The sender's thread deletes it meanwhile.
                    QThread::msleep(300);
                    wholeThroughout = !watch.isNull();
                },
                Qt::DirectConnection);
        sender->sendRequest(facade, makeRequest(0));
        delivering.acquire();
        delete sender;
    });
    senderThread->start();
    // QTRY keeps the test thread's events running while waiting; wait() then makes sure the thread
    // has fully ended before it is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(senderThread->isFinished(), 10000);
    senderThread->wait();
    delete senderThread;
    QVERIFY(wholeThroughout.load());
    QCOMPARE(pendingCount(), 0);
}

// An unsolicited exchange message (id 0) must reach the trap handler with kind 1. An unsolicited
// error must reach the error handler, and the trap subscriber must still hold a single entry
// afterwards.
void TestTransportFacade::trapRouting()
{
    Subscriber trapSubscriber;
    Subscriber errorSubscriber;
    connect(facade->trapHandler(QStringLiteral("NP")), &RequestSender::receiveResponseSignal,
            &trapSubscriber, &Subscriber::take, Qt::QueuedConnection);
    connect(facade->errorHandler(QStringLiteral("NP")), &RequestSender::receiveResponseSignal,
            &errorSubscriber, &Subscriber::take, Qt::QueuedConnection);

    auto *frame = new ExchangeMessage;
    frame->setTransportType(QStringLiteral("NP"));
    frame->setData(QByteArray("unsolicited"));
    QMetaObject::invokeMethod(transport, "sendUnsolicited", Qt::QueuedConnection,
                              Q_ARG(qel_core::transport_facade::TransportMessageSharedPointer,
                                    TransportMessageSharedPointer(frame)));
    QTRY_COMPARE_WITH_TIMEOUT(trapSubscriber.ids, QList<TransportMessageId>{0}, 10000);
    QCOMPARE(trapSubscriber.kinds, QList<int>{1});

    // An unsolicited error goes to the error handler.
    auto *error = new ErrorMessage;
    error->setTransportType(QStringLiteral("NP"));
    error->setCode(6);
    QMetaObject::invokeMethod(transport, "sendUnsolicited", Qt::QueuedConnection,
                              Q_ARG(qel_core::transport_facade::TransportMessageSharedPointer,
                                    TransportMessageSharedPointer(error)));
    QTRY_COMPARE_WITH_TIMEOUT(errorSubscriber.ids, QList<TransportMessageId>{0}, 10000);
    QCOMPARE(trapSubscriber.ids.size(), 1);
}

// An ErrorMessage answering a pending request goes to the error handler under that request's id.
// The record is removed, and neither the requesting collector nor the trap handler receives
// anything.
void TestTransportFacade::errorRouting()
{
    Subscriber errorSubscriber;
    Subscriber trapSubscriber;
    connect(facade->errorHandler(QStringLiteral("NP")), &RequestSender::receiveResponseSignal,
            &errorSubscriber, &Subscriber::take, Qt::QueuedConnection);
    connect(facade->trapHandler(QStringLiteral("NP")), &RequestSender::receiveResponseSignal,
            &trapSubscriber, &Subscriber::take, Qt::QueuedConnection);
    AnswerCollector collector;
    const TransportMessageId id = collector.sendRequest(facade, makeRequest(errorCode));
    QTRY_COMPARE_WITH_TIMEOUT(errorSubscriber.ids, QList<TransportMessageId>{id}, 10000);
    QCOMPARE(errorSubscriber.kinds, QList<int>{3});
    QCOMPARE(pendingCount(), 0);
    QCoreApplication::processEvents();
    QVERIFY(collector.answered.isEmpty());
    QVERIFY(trapSubscriber.ids.isEmpty());
}

// The facade's own answer signal is emitted from the test thread. An answer of type "USB" under an
// id no one waits for is dropped. An "NP" answer under id 0 is passed to the trap handler, so the
// trap handler holding exactly {0} shows the first answer produced nothing.
void TestTransportFacade::unknownAnswerDropped()
{
    Subscriber trapSubscriber;
    connect(facade->trapHandler(QStringLiteral("NP")), &RequestSender::receiveResponseSignal,
            &trapSubscriber, &Subscriber::take, Qt::QueuedConnection);
    // An answer of a type without handlers, under an id nobody waits for.
    emit facade->responseRecieved(makeRequest(0, QStringLiteral("USB")), 999999);
    emit facade->responseRecieved(makeRequest(0), 0);
    QTRY_COMPARE_WITH_TIMEOUT(trapSubscriber.ids, QList<TransportMessageId>{0}, 10000);
    QCOMPARE(pendingCount(), 0);
}

// Both requests reach the transport in sending order, but only the held one leaves a pending
// record. Once released, it is answered, and the record count falls to zero.
void TestTransportFacade::clearRequestLeavesNoRecord()
{
    AnswerCollector collector;
    const TransportMessageId clearId = collector.sendRequest(facade, makeRequest(clearCode));
    const TransportMessageId heldId = collector.sendRequest(facade, makeRequest(holdCode));
    QTRY_COMPARE_WITH_TIMEOUT(seenIds(), (QList<TransportMessageId>{clearId, heldId}), 10000);
    // The clear reached the transport but left no record; the held request is recorded.
    QCOMPARE(pendingCount(), 1);
    QMetaObject::invokeMethod(transport, "releaseHeld", Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(collector.answered, QList<TransportMessageId>{heldId}, 10000);
    QCOMPARE(pendingCount(), 0);
}

// A facade that was never started still lets sendRequest hand out an id, but nothing is recorded
// or answered. qWait gives a late delivery 50 ms to show up.
void TestTransportFacade::requestBeforeStartIsLost()
{
    TransportSystemFacade unstarted;
    AnswerCollector collector;
    const TransportMessageId id = collector.sendRequest(&unstarted, makeRequest(0));
    QVERIFY(id > 0);
    QTest::qWait(50);
    QVERIFY(collector.answered.isEmpty());
    QCOMPARE(unstarted.pendingRequestCount(), 0); // its thread never ran, nothing was recorded
}

// A request whose type has no transport, and one with no type at all, are each recorded as pending
// (the count goes 1, then 2) and never answered.
void TestTransportFacade::unregisteredTypeIsRecordedNotSent()
{
    AnswerCollector collector;
    collector.sendRequest(facade, makeRequest(0, QStringLiteral("USB")));
    QTRY_COMPARE_WITH_TIMEOUT(pendingCount(), 1, 10000);
    AnswerCollector untyped;
    auto *message = new ExchangeMessage; // no transport type set: reaches no transport
    untyped.sendRequest(facade, TransportMessageSharedPointer(message));
    QTRY_COMPARE_WITH_TIMEOUT(pendingCount(), 2, 10000);
    QCoreApplication::processEvents();
    QVERIFY(collector.answered.isEmpty());
    QVERIFY(untyped.answered.isEmpty());
}

// A second "NP" transport is moved into the worker thread but otherwise ignored. The handlers stay
// those of the first transport, requests reach only the first, and the second sees none. The test
// then deletes it through a deleteLater queued in its own thread.
void TestTransportFacade::secondRegistrationIgnored()
{
    auto *second = new EchoTransport;
    QPointer<EchoTransport> watch(second);
    facade->registerTransport(second);
    QCOMPARE(second->thread(), facade->workerThread());
    QCOMPARE(facade->trapHandler(QStringLiteral("NP")), transport->trapHandler());

    AnswerCollector collector;
    const TransportMessageId id = collector.sendRequest(facade, makeRequest(0));
    QTRY_COMPARE_WITH_TIMEOUT(collector.answered, QList<TransportMessageId>{id}, 10000);
    int secondSeen = -1;
    QMetaObject::invokeMethod(second, [&] { secondSeen = second->seen.size(); },
                              Qt::BlockingQueuedConnection);
    QCOMPARE(secondSeen, 0);
    QMetaObject::invokeMethod(second, "deleteLater", Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 10000);
}

// removeTransport reports true only for a type that is registered, so a second removal and an
// unknown type both give false. The removed transport is not deleted, so the test deletes it
// itself before cleanup checks it is gone.
void TestTransportFacade::removeTransportTwice()
{
    QVERIFY(facade->removeTransport(QStringLiteral("NP")));
    QVERIFY(!facade->removeTransport(QStringLiteral("NP")));
    QVERIFY(facade->trapHandler(QStringLiteral("NP")).isNull());
    QVERIFY(!facade->removeTransport(QStringLiteral("ETHERNET")));
    QMetaObject::invokeMethod(transport, "deleteLater", Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(transport.isNull(), 10000);
}

// Filter changes go to the transport only under some conditions. While monitoring is off, an add
// is not passed on but a remove is. When switched on, an add is passed with its port name.
// Switching off sends a drop, and a later add is not passed on. A call with one argument leaves
// the port name empty, hence "remove 6@".
void TestTransportFacade::monitoring()
{
    auto calls = [this] {
        QStringList list;
        QMetaObject::invokeMethod(transport, [&] { list = transport->calls; },
                                  Qt::BlockingQueuedConnection);
        return list;
    };
    QMetaObject::invokeMethod(facade, "addMonitoringFilters", Qt::BlockingQueuedConnection,
                              Q_ARG(QStringList, QStringList{"5"}));
    QMetaObject::invokeMethod(facade, "removeMonitoringFilters", Qt::BlockingQueuedConnection,
                              Q_ARG(QStringList, QStringList{"6"}));
    QCOMPARE(calls(), QStringList{"remove 6@"});

    QMetaObject::invokeMethod(facade, "activateMonitoring", Qt::BlockingQueuedConnection,
                              Q_ARG(bool, true));
    QMetaObject::invokeMethod(facade, "addMonitoringFilters", Qt::BlockingQueuedConnection,
                              Q_ARG(QStringList, (QStringList{"5", "7"})),
                              Q_ARG(QString, QStringLiteral("COM\\ttyS2")));
    QMetaObject::invokeMethod(facade, "activateMonitoring", Qt::BlockingQueuedConnection,
                              Q_ARG(bool, false));
    QMetaObject::invokeMethod(facade, "addMonitoringFilters", Qt::BlockingQueuedConnection,
                              Q_ARG(QStringList, QStringList{"9"}));
    QCOMPARE(calls(), (QStringList{"remove 6@", "add 5,7@COM\\ttyS2", "drop"}));

    // Traffic records of a transport are relayed by the facade.
    QSignalSpy traffic(facade, &TransportSystemFacade::traffic);
    QMetaObject::invokeMethod(transport, [this] {
        emit transport->traffic(12, true, QStringLiteral("5"), QString(), QByteArray("\x30"),
                                QStringLiteral("COM\\ttyS2"));
    }, Qt::BlockingQueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(traffic.count(), 1, 10000);
    QCOMPARE(traffic.at(0).at(0).toLongLong(), 12);
    QCOMPARE(traffic.at(0).at(2).toString(), QStringLiteral("5"));
}

// Two records, one held and one of an unregistered type, survive stop. Stop ends the worker
// thread, deletes the transport and drops the handlers.
void TestTransportFacade::stopKeepsPendingRecords()
{
    AnswerCollector collector;
    collector.sendRequest(facade, makeRequest(holdCode));
    collector.sendRequest(facade, makeRequest(0, QStringLiteral("USB")));
    QTRY_COMPARE_WITH_TIMEOUT(pendingCount(), 2, 10000);
    QVERIFY(facade->stop());
    QVERIFY(facade->workerThread()->wait(10000));
    QVERIFY(transport.isNull());
    QVERIFY(facade->trapHandler(QStringLiteral("NP")).isNull());
    QCOMPARE(facade->pendingRequestCount(), 2); // its thread has ended, so a direct read is safe
}

// Each null is checked and logged on its own, facade first, and any null makes sendRequest return
// -1 without recording anything. Passing both nulls therefore logs both lines, which makes four
// lines in all.
void TestTransportFacade::sendRequestWithNulls()
{
    QStringList lines;
    connect(LogSystem::instance(), &LogSystem::acceptedMessage, this,
            [&](const Message &message) { lines << message.who() + QLatin1Char('|') + message.what(); });
    AnswerCollector collector;
    QCOMPARE(collector.sendRequest(nullptr, makeRequest(0)), TransportMessageId(-1));
    QCOMPARE(collector.sendRequest(facade, TransportMessageSharedPointer()), TransportMessageId(-1));
    QCOMPARE(collector.sendRequest(nullptr, TransportMessageSharedPointer()), TransportMessageId(-1));
    QCOMPARE(lines, (QStringList{"RequestSender::sendRequest|SOS facade is null",
                                 "RequestSender::sendRequest|SOS message is null",
                                 "RequestSender::sendRequest|SOS facade is null",
                                 "RequestSender::sendRequest|SOS message is null"}));
    QCOMPARE(pendingCount(), 0);
}

// Provides a QCoreApplication with an event loop, which the queued deliveries and QTRY polling
// need.
QTEST_GUILESS_MAIN(TestTransportFacade)
#include "tst_transportfacade.moc"
