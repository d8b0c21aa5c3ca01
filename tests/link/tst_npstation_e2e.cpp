// End to end: a request sender in its own thread -> transport facade ("thread_TSF") -> NP
// transport -> transceiver -> COM unit on a pseudo-terminal -> the simulated NP station (a
// separate Python program with its own frame code) and back. Each request must come back
// exactly once, in the sender's thread, with the right result code.
#include <QtTest>

#include "link/np/nptransport.h"
#include "link/ports/comportfactory.h"
#include "link/ports/serialportenumerator.h"
#include "link/transport_facade/exchangemessage.h"
#include "link/transport_facade/requestsender.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "npstationprocess.h"
#include "support/nprequest.h"

using namespace qel_core::transport_facade;

namespace {

// Holds one response as a receiver saw it, copied out of the exchange message so another thread
// can read it later.
struct Received
{
    TransportMessageId id = 0;
    int command = 0;
    NpPacket packet;
    NpControlInfo controlInfo;
    // Set in onAnswer to show whether the slot ran in the thread its receiving object lives in.
    bool inOwnThread = false;
};

class Collector : public RequestSender
{
    Q_OBJECT
public:
    // After moveToThread, the queued connection makes onAnswer run in the Collector's own thread,
    // and inOwnThread checks exactly that.
    Collector()
    {
        connect(
            this, &RequestSender::receiveResponseSignal, this, &Collector::onAnswer, Qt::QueuedConnection);
    }

    // Returns copies of all answers with this id and leaves the list unchanged, so count and later
    // calls see the same answers.
    QList<Received> takeFor(TransportMessageId id)
    {
        QMutexLocker locker(&mutex);
        QList<Received> out;
        for (const Received &r : received)
            if (r.id == id)
                out.append(r);
        return out;
    }

    int count(TransportMessageId id) { return takeFor(id).size(); }

    // Guards received: onAnswer appends in the sender thread while the test thread reads through
    // takeFor.
    QMutex mutex;
    QList<Received> received;

public slots:
    void onAnswer(TransportMessageSharedPointer message, TransportMessageId id)
    {
        // The message is cast to ExchangeMessage without a check. The control info and packet come
        // back from its QVariant parameters and data.
        auto exchange = message.staticCast<ExchangeMessage>();
        Received r;
        r.id = id;
        r.controlInfo = exchange->parameters().value<NpControlInfo>();
        r.command = r.controlInfo.command;
        r.packet = exchange->data().value<NpPacket>();
        r.inOwnThread = QThread::currentThread() == thread();
        QMutexLocker locker(&mutex);
        received.append(r);
    }
};

// Builds one NP request. Destination 255 also sets source 255, the pair that the converter tests
// show leaving content uncoded.
TransportMessageSharedPointer makeMessage(int command, const QString &port, quint8 destination, int dstPort,
    const QByteArray &payload, int timeout, int tries, int delay, bool sure = false)
{
    NpPacket packet;
    packet.setDestinationNetworkAddress(destination);
    if (destination == 255)
        packet.setSourceNetworkAddress(255);
    packet.setDestinationPortAddress(uint(dstPort));
    packet.setPayload(payload);
    packet.setSureTypeFrFlag(sure);
    // Command, port, destination, timeout, tries and delay go into the control info; the packet
    // carries the addresses, port, payload and sure flag.
    return nprequest::exchange(nprequest::controlInfo(command, port, destination, timeout, tries, delay), packet);
}

} // namespace

class TestNpStationEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void exchanges_data();
    void exchanges();
    void trapReachesTheTrapHandler();
    void stationConfirmedFrame();
    void manyRequestsManyStations();

private:
    TransportMessageId submit(const TransportMessageSharedPointer &message);

    NpStationProcess m_station;
    QString m_port;
    TransportSystemFacade *m_facade = nullptr;
    NpTransport *m_transport = nullptr;
    SerialPortEnumerator *m_registry = nullptr;
    ComPortFactory *m_factory = nullptr;
    QThread m_senderThread;
    Collector *m_sender = nullptr;
    QMutex m_trapMutex;
    QList<Received> m_traps;
};

// BlockingQueuedConnection runs sendRequest in the sender thread and waits for it. That way id is
// set before return and the by-reference capture stays valid. Calling this from the sender thread
// itself would deadlock.
TransportMessageId TestNpStationEndToEnd::submit(const TransportMessageSharedPointer &message)
{
    // The value stays -1 if sendRequest never ran, and exchanges catches that with id > 0.
    TransportMessageId id = -1;
    QMetaObject::invokeMethod(
        m_sender, [&] { id = m_sender->sendRequest(m_facade, message); }, Qt::BlockingQueuedConnection);
    return id;
}

void TestNpStationEndToEnd::initTestCase()
{
    // Registers the types so they can travel in QVariant values across queued connections.
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<NpControlInfo>("NpControlInfo");
    m_station.setLifetime(300);
    // Starts the simulated station on a pseudo-terminal with stations 5, 7 and 9, the addresses
    // used by the rows below.
    QVERIFY(m_station.start({"--pty", "--station", "5", "--station", "7", "--station", "9"}));
    QVERIFY(!m_station.ptyPath().isEmpty());
    // The "COM\\" prefix selects the factory registered under "COM" below, and the rest is the pty
    // path.
    m_port = QStringLiteral("COM\\") + m_station.ptyPath();

    m_registry = new SerialPortEnumerator;
    m_factory = new ComPortFactory;
    // The registry keeps a pointer to this factory, so cleanup deletes the registry first.
    m_registry->addFactory(QStringLiteral("COM"), m_factory);
    m_transport = new NpTransport(0);
    m_transport->startTransport();
    m_transport->setPortEnumerator(m_registry);
    m_facade = new TransportSystemFacade;
    QVERIFY(m_facade->start());
    m_facade->registerTransport(m_transport);
    // Unsolicited frames reach the trap handler for "NP". A queued connection collects them in
    // m_traps on the test thread.
    auto handler = m_facade->trapHandler(QStringLiteral("NP"));
    QVERIFY(handler);
    connect(
        handler.data(), &RequestSender::receiveResponseSignal, this,
        [this](TransportMessageSharedPointer message, TransportMessageId id) {
            auto exchange = message.staticCast<ExchangeMessage>();
            Received r;
            r.id = id;
            r.controlInfo = exchange->parameters().value<NpControlInfo>();
            r.command = r.controlInfo.command;
            r.packet = exchange->data().value<NpPacket>();
            QMutexLocker locker(&m_trapMutex);
            m_traps.append(r);
        },
        Qt::QueuedConnection);

    m_senderThread.setObjectName(QStringLiteral("thread_sender"));
    m_senderThread.start();
    // The Collector is created in the test thread and then moved, so its slots and sendRequest run
    // in thread_sender.
    m_sender = new Collector;
    m_sender->moveToThread(&m_senderThread);

    // Command 101 with an empty packet must be answered with command 104 before any test runs.
    // Every later request goes to this same port.
    const auto open = submit(makeMessage(101, m_port, 0, 0, QByteArray(), 1000, 1, 0));
    QTRY_COMPARE(m_sender->count(open), 1);
    QCOMPARE(m_sender->takeFor(open).first().command, 104);
}

void TestNpStationEndToEnd::cleanupTestCase()
{
    if (m_sender) {
        // The QPointer turns null when the transceiver is destroyed, which the release below is
        // expected to cause.
        const QPointer<QObject> tranceiver = m_transport->tranceiver(m_port).data();
        QVERIFY(tranceiver);
        // Command 102 must be answered with command 102.
        const auto release = submit(makeMessage(102, m_port, 0, 0, QByteArray(), 1000, 1, 0));
        QTRY_COMPARE(m_sender->count(release), 1);
        QCOMPARE(m_sender->takeFor(release).first().command, 102);
        // The transceiver ends with its unit; the registry must not outlive that wait.
        QTRY_VERIFY(tranceiver.isNull());
        // Deletion is queued to the sender thread, which is stopped next.
        m_sender->deleteLater();
    }
    m_senderThread.quit();
    m_senderThread.wait();
    if (m_facade) {
        // The transport is removed from the facade before it is scheduled for deletion and before
        // the facade stops.
        m_facade->removeTransport(QStringLiteral("NP"));
        m_transport->deleteLater();
        m_facade->stop();
        delete m_facade;
    }
    // The station stops only after the port is released, and the registry goes before the factory
    // it refers to.
    m_station.stop();
    delete m_registry;
    delete m_factory;
}

void TestNpStationEndToEnd::exchanges_data()
{
    QTest::addColumn<QStringList>("setup"); // station commands before the request
    QTest::addColumn<int>("destination");
    QTest::addColumn<int>("dstPort");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("sure");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("answer"); // expected answer payload (hex), or empty
    QTest::addColumn<int>("traps");
    QTest::addColumn<int>("stationFrames"); // requests the addressed station saw; -1: not checked

    // In the expected column, rows that get an answer expect 0 and failing rows expect 1 or 2.
    // traps counts frames that reach the trap handler. stationFrames counts the requests the
    // addressed station saw, which shows how many tries went out.
    QTest::newRow("presence check") << QStringList {} << 5 << 11 << "80" << false << 1000 << 3 << 0 << 0
                                    << "80" << 0 << 1;
    QTest::newRow("read by header") << QStringList {"set 7 3 10 0102"} << 7 << 3 << "10" << false << 1000 << 3
                                    << 0 << 0 << "100102" << 0 << 1;
    QTest::newRow("coded read") << QStringList {"set 7 4 A1 0A0B0C0D0E0F1011"} << 7 << 4 << "A1" << false
                                << 1000 << 3 << 0 << 0 << "A10A0B0C0D0E0F1011" << 0 << 1;
    QTest::newRow("write by echo") << QStringList {"set 9 3 20 00"} << 9 << 3 << "2033" << false << 1000 << 3
                                   << 0 << 0 << "2033" << 0 << 1;
    // For destination 255, exchanges skips the source check and no station counter is read.
    QTest::newRow("address read") << QStringList {} << 255 << 15 << "FF01" << false << 1000 << 1 << 0 << 0
                                  << "FF0105" << 0 << -1;
    // Two tries go to a silent station; the station counts both, and the result is code 1.
    QTest::newRow("silent station: time-out") << QStringList {"misbehave 5 silent 0"} << 5 << 11 << "80"
                                              << false << 300 << 2 << 0 << 1 << "80" << 0 << 2;
    // Destination 0 gets code 2 with the payload echoed back, and no station counter is checked.
    QTest::newRow("destination 0 refused")
        << QStringList {} << 0 << 3 << "10" << false << 1000 << 3 << 0 << 2 << "10" << 0 << -1;
    // A wrong first byte in the answer gives code 1, and the frame surfaces as one trap.
    QTest::newRow("wrong first byte") << QStringList {"misbehave 5 wrongfirst 1"} << 5 << 11 << "80" << false
                                      << 400 << 1 << 0 << 1 << "80" << 1 << 1;
    // The second answer has no request left to match, so it arrives as a trap.
    QTest::newRow("answered twice") << QStringList {"misbehave 5 twice 1"} << 5 << 11 << "80" << false << 1000
                                    << 3 << 0 << 0 << "80" << 1 << 1;
    // The first answer fails its check bytes, so a second try goes out and is answered: station
    // count 2, code 0.
    QTest::newRow("bad check bytes, retry answered") << QStringList {"misbehave 5 badcrc 1"} << 5 << 11
                                                     << "80" << false << 400 << 2 << 0 << 0 << "80" << 0 << 2;
    QTest::newRow("garbage before the answer") << QStringList {"misbehave 5 garbage 1"} << 5 << 11 << "80"
                                               << false << 1000 << 3 << 0 << 0 << "80" << 0 << 1;
    QTest::newRow("split answer") << QStringList {"misbehave 5 split 1 4"} << 5 << 11 << "80" << false << 1000
                                  << 3 << 0 << 0 << "80" << 0 << 1;
    // The late answer still completes the request, so no further try reaches the station and the
    // count stays 1.
    QTest::newRow("late answer drops the retry") << QStringList {"misbehave 5 late 1 500"} << 5 << 11 << "80"
                                                 << false << 300 << 3 << 400 << 0 << "80" << 0 << 1;
    QTest::newRow("sure exchange accepted")
        << QStringList {"sure accept"} << 5 << 11 << "80" << true << 1000 << 3 << 0 << 0 << "80" << 0 << 1;
    // Sure exchanges that the station refuses, rejects or ignores all end with code 1 and a
    // station count of 0.
    QTest::newRow("sure exchange refused")
        << QStringList {"sure refuse"} << 5 << 11 << "80" << true << 1000 << 3 << 0 << 1 << "80" << 0 << 0;
    QTest::newRow("sure exchange rejected")
        << QStringList {"sure reject"} << 5 << 11 << "80" << true << 1000 << 3 << 0 << 1 << "80" << 0 << 0;
    QTest::newRow("sure exchange silent peer")
        << QStringList {"sure silent"} << 5 << 11 << "80" << true << 1000 << 3 << 0 << 1 << "80" << 0 << 0;
}

void TestNpStationEndToEnd::exchanges()
{
    QFETCH(QStringList, setup);
    QFETCH(int, destination);
    QFETCH(int, dstPort);
    QFETCH(QString, payload);
    QFETCH(bool, sure);
    QFETCH(int, timeout);
    QFETCH(int, tries);
    QFETCH(int, delay);
    QFETCH(int, expected);
    QFETCH(QString, answer);
    QFETCH(int, traps);
    QFETCH(int, stationFrames);

    // Every row starts from the same station state: misbehaviour off, sure frames accepted, then
    // reset, before the row's own setup lines run.
    QCOMPARE(m_station.command("misbehave * none"), QByteArray("ok"));
    QCOMPARE(m_station.command("sure accept"), QByteArray("ok"));
    QCOMPARE(m_station.command("reset"), QByteArray("ok"));
    for (const QString &line : setup)
        QCOMPARE(m_station.command(line.toUtf8()), QByteArray("ok"));
    {
        QMutexLocker locker(&m_trapMutex);
        // Traps from earlier rows and tests are dropped, so the count below belongs to this row
        // alone.
        m_traps.clear();
    }

    const auto id = submit(makeMessage(0, m_port, quint8(destination), dstPort,
        QByteArray::fromHex(payload.toLatin1()), timeout, tries, delay, sure));
    QVERIFY(id > 0);
    // Waits up to 15 s for a first answer; the rows use at most 1000 ms times 3 tries.
    QTRY_VERIFY_WITH_TIMEOUT(m_sender->count(id) >= 1, 15000);
    QTest::qWait(700); // a second answer, a stray retry or a late trap would show up here
    const QList<Received> got = m_sender->takeFor(id);
    // Each request gets exactly one answer, even in rows where the station answers twice or late.
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().command, expected);
    QVERIFY(got.first().inOwnThread);
    // The payload is compared as upper-case hex because the row strings are written that way.
    QCOMPARE(got.first().packet.payload().toHex().toUpper(), answer.toLatin1());
    // The source address is checked only for code 0 and only when the destination is not 255.
    if (expected == 0 && destination != 255)
        QCOMPARE(got.first().packet.sourceNetworkAddress(), destination);
    {
        QMutexLocker locker(&m_trapMutex);
        QCOMPARE(m_traps.size(), traps);
        for (const Received &trap : qAsConst(m_traps)) {
            // Traps are not tied to a request, so each has id 0, command 10 and the port it
            // arrived on.
            QCOMPARE(trap.id, 0LL);
            QCOMPARE(trap.command, 10);
            QCOMPARE(trap.controlInfo.portName, m_port);
        }
    }
    if (stationFrames >= 0)
        QCOMPARE(m_station.counter(QStringLiteral("rx_%1").arg(destination)), stationFrames);
}

void TestNpStationEndToEnd::trapReachesTheTrapHandler()
{
    {
        QMutexLocker locker(&m_trapMutex);
        m_traps.clear();
    }
    // Station 7 sends an unsolicited frame with source port 5 and payload 4142; the station's
    // reply starts with "ok " and carries more text after it.
    QVERIFY(m_station.command("trap 7 5 4142 0").startsWith("ok "));
    QTRY_VERIFY_WITH_TIMEOUT(m_traps.size() == 1, 5000);
    QMutexLocker locker(&m_trapMutex);
    const Received trap = m_traps.first();
    QCOMPARE(trap.id, 0LL);
    QCOMPARE(trap.command, 10);
    QCOMPARE(int(trap.controlInfo.deviceInfo.networkAddress()), 7);
    QCOMPARE(trap.controlInfo.portName, m_port);
    QCOMPARE(trap.packet.sourcePortAddress(), 5);
    QCOMPARE(trap.packet.payload(), QByteArray::fromHex("4142"));
}

void TestNpStationEndToEnd::stationConfirmedFrame()
{
    {
        QMutexLocker locker(&m_trapMutex);
        m_traps.clear();
    }
    // Station 9 sends a sure-type frame to port 3. Its first byte B1 is at or above 0xA0, the
    // threshold at which the converter tests expect coded content.
    QVERIFY(m_station.command("suresend 9 3 B1B2B3 0").startsWith("ok "));
    QTRY_VERIFY_WITH_TIMEOUT(m_traps.size() == 1, 5000);
    {
        QMutexLocker locker(&m_trapMutex);
        QCOMPARE(m_traps.first().packet.payload(), QByteArray::fromHex("B1B2B3")); // decoded
        QVERIFY(m_traps.first().packet.sureTypeFrFlag());
    }
    // The host must confirm the sure frame back to the station, and the station log records that.
    QTRY_VERIFY(m_station.logText().contains(QStringLiteral("confirmed frame accepted")));
}

void TestNpStationEndToEnd::manyRequestsManyStations()
{
    QCOMPARE(m_station.command("misbehave * none"), QByteArray("ok"));
    QCOMPARE(m_station.command("reset"), QByteArray("ok"));
    QList<TransportMessageId> ids;
    // Answers arrive while frames are written. The time-outs are long: every frame is answered, so
    // a try more would mean bytes that the port left unread.
    for (int i = 0; i < 60; ++i) {
        // Requests rotate over stations 5, 7 and 9, 20 each.
        const quint8 station = quint8(i % 3 == 0 ? 5 : (i % 3 == 1 ? 7 : 9));
        // Each payload byte 0x30 + i is different, so the queue never sees two requests with equal
        // payloads to treat as duplicates.
        ids.append(submit(makeMessage(0, m_port, station, 3, QByteArray(1, char(0x30 + i)), 5000, 3, 0)));
    }
    for (TransportMessageId id : ids)
        QTRY_VERIFY_WITH_TIMEOUT(m_sender->count(id) >= 1, 20000);
    QTest::qWait(300);
    for (TransportMessageId id : ids) {
        const QList<Received> got = m_sender->takeFor(id);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().command, 0);
    }
    // Sixty frames in total means each request went out exactly once.
    QCOMPARE(m_station.counter(QStringLiteral("rx_frames")), 60);
}

QTEST_MAIN(TestNpStationEndToEnd)
#include "tst_npstation_e2e.moc"
