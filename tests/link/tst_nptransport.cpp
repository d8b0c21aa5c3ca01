// The NP transport over fake port units (each in its own thread), through a facade with a
// sender in its own thread, and in transit mode with a real TCP client on the IP2COM server.
#include <QSemaphore>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include "link/np/nptransport.h"
#include "link/ports/serialportenumerator.h"
#include "link/transport_facade/errormessage.h"
#include "link/transport_facade/exchangemessage.h"
#include "link/transport_facade/requestsender.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "support/fakeportfactory.h"
#include "support/nprequest.h"
#include "threadhold.h"

using namespace qel_core::transport_facade;

namespace {

// The prefix of this name is the key under which Fixture registers the fake factory. Tests use
// "FAKE\\9" for a port that is never opened.
const QString fakePort = QStringLiteral("FAKE\\1");

// One response caught from Transport::sendResponse, kept with the id it was sent under.
struct Answer
{
    TransportMessageSharedPointer message;
    TransportMessageId id = 0;
    // Reads the command field of the NpControlInfo in the parameters. It returns -1000 when the
    // message is not an ExchangeMessage (an ErrorMessage or a null pointer), and no row of
    // controlCodes expects that value as a real result.
    int command() const
    {
        auto exchange = message.dynamicCast<ExchangeMessage>();
        return exchange ? exchange->parameters().value<NpControlInfo>().command : -1000;
    }
    // A message that is not an exchange gives a default NpPacket, which is what controlCodes
    // compares against for its -1 rows.
    NpPacket packet() const
    {
        auto exchange = message.dynamicCast<ExchangeMessage>();
        return exchange ? exchange->data().value<NpPacket>() : NpPacket();
    }
};

// Builds an exchange request whose packet goes to the given network address on port address 3,
// with a default payload of the single byte 0x10. The control info carries the command, port name,
// destination, timeout, number of tries and delay.
TransportMessageSharedPointer makeMessage(int command, const QString &port, quint8 destination = 5,
    const QByteArray &payload = QByteArray::fromHex("10"), int timeout = 5000, int tries = 3, int delay = 0)
{
    NpPacket packet;
    packet.setDestinationNetworkAddress(destination);
    packet.setDestinationPortAddress(3);
    packet.setPayload(payload);
    return nprequest::exchange(nprequest::controlInfo(command, port, destination, timeout, tries, delay), packet);
}

// The station's answer to a written request: same first payload byte, from the destination.
QByteArray echoAnswer(const QByteArray &written)
{
    // A frame that fails its CRC check gets no answer, so the fake unit stays silent for it.
    NpPacket request;
    request.fromByteArray(written);
    if (!request.validateCrc())
        return {};
    NpPacket answer;
    // Source and destination network and port addresses are swapped, and 0x55 is appended to the
    // payload. A request with payload 10 is answered with payload 10 55.
    answer.setDestinationNetworkAddress(quint8(request.sourceNetworkAddress()));
    answer.setSourceNetworkAddress(quint8(request.destinationNetworkAddress()));
    answer.setDestinationPortAddress(uint(request.sourcePortAddress()));
    answer.setSourcePortAddress(uint(request.destinationPortAddress()));
    answer.setPayload(request.payload() + QByteArray::fromHex("55"));
    return answer.toByteArray();
}

class Fixture
{
public:
    // withServer is passed straight to NpTransport; transitModeWithTcpClient passes 1. The IP2COM
    // server port is set to 0, and that test waits for ip2ComServerListenPort() to become nonzero.
    explicit Fixture(int withServer = 0)
        : owner(new NpTransport(withServer))
        , transport(*owner)
    {
        registry.addFactory(QStringLiteral("FAKE"), &factory);
        transport.setPortEnumerator(&registry);
        transport.setIp2ComServerPort(0);
        // Every response lands in answers. Queued responses are only appended while a test spins
        // the event loop, which is why tests use QTRY_* or qWait before reading answers.
        QObject::connect(&transport, &Transport::sendResponse, &transport,
            [this](TransportMessageSharedPointer m, TransportMessageId id) {
                answers.append({m, id});
            });
        // The enumerator and the response connection are in place before the transport starts.
        transport.startTransport();
    }

    ~Fixture()
    {
        // The transport releases its units; let them go before the registry and factory do.
        owner.reset();
        // The event loop is spun for up to 5 s until every unit the factory made has been
        // destroyed. The result is ignored, so a slow teardown does not fail the test. Registry
        // and factory are declared before owner, so they outlive this body.
        const bool released = QTest::qWaitFor(
            [this] {
                for (const QPointer<FakePortUnit> &unit : factory.units())
                    if (!unit.isNull())
                        return false;
                return true;
            },
            5000);
        Q_UNUSED(released)
    }

    TransportMessageId send(const TransportMessageSharedPointer &message)
    {
        // Each call draws a fresh id, so answers from different sends never share an id.
        const TransportMessageId id = nextTransportMessageId();
        ids.append(id);
        // processMessageTemplate is invoked by name with a direct connection, so it runs in the
        // test's thread before send returns. Any answer may be emitted during the call or later.
        QMetaObject::invokeMethod(&transport, "processMessageTemplate", Qt::DirectConnection,
            Q_ARG(qel_core::transport_facade::TransportMessageSharedPointer, message),
            Q_ARG(qel_core::transport_facade::TransportMessageId, id));
        return id;
    }

    // Returns once the transceiver of the port has taken in every request sent to it so far: its
    // requests come queued to its own thread, in order, ahead of this call.
    bool taken(const QString &port)
    {
        const QPointer<NpTranceiver> tranceiver = transport.tranceiver(port);
        // A port without a transceiver returns false at once. Otherwise the empty lambda blocks
        // until the transceiver's thread reaches it.
        return tranceiver && QMetaObject::invokeMethod(tranceiver, [] {}, Qt::BlockingQueuedConnection);
    }

    // Id 0 collects responses that belong to no request, such as the error for a null message or
    // unsolicited frames.
    QList<Answer> answersFor(TransportMessageId id) const
    {
        QList<Answer> out;
        for (const Answer &a : answers)
            if (a.id == id)
                out.append(a);
        return out;
    }

    int commandOf(TransportMessageId id) const
    {
        const QList<Answer> a = answersFor(id);
        // Returns the command of a single answer, and -1000 minus the count otherwise. No answer
        // gives -1000 and two answers give -1002, so a request answered twice fails a comparison
        // against a real code.
        return a.size() == 1 ? a.first().command() : -1000 - a.size();
    }

    FakePortFactory factory;
    SerialPortEnumerator registry;
    // owner must be declared before transport: the initializer binds the transport reference to
    // *owner.
    std::unique_ptr<NpTransport> owner;
    NpTransport &transport;
    QList<Answer> answers;
    QList<TransportMessageId> ids;
};

// A request sender living in a thread of its own; records where each answer is handled.
class ThreadedSender : public RequestSender
{
    Q_OBJECT
public:
    ThreadedSender()
    {
        // The queued connection makes onAnswer run in this object's thread, whatever thread emits
        // the signal. allInOwnThread checks that this holds.
        connect(this, &RequestSender::receiveResponseSignal, this, &ThreadedSender::onAnswer,
            Qt::QueuedConnection);
    }

    // Guards the four members below. They are written in the sender's thread and read by the
    // test's thread.
    QMutex mutex;
    QHash<TransportMessageId, int> answerCounts;
    QHash<TransportMessageId, int> results;
    bool allInOwnThread = true;
    QList<TransportMessageId> submitted;

    // Counts distinct answered ids. A duplicate answer raises a value in answerCounts, not this
    // count.
    int answered()
    {
        QMutexLocker locker(&mutex);
        return answerCounts.size();
    }

public slots:
    // Runs in the sender's thread when invoked queued. Destinations cycle through 1..stations and
    // payload bytes through 0x10..0x2F: with 8 stations, i = 9 gives destination 2 and payload
    // 0x19. Every request has a timeout of 2000, 3 tries and no delay.
    void submitMany(QObject *facadeObject, int count, int stations)
    {
        auto *facade = qobject_cast<TransportSystemFacade *>(facadeObject);
        for (int i = 0; i < count; ++i) {
            const auto id = sendRequest(facade,
                makeMessage(
                    0, fakePort, quint8(1 + i % stations), QByteArray(1, char(0x10 + i % 32)), 2000, 3, 0));
            QMutexLocker locker(&mutex);
            submitted.append(id);
        }
    }

    void onAnswer(TransportMessageSharedPointer message, TransportMessageId id)
    {
        QMutexLocker locker(&mutex);
        ++answerCounts[id];
        // staticCast assumes every answer is an ExchangeMessage; the stored value is the command
        // of the last answer for that id.
        results[id] = message.staticCast<ExchangeMessage>()->parameters().value<NpControlInfo>().command;
        if (QThread::currentThread() != thread())
            allInOwnThread = false;
    }
};

} // namespace

class TestNpTransport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void controlCodes_data();
    void controlCodes();
    void secondOpenKeepsTransceiver();
    void releaseTwice();
    void clearOneDestinationAndAll();
    void clearTakesWhatWasSubmittedBefore();
    void checkTimerDrivesTimeouts();
    void portLoss();
    void portLostWhileRequestIsHandedOver();
    void monitoringFilters();
    void waitForEmptyQueue();
    void waitForEmptyQueueCoversFramesHandedOver_data();
    void waitForEmptyQueueCoversFramesHandedOver();
    void facadeAnswersInSenderThreadExactlyOnce();
    void transitModeWithTcpClient();
};

void TestNpTransport::initTestCase()
{
    // The packet, control info and transport message types travel in queued signals, Q_ARG and
    // QVariant values across threads, so they are registered first.
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<NpControlInfo>("NpControlInfo");
    registerTransportMessageMetaTypes();
}

// Each row gives a message kind, command, port, whether "FAKE\\1" is opened first, and the
// expected result code. Row names tie commands 101, 102 and 100 to open, release and clear.
void TestNpTransport::controlCodes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("openFirst");
    QTest::addColumn<int>("expected"); // result code; -1000 for no answer at all

    QTest::newRow("send to a port never opened") << "exchange" << 0 << "FAKE\\9" << false << -4;
    QTest::newRow("open") << "exchange" << 101 << fakePort << false << 104;
    QTest::newRow("open an uncapturable port") << "exchange" << 101 << "NOPE\\1" << false << -4;
    QTest::newRow("open a nameless port") << "exchange" << 101 << "FAKE" << false << -4;
    QTest::newRow("release") << "exchange" << 102 << fakePort << true << 102;
    QTest::newRow("release a port never opened") << "exchange" << 102 << fakePort << false << -4;
    QTest::newRow("unknown request code") << "exchange" << 7 << fakePort << true << -2;
    QTest::newRow("clear gets no answer") << "exchange" << 100 << fakePort << true << -1000;
    QTest::newRow("clear of a port never opened") << "exchange" << 100 << fakePort << false << -1000;
    QTest::newRow("other transport type") << "wrongtype" << 0 << fakePort << true << -1;
    QTest::newRow("no data") << "nodata" << 0 << fakePort << true << -1;
    QTest::newRow("not an NP packet") << "baddata" << 0 << fakePort << true << -1;
    QTest::newRow("an error message") << "error" << 0 << fakePort << true << -1;
    QTest::newRow("no message at all") << "null" << 0 << fakePort << false << 6;
}

void TestNpTransport::controlCodes()
{
    QFETCH(QString, kind);
    QFETCH(int, command);
    QFETCH(QString, port);
    QFETCH(bool, openFirst);
    QFETCH(int, expected);

    Fixture f;
    // The open's own answer must be 104 before the row's message is sent.
    if (openFirst) {
        const auto id = f.send(makeMessage(101, fakePort));
        QCOMPARE(f.commandOf(id), 104);
    }
    TransportMessageSharedPointer message = makeMessage(command, port);
    if (kind == "wrongtype") {
        message->setTransportType(QStringLiteral("XX"));
    } else if (kind == "nodata") {
        message.staticCast<ExchangeMessage>()->setData(QVariant());
    } else if (kind == "baddata") {
        message.staticCast<ExchangeMessage>()->setData(QVariant(QStringLiteral("frame")));
    } else if (kind == "error") {
        auto *error = new ErrorMessage;
        error->setTransportType(QStringLiteral("NP"));
        message = TransportMessageSharedPointer(error);
    } else if (kind == "null") {
        message.reset();
    }
    // Only answers after this mark are checked, so the open's answer is not counted.
    const int before = f.answers.size();
    const auto id = f.send(message);
    // 50 ms lets queued answers arrive; rows that expect nothing rely on this wait.
    QTest::qWait(50);
    const QList<Answer> answers = f.answers.mid(before);
    if (expected == -1000) {
        QCOMPARE(answers.size(), 0);
        // A message that draws no answer must also be reported as not expecting one.
        QVERIFY(!f.transport.expectsAnswer(message));
        return;
    }
    QCOMPARE(answers.size(), 1);
    if (kind == "null") {
        // A null message is answered once under id 0 with an ErrorMessage of code 6, not under the
        // id it was sent with.
        QCOMPARE(answers.first().id, 0LL);
        auto error = answers.first().message.dynamicCast<ErrorMessage>();
        QVERIFY(error);
        QCOMPARE(error->code(), 6);
        return;
    }
    QCOMPARE(answers.first().id, id);
    QCOMPARE(answers.first().command(), expected);
    if (expected == -1) {
        // For -1 rows the transport builds a new message with an empty packet, instead of
        // returning the request.
        QVERIFY(answers.first().message != message);
        QCOMPARE(answers.first().packet().toByteArray(), NpPacket().toByteArray());
    } else {
        QVERIFY(answers.first().message == message); // the request itself comes back
        QCOMPARE(answers.first().packet().payload(), QByteArray::fromHex("10"));
    }
    // Every answered row must be reported as expecting an answer.
    QVERIFY(f.transport.expectsAnswer(message));
}

void TestNpTransport::secondOpenKeepsTransceiver()
{
    Fixture f;
    QCOMPARE(f.commandOf(f.send(makeMessage(101, fakePort))), 104);
    const QPointer<NpTranceiver> first = f.transport.tranceiver(fakePort);
    QVERIFY(first);
    // A second open gives the same result and keeps the same transceiver, and the factory made
    // only one unit.
    QCOMPARE(f.commandOf(f.send(makeMessage(101, fakePort))), 104);
    QCOMPARE(f.transport.tranceiver(fakePort), first);
    QCOMPARE(f.factory.created(), 1);
    // One reader of the unit: a request is answered once, and the answer is not also unsolicited.
    f.factory.lastUnit()->setResponder(echoAnswer);
    const auto id = f.send(makeMessage(0, fakePort));
    QTRY_COMPARE(f.answersFor(id).size(), 1);
    // The extra 100 ms lets a late duplicate or unsolicited answer show up before the counts are
    // checked.
    QTest::qWait(100);
    QCOMPARE(f.commandOf(id), 0);
    QCOMPARE(f.answersFor(0).size(), 0);
}

void TestNpTransport::releaseTwice()
{
    Fixture f;
    QCOMPARE(f.commandOf(f.send(makeMessage(101, fakePort))), 104);
    const QPointer<NpTranceiver> t = f.transport.tranceiver(fakePort);
    const QPointer<FakePortUnit> unit = f.factory.lastUnit();
    QCOMPARE(f.commandOf(f.send(makeMessage(102, fakePort))), 102);
    // Releasing an already released port gives -4, the same code as for a port never opened.
    QCOMPARE(f.commandOf(f.send(makeMessage(102, fakePort))), -4);
    // Unit and transceiver are destroyed asynchronously, so their disappearance is polled.
    QTRY_VERIFY(unit.isNull());
    QTRY_VERIFY(t.isNull());
    QCOMPARE(f.commandOf(f.send(makeMessage(0, fakePort))), -4);
    // The port can be opened again: a new unit and a new transceiver.
    QCOMPARE(f.commandOf(f.send(makeMessage(101, fakePort))), 104);
    // The reopen makes a second unit rather than reviving the first.
    QCOMPARE(f.factory.created(), 2);
}

void TestNpTransport::clearOneDestinationAndAll()
{
    Fixture f;
    f.send(makeMessage(101, fakePort));
    const auto to5 = f.send(makeMessage(0, fakePort, 5));
    const auto to5b = f.send(makeMessage(0, fakePort, 5, QByteArray::fromHex("11")));
    const auto to6 = f.send(makeMessage(0, fakePort, 6));
    // Three requests to two stations; the test waits for two writes before clearing.
    QTRY_COMPARE(f.factory.lastUnit()->writeCount(), 2);
    const int before = f.answers.size();
    // Clearing destination 5 answers both requests to 5 with 2. The request to 6 and the clear
    // itself get no answer.
    const auto clear5 = f.send(makeMessage(100, fakePort, 5));
    QTRY_COMPARE(f.commandOf(to5), 2);
    QCOMPARE(f.commandOf(to5b), 2);
    QTest::qWait(100);
    QCOMPARE(f.answersFor(to6).size(), 0);
    QCOMPARE(f.answersFor(clear5).size(), 0);
    // Destination 0 clears what is left on the port.
    const auto clearAll = f.send(makeMessage(100, fakePort, 0));
    QTRY_COMPARE(f.commandOf(to6), 2);
    QTest::qWait(100);
    QCOMPARE(f.answersFor(clearAll).size(), 0);
    // Exactly three answers in total: the two cleared for station 5 and the one for station 6.
    QCOMPARE(f.answers.size(), before + 3);
}

void TestNpTransport::clearTakesWhatWasSubmittedBefore()
{
    Fixture f;
    f.send(makeMessage(101, fakePort));
    const QPointer<FakePortUnit> unit = f.factory.lastUnit();
    // Submitted and cleared at once: the clear reaches the port's thread after the requests.
    QList<TransportMessageId> ids;
    for (int i = 0; i < 20; ++i)
        ids.append(
            f.send(makeMessage(0, fakePort, quint8(1 + i % 4), QByteArray(1, char(0x20 + i)), 5000, 3, 50)));
    f.send(makeMessage(100, fakePort, 0));
    const auto after = f.send(makeMessage(0, fakePort, 9, QByteArray::fromHex("77"), 5000, 3, 0));
    for (TransportMessageId id : ids)
        QTRY_COMPARE(f.commandOf(id), 2);
    QTRY_COMPARE(unit->writeCount(), 1); // only the request after the clear is written
    // The test reads the destination from byte 2 of the written frame and expects 9, the request
    // sent after the clear.
    QCOMPARE(quint8(unit->writes().first().at(2)), quint8(9));
    QCOMPARE(f.answersFor(after).size(), 0);
}

void TestNpTransport::checkTimerDrivesTimeouts()
{
    Fixture f;
    f.send(makeMessage(101, fakePort));
    // Timeout 100 ms and 2 tries, with no responder on the unit: the request ends with result 1
    // after exactly two writes.
    const auto id = f.send(makeMessage(0, fakePort, 5, QByteArray::fromHex("10"), 100, 2, 0));
    QTRY_COMPARE(f.commandOf(id), 1);
    QCOMPARE(f.factory.lastUnit()->writeCount(), 2);
}

void TestNpTransport::portLoss()
{
    Fixture f;
    f.send(makeMessage(101, fakePort));
    const auto a = f.send(makeMessage(0, fakePort, 5));
    // The 10 s delay keeps b queued, so the loss hits one written request and one waiting request.
    const auto b = f.send(makeMessage(0, fakePort, 6, QByteArray::fromHex("10"), 5000, 3, 10000));
    QPointer<FakePortUnit> unit = f.factory.lastUnit();
    QTRY_COMPARE(unit->writeCount(), 1);
    // The unit is deleted in its own thread, through its event loop, to mimic losing the port.
    QMetaObject::invokeMethod(unit.data(), "deleteLater", Qt::QueuedConnection);
    QTRY_COMPARE(f.commandOf(a), 2);
    QTRY_COMPARE(f.commandOf(b), 2);
    QTRY_VERIFY(f.transport.tranceiver(fakePort).isNull());
    QTRY_VERIFY(!f.transport.openPorts().contains(fakePort));
    // Once the port is gone, a request to it is answered like one to a port never opened.
    QCOMPARE(f.commandOf(f.send(makeMessage(0, fakePort))), -4);
}

// The port goes (an unplug, a peer closing) while a request is being handed to its transceiver
// from another thread: the transceiver stays whole until the hand-over is done.
void TestNpTransport::portLostWhileRequestIsHandedOver()
{
    Fixture f;
    f.send(makeMessage(101, fakePort));
    const QPointer<NpTranceiver> tranceiver = f.transport.tranceiver(fakePort);
    QVERIFY(tranceiver);
    QSemaphore handingOver;
    std::atomic<bool> wholeThroughout {false};
    // The direct connection runs the lambda in whichever thread emits toQueue, while the hand-over
    // is still in progress. It signals the test, sleeps 300 ms while the unit is deleted, then
    // records whether the transceiver still exists.
    connect(tranceiver.data(), &NpTranceiver::toQueue, tranceiver.data(),
        [&] {
            handingOver.release();
            QThread::msleep(300);
            wholeThroughout = !tranceiver.isNull();
        },
        Qt::DirectConnection);
    NpPacket packet;
    packet.setDestinationNetworkAddress(5);
    packet.setPayload(QByteArray::fromHex("10"));
    QThread *caller = QThread::create([&] {
        // queueRequest is called from a plain thread with id 77, not through send.
        f.transport.queueRequest(nprequest::controlInfo(0, fakePort, 5, 5000, 3, 0), packet, 77);
    });
    caller->start();
    // The unit is deleted only after the hand-over has started, waiting up to 10 s for it.
    QVERIFY(handingOver.tryAcquire(1, 10000));
    QMetaObject::invokeMethod(f.factory.lastUnit().data(), "deleteLater", Qt::QueuedConnection);
    // Polling spins the main event loop, so queued work the caller may wait on can run.
    QTRY_VERIFY_WITH_TIMEOUT(caller->isFinished(), 10000);
    caller->wait();
    delete caller;
    QVERIFY(wholeThroughout.load());
    QTRY_VERIFY(f.transport.tranceiver(fakePort).isNull());
}

void TestNpTransport::monitoringFilters()
{
    Fixture f;
    f.send(makeMessage(101, fakePort));
    QList<QString> addresses;
    connect(&f.transport, &Transport::traffic, this,
        [&](qint64, bool, QString address, QString, QByteArray, QString port) {
            QCOMPARE(port, fakePort);
            addresses.append(address);
        });
    f.transport.addMonitoringFilters({"5"}, fakePort);
    // A filter on another port must not let station 6 traffic on "FAKE\\1" through.
    f.transport.addMonitoringFilters({"6"}, QStringLiteral("FAKE\\9"));
    f.send(makeMessage(0, fakePort, 5));
    f.send(makeMessage(0, fakePort, 6));
    QTRY_COMPARE(f.factory.lastUnit()->writeCount(), 2);
    QTRY_COMPARE(addresses, QList<QString> {"5"});
    // After the filters are dropped, station 7 traffic produces no report; the 50 ms wait gives a
    // report time to arrive.
    f.transport.dropMonitoringFilters();
    f.send(makeMessage(0, fakePort, 7));
    QTRY_COMPARE(f.factory.lastUnit()->writeCount(), 3);
    QTest::qWait(50);
    QCOMPARE(addresses, QList<QString> {"5"});
}

void TestNpTransport::waitForEmptyQueue()
{
    Fixture f;
    f.send(makeMessage(101, fakePort));
    for (quint8 station = 1; station <= 3; ++station)
        f.send(makeMessage(0, fakePort, station, QByteArray::fromHex("10"), 5000, 3, 150));
    // The requests must already be in the transceiver's queue, or the wait could see an empty
    // queue too early.
    QVERIFY(f.taken(fakePort));
    QElapsedTimer clock;
    clock.start();
    f.transport.waitForEmptyQueue(fakePort, 5000);
    QVERIFY(clock.elapsed() < 4000);
    QCOMPARE(f.factory.lastUnit()->writeCount(), 3);
    clock.restart();
    // Waiting on a port that was never opened returns within a second.
    f.transport.waitForEmptyQueue(QStringLiteral("FAKE\\9"), 5000);
    QVERIFY(clock.elapsed() < 1000);
    // A queue that does not empty in time: the wait ends after the given time.
    f.send(makeMessage(0, fakePort, 4, QByteArray::fromHex("10"), 5000, 3, 3000));
    QVERIFY(f.taken(fakePort));
    clock.restart();
    f.transport.waitForEmptyQueue(fakePort, 250);
    QVERIFY(clock.elapsed() >= 250 && clock.elapsed() < 2000);
    QCOMPARE(f.factory.lastUnit()->writeCount(), 3);
}

void TestNpTransport::waitForEmptyQueueCoversFramesHandedOver_data()
{
    // The hand-over case runs once for each transceiver form.
    QTest::addColumn<NpTranceiver::Form>("form");
    QTest::newRow("agent") << NpTranceiver::AgentForm;
    QTest::newRow("updater") << NpTranceiver::UpdaterForm;
    QTest::newRow("tool") << NpTranceiver::ToolForm;
}

void TestNpTransport::waitForEmptyQueueCoversFramesHandedOver()
{
    // A program that ends once the wait returns must not lose a frame that is still on its way
    // into the port's thread.
    QFETCH(NpTranceiver::Form, form);
    Fixture f;
    f.transport.setTranceiverForm(form);
    f.send(makeMessage(101, fakePort));
    QTRY_VERIFY(f.factory.lastUnit());
    const QPointer<FakePortUnit> unit = f.factory.lastUnit();
    // ThreadHold is given the unit and released by letGo 200 ms later from a std::thread.
    // writeCount is read before join, so the frame must be written by the time waitForEmptyQueue
    // returns.
    ThreadHold hold(unit.data());
    f.send(makeMessage(0, fakePort, 5));
    std::thread releaser([&hold] {
        QThread::msleep(200);
        hold.letGo();
    });
    f.transport.waitForEmptyQueue(fakePort, 5000);
    const int written = unit->writeCount();
    releaser.join();
    QCOMPARE(written, 1);
}

void TestNpTransport::facadeAnswersInSenderThreadExactlyOnce()
{
    TransportSystemFacade facade;
    FakePortFactory factory;
    // Set on the factory, so every unit it makes answers with echoAnswer.
    factory.setResponder(echoAnswer);
    SerialPortEnumerator registry;
    registry.addFactory(QStringLiteral("FAKE"), &factory);
    auto *transport = new NpTransport(0);
    transport->startTransport();
    transport->setPortEnumerator(&registry);
    QVERIFY(facade.start());
    // The transport is created with new and handed to the facade; it is deleted later with
    // deleteLater.
    facade.registerTransport(transport);

    QThread senderThread;
    senderThread.setObjectName(QStringLiteral("thread_sender"));
    senderThread.start();
    auto *sender = new ThreadedSender;
    // After the move, the sender's slots and queued answers run in thread_sender.
    sender->moveToThread(&senderThread);

    // Open through the facade, from the sender's thread.
    QMetaObject::invokeMethod(sender, [&] { sender->sendRequest(&facade, makeMessage(101, fakePort)); });
    QTRY_COMPARE(sender->answered(), 1);

    const int count = 200;
    QMetaObject::invokeMethod(sender, "submitMany", Qt::QueuedConnection, Q_ARG(QObject *, &facade),
        Q_ARG(int, count), Q_ARG(int, 8));
    // 200 requests plus the open give 201 distinct answered ids.
    QTRY_VERIFY_WITH_TIMEOUT(sender->answered() == count + 1, 20000);
    // The extra wait lets duplicate answers arrive before the counts are checked.
    QTest::qWait(200);
    {
        QMutexLocker locker(&sender->mutex);
        QCOMPARE(sender->answerCounts.size(), count + 1);
        for (auto it = sender->answerCounts.cbegin(); it != sender->answerCounts.cend(); ++it)
            QCOMPARE(it.value(), 1);
        QVERIFY(sender->allInOwnThread);
        for (TransportMessageId id : sender->submitted)
            QCOMPARE(sender->results.value(id, -99), 0);
    }
    // The facade's pending requests must drain once every answer is in.
    QTRY_COMPARE(facade.pendingRequestCount(), 0);

    sender->deleteLater();
    senderThread.quit();
    senderThread.wait();
    // The sender is gone and its thread stopped before the transport is removed from the facade.
    facade.removeTransport(QStringLiteral("NP"));
    // The transport releases its unit, whose thread is then deleted in the main thread: all of
    // them end before that thread stops.
    const QPointer<QThread> unitThread = factory.lastUnit()->thread();
    transport->deleteLater();
    QTRY_VERIFY(factory.lastUnit().isNull());
    QTRY_VERIFY(unitThread.isNull());
    facade.stop();
}

void TestNpTransport::transitModeWithTcpClient()
{
    Fixture f(1);
    // The server's listen port is assigned asynchronously; the server then appears among open
    // ports under ip2ComServerName.
    QTRY_VERIFY(f.transport.ip2ComServerListenPort() != 0);
    QVERIFY(f.transport.openPorts().contains(NpTransport::ip2ComServerName));
    QCOMPARE(f.commandOf(f.send(makeMessage(101, fakePort))), 104);
    const QPointer<FakePortUnit> unit = f.factory.lastUnit();
    // A 60 s delay keeps this request waiting until the client connects.
    const auto pending = f.send(makeMessage(0, fakePort, 5, QByteArray::fromHex("10"), 5000, 3, 60000));
    QTest::qWait(50);
    QCOMPARE(f.answersFor(pending).size(), 0);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, f.transport.ip2ComServerListenPort());
    QVERIFY(client.waitForConnected(5000));
    // Once a client connects, requests already queued are answered 2, and so are new ones.
    QTRY_COMPARE(f.commandOf(pending), 2); // pending requests are answered 2
    const auto refused = f.send(makeMessage(0, fakePort, 6));
    QTRY_COMPARE(f.commandOf(refused), 2);

    // The client's frames reach the port unchanged, and the port's frames reach the client.
    NpPacket outside;
    outside.setDestinationNetworkAddress(5);
    outside.setSourceNetworkAddress(200);
    outside.setDestinationPortAddress(3);
    outside.setPayload(QByteArray::fromHex("A1B2C3"));
    const QByteArray outsideBytes = outside.toByteArray();
    client.write(outsideBytes);
    QVERIFY(client.waitForBytesWritten(2000));
    QTRY_COMPARE(unit->writes(), QList<QByteArray> {outsideBytes});
    const QByteArray reply = echoAnswer(outsideBytes);
    // Two bytes, 01 02, go ahead of the reply and C4 follows it. The client must get only the
    // reply and C4.
    unit->push(QByteArray::fromHex("0102") + reply + NpTranceiver::C4);
    QByteArray got;
    // Reads accumulate until enough bytes have arrived, since the frame may come in pieces.
    QTRY_VERIFY((got += client.readAll()).size() >= reply.size() + 3);
    QCOMPARE(got, reply + NpTranceiver::C4);
    // While in transit, port frames are not reported as unsolicited responses.
    QCOMPARE(f.answersFor(0).size(), 0);

    client.disconnectFromHost();
    if (client.state() != QAbstractSocket::UnconnectedState)
        QVERIFY(client.waitForDisconnected(5000));
    // Normal operation once the client has left.
    unit->setResponder(echoAnswer);
    // Transit mode ends some time after the client leaves. Then an ordinary request is answered 0
    // by the echo responder.
    QTRY_VERIFY_WITH_TIMEOUT(!f.transport.tranceiver(fakePort)->transitMode(), 10000);
    const auto after = f.send(makeMessage(0, fakePort, 7));
    QTRY_COMPARE(f.commandOf(after), 0);
}

QTEST_MAIN(TestNpTransport)
#include "tst_nptransport.moc"
