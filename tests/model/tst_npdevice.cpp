// The NP device, its blocks and its polling list against a recording stand-in for the NP
// manager: what leaves the device, and what the device and its blocks make of the answers.

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "logcollector.h"
#include "model/clientreportindex.h"
#include "model/map.h"
#include "model/npdevicewiring.h"
#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "npfixture.h"

using namespace np::network;
using qel_core::network::ABlock;
using qel_core::network::ADevice;
using qel_core::network::ANetwork;
using qel_core::network::ClientReasonType;
using qel_core::network::Map;
namespace report = qel_core::network::report;

namespace {

// Turns a literal of hex digit pairs into raw bytes, so packets, payloads and polling items in
// these tests can be written the way the expected values are compared.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The update a station owes once it is online waits past the test, which then sees only its own
// requests and reports; the guard restores the quick update of the other tests.
auto holdOwedUpdate()
{
    // The source hands out a delay far longer than any wait in these tests; the returned guard
    // must be kept in a named variable, or it runs at once and the short delay of 1 comes straight
    // back.
    ADevice::setUpdateDelaySource([] { return 1000000; });
    return qScopeGuard([] { ADevice::setUpdateDelaySource([] { return 1; }); });
}

// One map with one NP network (no manager) and one device at NP address 5 whose requests
// go to a recording manager.
struct Rig
{
    // Map id 1 with the name "map"; the online and alarm reports later expect this name as their
    // map field.
    Map map {1, QStringLiteral("map"), QString()};
    // Network id 3 with no manager; the reports checked below carry 3 as the network id.
    QSharedPointer<NpNetwork> network {new NpNetwork(3, QStringLiteral("net"), 0, nullptr)};
    // Filled in the constructor with device id 1 at NP address 5, the values the requests and
    // reports are checked against.
    QSharedPointer<TarvexNpDevice> device;
    // Collects each request the device and its blocks send in requests, and answers them later by
    // their index through answer().
    RecordingManager manager;

    Rig()
    {
        // The network is put on the map before any device is made, and attach needs the device, so
        // these three steps keep this order.
        map.setNetwork(network);
        device = newDevice(1, 5, QStringLiteral("dev"));
        manager.attach(device.data());
        // Ticks only when a test asks for them.
        device->setPollingInterval(1000000);
    }

    // Makes a further station on the same network; the address-conflict case uses it to take
    // address 9 before the device reads that address.
    QSharedPointer<TarvexNpDevice> newDevice(int id, quint8 address, const QString &name)
    {
        return unmanagedStation(*network, id, address, name);
    }

    // The module number becomes both the block id and the port its requests go to (3 in most
    // tests), field is the tag that sorts blocks of the same id, and version joins the id in the
    // block hash.
    QSharedPointer<TarvexNpBlock> block(int module,
        const QList<QSharedPointer<qel_core::network::AParameter>> &params, int field = 1, int version = 1)
    {
        TarvexNpIdentifier id;
        id.id = module;
        id.version = version;
        id.tag = field;
        id.name = QStringLiteral("module %1").arg(module);
        // NpDeviceWiring::addBlock builds the block and its parameters under the device and
        // returns the block, so tests can feed it answers directly.
        return NpDeviceWiring::addBlock(device.data(), id, params);
    }

    // A copy of the polling list taken now; each item shows the parameter header, the priority and
    // the block id, e.g. header 10, priority 10 and block 3 give 100A0300.
    QList<QByteArray> queue() const { return device->pollingQueue(); }
};

} // namespace

class TestNpDevice : public QObject
{
    Q_OBJECT

private slots:
    // Names the current thread for the model code, makes owed updates run after a delay of 1, and
    // registers ClientReasonType so QSignalSpy can store that signal argument as a QVariant and
    // tests can read it back with value<>().
    void initTestCase()
    {
        QThread::currentThread()->setObjectName(QStringLiteral("thread_KavrixMapManager"));
        ADevice::setUpdateDelaySource([] { return 1; });
        qRegisterMetaType<ClientReasonType>("qel_core::network::ClientReasonType");
    }

    void blockHash()
    {
        // Pins the hash of module 3 at version 1 to a fixed value, so any change in how the hash
        // is made fails here first.
        QCOMPARE(
            TarvexNpBlock::hashOf(3, 1).toHex().toUpper(), QByteArray("80F54F1FA21A295874C36D233E83656C"));
        // Two blocks given the same id and version hash alike, and match the static hashOf, so the
        // alarm reports can name a block by hashOf(id, version) alone.
        TarvexNpBlock a, b;
        TarvexNpIdentifier id;
        id.id = 3;
        id.version = 1;
        a.setIdentifier(id);
        b.setIdentifier(id);
        QCOMPARE(a.hash(), b.hash());
        QCOMPARE(a.hash(), TarvexNpBlock::hashOf(3, 1));
    }

    void blocksSortedByIdAndField()
    {
        // Blocks go in as 11/field 2, 3, 11/field 1 and must come out as 3, 11/1, 11/2: blocks()
        // sorts by id, then by field, whatever the order they were added in.
        Rig rig;
        rig.block(11, {}, 2);
        rig.block(3, {});
        rig.block(11, {}, 1);
        const QList<QSharedPointer<ABlock>> blocks = rig.device->blocks();
        QCOMPARE(blocks.size(), 3);
        QCOMPARE(blocks.at(0)->id(), 3);
        QCOMPARE(blocks.at(1)->identifierField(), 1);
        QCOMPARE(blocks.at(2)->identifierField(), 2);
    }

    void pingQueuesAtFrontAndGoesToPort11()
    {
        Rig rig;
        // Telemetry with header 10; at priority 10 it queues as 100A0300.
        auto a = makeTelemetry("a", hex("10"));
        rig.block(3, {a});
        a->onUpdateNext(10);
        // QTRY_ is used because items reach the list through the event loop, not inside
        // onUpdateNext itself.
        QTRY_COMPARE(rig.queue().size(), 1);
        // A ping goes ahead of the queued telemetry as 80000000, i.e. header 80 at priority 0 with
        // no block.
        rig.device->ping();
        QTRY_COMPARE(rig.queue().size(), 2);
        QCOMPARE(rig.queue().first(), hex("80000000"));
        QCOMPARE(rig.queue().at(1), hex("100A0300"));
        // One tick sends only the head of the list, here the ping: one request with payload 80 to
        // port 11 at address 5.
        rig.device->onPollingTimer();
        QTRY_COMPARE(rig.manager.requests.size(), 1);
        const RecordedRequest &r = rig.manager.requests.first();
        QCOMPARE(r.packet.destinationPortAddress(), 11);
        QCOMPARE(r.packet.destinationNetworkAddress(), 5);
        QCOMPARE(r.packet.payload(), hex("80"));
        // The ping's sender is the device itself rather than a block, so its answer returns to the
        // device.
        QCOMPARE(
            r.sender.data(), static_cast<qel_core::transport_facade::RequestSender *>(rig.device.data()));
        QCOMPARE(r.priority, quint8(0));
    }

    void pollingListOrder()
    {
        Rig rig;
        // Trace of the list: a and b at 10 give [100A0300, 200A0300]; b then a at 5 each go to the
        // front; b at 5 again moves ahead of a, giving the list checked further down.
        auto a = makeTelemetry("a", hex("10"));
        auto b = makeTelemetry("b", hex("20"));
        rig.block(3, {a, b});
        a->onUpdateNext(10);
        b->onUpdateNext(10);
        QTRY_COMPARE(rig.queue().size(), 2);
        QVERIFY(a->isRequested());
        // A requested parameter causes no second item.
        a->onUpdateNext(0);
        QTest::qWait(20);
        QCOMPARE(rig.queue().size(), 2);
        // Priority below 10 goes to the front; asked again it moves to the front.
        b->setRequested(false);
        b->onUpdateNext(5);
        QTRY_COMPARE(rig.queue().size(), 3);
        a->setRequested(false);
        a->onUpdateNext(5);
        QTRY_COMPARE(rig.queue().size(), 4);
        QCOMPARE(rig.queue().first(), hex("10050300"));
        b->setRequested(false);
        b->onUpdateNext(5);
        QTRY_COMPARE(rig.queue().first(), hex("20050300"));
        QCOMPARE(rig.queue(),
            QList<QByteArray>() << hex("20050300") << hex("10050300") << hex("100A0300") << hex("200A0300"));
        // The presence check is never marked requested: priority 10 twice gives one item.
        rig.device->pingParameter()->onUpdateNext(10);
        rig.device->pingParameter()->onUpdateNext(10);
        QTRY_COMPARE(rig.queue().size(), 5);
        QTest::qWait(20);
        QCOMPARE(rig.queue().size(), 5);
        QCOMPARE(rig.queue().last(), hex("800A0000"));
    }

    void onePerTickAndOnePerAnswer()
    {
        Rig rig;
        auto a = makeTelemetry("a", hex("10"));
        auto b = makeTelemetry("b", hex("20"));
        auto c = makeTelemetry("c", hex("30"));
        // Three items for block 3 wait in the list; nothing is sent before the first tick.
        auto block = rig.block(3, {a, b, c});
        a->onUpdateNext(10);
        b->onUpdateNext(10);
        c->onUpdateNext(10);
        QTRY_COMPARE(rig.queue().size(), 3);
        QCOMPARE(rig.manager.requests.size(), 0);
        rig.device->onPollingTimer();
        QTRY_COMPARE(rig.manager.requests.size(), 1);
        // A block's parameter request is sent with the block as sender and goes to the block's
        // port 3.
        QCOMPARE(rig.manager.requests.at(0).sender.data(),
            static_cast<qel_core::transport_facade::RequestSender *>(block.data()));
        QCOMPARE(rig.manager.requests.at(0).packet.destinationPortAddress(), 3);
        // The answer 1007 is header 10 followed by the value 7; it clears a's requested flag and
        // by itself sends the next item, payload 20, without a tick.
        rig.manager.answer(0, NpResultAnswer, hex("1007"));
        QTRY_COMPARE(rig.manager.requests.size(), 2);
        QCOMPARE(a->value(false).toInt(), 7);
        QVERIFY(!a->isRequested());
        QCOMPARE(rig.manager.requests.at(1).packet.payload(), hex("20"));
        // After 30 ms still two requests: one answer releases exactly one more send, and the third
        // item waits for the next tick.
        QTest::qWait(30);
        QCOMPARE(rig.manager.requests.size(), 2);
        rig.device->onPollingTimer();
        QTRY_COMPARE(rig.manager.requests.size(), 3);
        QVERIFY(rig.queue().isEmpty());
        // A tick on an empty list stops the timer.
        rig.device->onPollingTimer();
        QTRY_VERIFY(!rig.device->property("pollingInterval").isNull());
    }

    void pollingIntervalZeroSendsAtOnce()
    {
        Rig rig;
        auto a = makeTelemetry("a", hex("10"));
        rig.block(3, {a});
        // An interval of 49 is stored as 0, and at 0 an update skips the list and is sent at once,
        // so the list stays empty.
        rig.device->setPollingInterval(49);
        QCOMPARE(rig.device->pollingInterval(), 0);
        a->onUpdateNext(10);
        QTRY_COMPARE(rig.manager.requests.size(), 1);
        QVERIFY(rig.queue().isEmpty());
    }

    void answerGoesToShortestPrefix()
    {
        Rig rig;
        // x has header 10 and y header 1020, both prefixes of the answer 102005.
        auto x = makeTelemetry("x", hex("10"), 2);
        auto y = makeTelemetry("y", hex("1020"), 2);
        auto block = rig.block(3, {x, y});
        // trapFrame(5, 3, ...) is a frame from station 5 on port 3; the answer is decoded only by
        // x, the parameter with the shorter matching header, and y stays without a value.
        block->onReceiveResponse(
            RecordingManager::message(RecordingManager::trapFrame(5, 3, hex("102005")), 0), 1);
        QCOMPARE(x->value(false).toInt(), 5);
        QVERIFY(!y->value(false).isValid());
        // One byte that is no header reaches nobody.
        block->onReceiveResponse(
            RecordingManager::message(RecordingManager::trapFrame(5, 3, hex("77")), 0), 2);
        QCOMPARE(x->value(false).toInt(), 5);
    }

    void pendingWriteChoice_data()
    {
        QTest::addColumn<QList<QByteArray>>("pending");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<QByteArray>>("left");
        // AB02 equals the answer exactly, so it is the write removed and AB01 stays.
        QTest::newRow("equal wins") << (QList<QByteArray>() << hex("AB01") << hex("AB02")) << hex("AB02")
                                    << (QList<QByteArray>() << hex("AB01"));
        // AB02 shares two bytes with the answer and AB010203 only one, so the longer common prefix
        // wins and AB02 is removed.
        QTest::newRow("longest common prefix") << (QList<QByteArray>() << hex("AB010203") << hex("AB02"))
                                               << hex("AB02") << (QList<QByteArray>() << hex("AB010203"));
        // No pending write starts with the answer's first byte 10, so the answer acknowledges
        // nothing.
        QTest::newRow("no common first byte")
            << (QList<QByteArray>() << hex("AB02")) << hex("1007") << (QList<QByteArray>() << hex("AB02"));
    }

    void pendingWriteChoice()
    {
        QFETCH(QList<QByteArray>, pending);
        QFETCH(QByteArray, answer);
        QFETCH(QList<QByteArray>, left);
        // A block with no device; it only needs to match answers against its pending writes.
        TarvexNpBlock block;
        for (const QByteArray &w : pending) {
            // Each write is added twice, yet the size check below shows each is kept once.
            block.addPendingWrite(w);
            block.addPendingWrite(w);
        }
        QCOMPARE(block.pendingWrites().size(), pending.size());
        // Every answer here is a trap; it still removes the matching write, unlike traps sent
        // through the device in the test further down.
        block.onReceiveResponse(RecordingManager::message(RecordingManager::trapFrame(5, 3, answer), 0), 9);
        QCOMPARE(block.pendingWrites(), left);
    }

    void writeWithReadBack()
    {
        Rig rig;
        // The command 0x21,#VALUE puts the new value after the byte 21, so setting 5 gives the
        // payload 2105.
        auto s = makeSettable("s", hex("21"), QStringLiteral("0x21,#VALUE"));
        auto block = rig.block(3, {s});
        s->setNewValueNext(5);
        // The write does not wait for a tick: it leaves at once with priority 0 to port 3 and
        // stays pending until acknowledged.
        QTRY_COMPARE(rig.manager.requests.size(), 1);
        const RecordedRequest write = rig.manager.requests.at(0);
        QCOMPARE(write.packet.payload(), hex("2105"));
        QCOMPARE(write.packet.destinationPortAddress(), 3);
        QCOMPARE(write.priority, quint8(0));
        QCOMPARE(block->pendingWrites(), QList<QByteArray>() << hex("2105"));
        // The read-back waits at the front of the list.
        QTRY_COMPARE(rig.queue(), QList<QByteArray>() << hex("21000300"));
        rig.device->onPollingTimer();
        QTRY_COMPARE(rig.manager.requests.size(), 2);
        // The answer to the write, request 0, clears the pending write but sets no value; only the
        // answer to the read-back, request 1, sets 5.
        rig.manager.answer(0, NpResultAnswer, hex("2105"));
        QTRY_VERIFY(block->pendingWrites().isEmpty());
        QVERIFY(!s->value(false).isValid());
        rig.manager.answer(1, NpResultAnswer, hex("2105"));
        QTRY_COMPARE(s->value(false).toInt(), 5);
    }

    // A pending write is acknowledged only by its own answer or its time-out: the answer of a
    // read in flight and a trap keep their values.
    void readAnswerAndTrapDoNotAcknowledgeWrite()
    {
        Rig rig;
        auto a = makeTelemetry("a", hex("10"));
        auto s = makeSettable("s", hex("21"), QStringLiteral("0x21,#VALUE"));
        // a's read is sent first; s's write then goes out as request 1 while that read is still
        // unanswered.
        auto block = rig.block(3, {a, s});
        a->onUpdateNext(10);
        QTRY_COMPARE(rig.queue().size(), 1);
        rig.device->onPollingTimer();
        QTRY_COMPARE(rig.manager.requests.size(), 1);
        s->setNewValueNext(5);
        QTRY_COMPARE(rig.manager.requests.size(), 2);
        QCOMPARE(block->pendingWrites().size(), 1);
        // The read answer 1007 sets a to 7 and leaves the one pending write of header 21 in place.
        rig.manager.answer(0, NpResultAnswer, hex("1007"));
        QTRY_COMPARE(a->value(false).toInt(), 7);
        QVERIFY(!a->isRequested());
        QCOMPARE(block->pendingWrites().size(), 1);
        // A trap with header 21 sent through the device sets s to 6, yet the pending write
        // remains.
        rig.device->receivedResponseFromTransport(
            RecordingManager::message(RecordingManager::trapFrame(5, 3, hex("2106")), NpResultDerived), 0);
        QCOMPARE(s->value(false).toInt(), 6);
        QCOMPARE(block->pendingWrites().size(), 1);
        // The write's time-out acknowledges it.
        rig.manager.answer(1, NpResultNoAnswer);
        QTRY_VERIFY(block->pendingWrites().isEmpty());
    }

    void failedReadDecodesNothing_data()
    {
        // Each row feeds a different failure result to the same read; none of them may decode a
        // value.
        QTest::addColumn<int>("result");
        QTest::newRow("no answer") << int(NpResultNoAnswer);
        QTest::newRow("refused") << int(NpResultRefused);
        QTest::newRow("no port") << int(NpResultNoPort);
    }

    void failedReadDecodesNothing()
    {
        QFETCH(int, result);
        Rig rig;
        // With no answer decoded, a has no value at any point in this test.
        auto a = makeTelemetry("a", hex("10"), 0);
        rig.block(3, {a});
        QSignalSpy responses(a.data(), &qel_core::network::AParameter::responsed);
        a->onUpdateNext(10);
        QTRY_COMPARE(rig.queue().size(), 1);
        rig.device->onPollingTimer();
        QTRY_COMPARE(rig.manager.requests.size(), 1);
        rig.manager.answer(0, result);
        // The responsed signal fires once with false for a failed read, a stays without a value
        // and loses its requested flag.
        QTRY_COMPARE(responses.size(), 1);
        QCOMPARE(responses.first().first().toBool(), false);
        QVERIFY(!a->value(false).isValid());
        QVERIFY(!a->isRequested());
        // Not requested any more: the next cycle polls it again.
        a->onUpdateNext(10);
        // Because the flag is cleared, the next update request queues the parameter again instead
        // of being dropped.
        QTRY_COMPARE(rig.queue().size(), 1);
    }

    void operationSendsItsBytes()
    {
        Rig rig;
        // The command string is normalised: the empty field becomes 0x0, decimal 16 becomes 0x10
        // and 0x1FF keeps only its low byte 0xff.
        auto o = makeOperation("op", QStringLiteral("0x01,,16,0x1FF"));
        QCOMPARE(o->writeInfo().command, QStringLiteral("0x1,0x0,0x10,0xff"));
        auto block = rig.block(4, {o});
        // The operation is sent at once with priority 0: the bytes 01 00 10 FF go to port 4, block
        // 4's port, with the block as sender.
        o->process();
        QTRY_COMPARE(rig.manager.requests.size(), 1);
        const RecordedRequest &r = rig.manager.requests.first();
        QCOMPARE(r.packet.payload(), hex("010010FF"));
        QCOMPARE(r.packet.destinationPortAddress(), 4);
        QCOMPARE(r.sender.data(), static_cast<qel_core::transport_facade::RequestSender *>(block.data()));
        QCOMPARE(r.priority, quint8(0));
    }

    void writeWithoutBlockIsRefused()
    {
        Rig rig;
        auto s = makeSettable("s", hex("21"), QStringLiteral("0x21,#VALUE"));
        // The parameter is wired to the device with a null block, so it has no block to send
        // through.
        NpDeviceWiring::wireParameter(rig.device.data(), nullptr, s.data());
        QSignalSpy reports(rig.network.data(), &ANetwork::makeClientsReport);
        // Setting a value yields one MessageReason report on the network with the error text, and
        // after 20 ms still no request has been sent.
        s->setNewValueNext(5);
        QTRY_COMPARE(reports.size(), 1);
        QCOMPARE(reports.first().at(0).value<ClientReasonType>(), qel_core::network::MessageReason);
        QCOMPARE(reports.first().at(1).toList().first().toString(), QStringLiteral("Ошибка запроса"));
        QTest::qWait(20);
        QCOMPARE(rig.manager.requests.size(), 0);
    }

    void pingResults_data()
    {
        // before is the device's online state ahead of the ping, result the answer fed back, after
        // the state it must end in.
        QTest::addColumn<bool>("before");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("after");
        QTest::newRow("answer") << false << int(NpResultAnswer) << true;
        QTest::newRow("no answer") << true << int(NpResultNoAnswer) << false;
        QTest::newRow("refused") << true << int(NpResultRefused) << false;
        QTest::newRow("no port") << true << int(NpResultNoPort) << false;
    }

    void pingResults()
    {
        QFETCH(bool, before);
        QFETCH(int, result);
        QFETCH(bool, after);
        // Keeps the owed online update from adding its own requests, so the ping is request 0.
        const auto held = holdOwedUpdate();
        Rig rig;
        QSignalSpy mapReports(&rig.map, &Map::makeClientReport);
        rig.device->setOnline(before);
        // Going online by hand already produces one map report; it is waited for and cleared so
        // only the ping's report is counted.
        if (before) {
            QTRY_COMPARE(mapReports.size(), 1);
            mapReports.clear();
        }
        rig.device->ping();
        QTRY_COMPARE(rig.queue().size(), 1);
        rig.device->onPollingTimer();
        QTRY_COMPARE(rig.manager.requests.size(), 1);
        // Only an answer takes the device online; each failure result takes an online device
        // offline.
        rig.manager.answer(0, result, hex("80"));
        QTRY_COMPARE(rig.device->isOnline(), after);
        QTRY_COMPARE(mapReports.size(), 1);
        // The map report carries five values: device id 1, the new state, network id 3, map name
        // "map", and a time readable as yyyy-MM-dd hh:mm:ss.
        const QList<QVariant> values = mapReports.first().at(1).toList();
        QCOMPARE(
            mapReports.first().at(0).value<ClientReasonType>(), qel_core::network::OnlineChangeDeviceReason);
        QCOMPARE(values.size(), 5);
        QCOMPARE(values.at(report::OnlineDeviceId).toInt(), 1);
        QCOMPARE(values.at(report::OnlineState).toBool(), after);
        QCOMPARE(values.at(report::OnlineNetworkId).toInt(), 3);
        QCOMPARE(values.at(report::OnlineMapName).toString(), QStringLiteral("map"));
        QVERIFY(
            QDateTime::fromString(values.at(report::OnlineTime).toString(), "yyyy-MM-dd hh:mm:ss").isValid());
    }

    void networkListenersSeeNetworkId()
    {
        Rig rig;
        QSignalSpy netReports(rig.network.data(), &ANetwork::makeClientsReport);
        rig.device->setOnline(true);
        QTRY_COMPARE(netReports.size(), 1);
        // Listeners on the network get three values: device id 1, the state and network id 3,
        // without map name or time.
        QCOMPARE(netReports.first().at(1).toList(), QList<QVariant>() << 1 << true << 3);
    }

    void trapsGoToBlocksOfTheSourcePort()
    {
        Rig rig;
        auto a = makeTelemetry("a", hex("10"));
        auto b = makeTelemetry("b", hex("10"));
        auto other = makeTelemetry("o", hex("10"));
        // Two blocks share module 5 at fields 1 and 2; module 6 uses another port.
        rig.block(5, {a}, 1);
        rig.block(5, {b}, 2);
        rig.block(6, {other});
        LogCollector log;
        // A trap from station 5 on port 5 reaches every block of id 5, so both a and b take 9,
        // each block logs it once, and block 6's parameter stays unset.
        rig.device->receivedResponseFromTransport(
            RecordingManager::message(RecordingManager::trapFrame(5, 5, hex("1009")), NpResultDerived), 0);
        QCOMPARE(a->value(false).toInt(), 9);
        QCOMPARE(b->value(false).toInt(), 9);
        QVERIFY(!other->value(false).isValid());
        QCOMPARE(log.records().filter("Processing trap NpPacket in block: 5").size(), 2);
        // Another station's trap is ignored even when its port matches.
        rig.device->receivedResponseFromTransport(
            RecordingManager::message(RecordingManager::trapFrame(6, 5, hex("1001")), NpResultDerived), 0);
        QCOMPARE(a->value(false).toInt(), 9);
        // An unsolicited presence answer takes the device online.
        rig.device->receivedResponseFromTransport(
            RecordingManager::message(RecordingManager::trapFrame(5, 11, hex("80")), NpResultDerived), 0);
        QVERIFY(rig.device->isOnline());
    }

    void addressRead_data()
    {
        // payload is the address-read answer, conflict whether another station already holds
        // address 9, and address and online the expected end state.
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("conflict");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("online");
        // FF0109 brings address 9: it is applied and the device goes online.
        QTest::newRow("applied") << hex("FF0109") << false << 9 << true;
        // FF01 holds no address byte, so address 5 stays and the device stays offline.
        QTest::newRow("short") << hex("FF01") << false << 5 << false;
        // Another station already has 9, so address 5 stays, the device stays offline and
        // addressesConflict names that station.
        QTest::newRow("conflict") << hex("FF0109") << true << 5 << false;
        // The read returns 5, the device's own address: online, but no "received address 9"
        // message.
        QTest::newRow("own address") << hex("FF0105") << false << 5 << true;
    }

    void addressRead()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, conflict);
        QFETCH(int, address);
        QFETCH(bool, online);
        Rig rig;
        QSharedPointer<TarvexNpDevice> other;
        if (conflict)
            other = rig.newDevice(2, 9, QStringLiteral("other"));
        QSignalSpy conflicts(rig.device.data(), &TarvexNpDevice::addressesConflict);
        QSignalSpy reports(rig.device.data(), &ADevice::makeClientsReport);
        NpPacket frame;
        // An address-read answer is matched by source and destination 255 and source port 15, not
        // by the device's own address.
        frame.setSourceNetworkAddress(255);
        frame.setDestinationNetworkAddress(255);
        frame.setSourcePortAddress(15);
        frame.setPayload(payload);
        rig.device->receivedResponseFromTransport(RecordingManager::message(frame, NpResultAnswer), 1);
        QCOMPARE(int(rig.device->networkAddress()), address);
        QCOMPARE(rig.device->isOnline(), online);
        QCOMPARE(conflicts.size(), conflict ? 1 : 0);
        if (conflict)
            QCOMPARE(conflicts.first().first().value<TarvexNpDevice *>(), other.data());
        // Only the row where the address really changes to 9 must report the received address.
        const bool applied = address == 9;
        bool told = false;
        for (const QList<QVariant> &r : reports) {
            if (r.at(1).toList().value(0).toString()
                == QStringLiteral("Получен адрес подключенной станции:9"))
                told = true;
        }
        QCOMPARE(told, applied);
        // No answer to the address read is reported.
        frame.setPayload(hex("FF01"));
        reports.clear();
        rig.device->receivedResponseFromTransport(RecordingManager::message(frame, NpResultNoAnswer), 2);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().at(1).toList().first().toString(),
            QStringLiteral("Не удалось прочитать адрес подключенной станции."));
    }

    void alarmReportsReachTheMap()
    {
        const auto held = holdOwedUpdate();
        Rig rig;
        // Parameter id 17 comes back as the alarm report's parameter id.
        auto a = makeTelemetry("a", hex("10"), 1, 1, 17);
        a->setDisplayName(QStringLiteral("Level"));
        a->setUnits(QStringLiteral("dB"));
        auto block = rig.block(3, {a});
        NpControlSettings control;
        control.valueControl = true;
        control.autoupdate = true;
        // The alarm range is 10 to 20 at severity 4; autoupdate and valueControl are both on.
        control.severity = 4;
        control.minControl = QStringLiteral("10");
        control.maxControl = QStringLiteral("20");
        NpDeviceWiring::applyControlSettings(a.data(), control);
        // The device goes online before the spy starts, so its online report is not recorded, and
        // alarm reports are only sent while online.
        rig.device->setOnline(true);
        QSignalSpy mapReports(&rig.map, &Map::makeClientReport);
        // 19 is 25, above the maximum of 20: the block goes into alarm and one AvaryOn report
        // reaches the map.
        block->onReceiveResponse(
            RecordingManager::message(RecordingManager::trapFrame(5, 3, hex("1019")), 0), 1);
        QCOMPARE(a->value(false).toInt(), 25);
        auto alarmReports = [&](ClientReasonType reason) {
            QList<QList<QVariant>> out;
            for (const QList<QVariant> &r : mapReports)
                if (r.at(0).value<ClientReasonType>() == reason)
                    out << r.at(1).toList();
            return out;
        };
        QTRY_COMPARE(alarmReports(qel_core::network::AvaryOnParameterReason).size(), 1);
        QTRY_VERIFY(block->avary());
        const QList<QVariant> on = alarmReports(qel_core::network::AvaryOnParameterReason).first();
        // The report holds the device values plus three more; the display text joins the value and
        // the units as "25 dB".
        QCOMPARE(on.size(), report::AlarmDeviceValueCount + 3);
        QCOMPARE(on.at(report::AlarmSeverity).toInt(), 4);
        QCOMPARE(on.at(report::AlarmDisplayText).toString(), QStringLiteral("25 dB"));
        QCOMPARE(on.at(report::AlarmRawValue).toInt(), 25);
        QCOMPARE(on.at(report::AlarmTitle).toString(), QStringLiteral("a"));
        QCOMPARE(on.at(report::AlarmBlockHash).toByteArray(), TarvexNpBlock::hashOf(3, 1));
        QCOMPARE(on.at(report::AlarmDeviceId).toInt(), 1);
        QCOMPARE(on.at(report::AlarmBlockId).toInt(), 3);
        QCOMPARE(on.at(report::AlarmBlockVersion).toInt(), 1);
        QCOMPARE(on.at(report::AlarmParameterId).toInt(), 17);
        QCOMPARE(on.at(report::AlarmDisplayName).toString(), QStringLiteral("Level"));
        QCOMPARE(on.at(report::AlarmNetworkId).toInt(), 3);
        QCOMPARE(on.at(report::AlarmMapName).toString(), QStringLiteral("map"));
        // 0F is 15, inside 10 to 20: one AvaryOff report with "15 dB", and the block's alarm count
        // returns to 0.
        block->onReceiveResponse(
            RecordingManager::message(RecordingManager::trapFrame(5, 3, hex("100F")), 0), 2);
        QTRY_COMPARE(alarmReports(qel_core::network::AvaryOffParameterReason).size(), 1);
        QCOMPARE(alarmReports(qel_core::network::AvaryOffParameterReason)
                     .first()
                     .at(report::AlarmDisplayText)
                     .toString(),
            QStringLiteral("15 dB"));
        QTRY_VERIFY(!block->avary());
        QCOMPARE(block->alarmCount(), 0);
    }

    void noAlarmReportWhileOffline()
    {
        Rig rig;
        auto a = makeTelemetry("a", hex("10"));
        auto block = rig.block(3, {a});
        NpControlSettings control;
        control.valueControl = true;
        // Only a maximum of 20 is set; the device is never put online in this test.
        control.maxControl = QStringLiteral("20");
        NpDeviceWiring::applyControlSettings(a.data(), control);
        QSignalSpy reports(rig.device.data(), &ADevice::makeClientsReport);
        // 25 is over the maximum, so the parameter goes into alarm, yet 30 ms later the device has
        // sent no client report.
        block->onReceiveResponse(
            RecordingManager::message(RecordingManager::trapFrame(5, 3, hex("1019")), 0), 1);
        QTRY_VERIFY(a->avary());
        QTest::qWait(30);
        QCOMPARE(reports.size(), 0);
    }

    void normalCyclePollsOnlineBlocksAndPing()
    {
        Rig rig;
        auto a = makeTelemetry("a", hex("10"));
        auto b = makeTelemetry("b", hex("20"));
        // Both parameters autoupdate, but only block 3 is set online.
        auto online = rig.block(3, {a});
        rig.block(4, {b});
        NpControlSettings control;
        control.autoupdate = true;
        NpDeviceWiring::applyControlSettings(a.data(), control);
        NpDeviceWiring::applyControlSettings(b.data(), control);
        QTRY_COMPARE(rig.device->parameters(true).size(), 2);
        online->setOnline(true);
        LogCollector log;
        // A normal cycle queues only parameters of online blocks plus the ping; b of offline block
        // 4 is left out, and the log counts the same two items.
        rig.device->onTimerUpdate(false);
        QTRY_COMPARE(rig.queue().size(), 2);
        QCOMPARE(rig.queue(), QList<QByteArray>() << hex("100A0300") << hex("800A0000"));
        QCOMPARE(log.records().filter("Trying to update 2 parameters of device: 5").size(), 1);
    }

    void guaranteeCycleIsOwedWhileBlocked()
    {
        Rig rig;
        auto a = makeTelemetry("a", hex("10"));
        rig.block(3, {a});
        NpControlSettings control;
        control.autoupdate = true;
        NpDeviceWiring::applyControlSettings(a.data(), control);
        QTRY_COMPARE(rig.device->parameters(true).size(), 1);
        LogCollector log;
        // While blocked, the guarantee update is skipped with one log line and remembered as
        // DeviceUpdateOwedFlag.
        rig.device->setBlocked(true);
        rig.device->onTimerUpdate(true);
        // A normal request while the guarantee one is pending is dropped.
        rig.device->onTimerUpdate(false);
        QTRY_COMPARE(
            log.records().filter("ignores guarantee parameters update cause it is blocked.").size(), 1);
        QTest::qWait(30);
        QCOMPARE(log.records().filter("ignores").size(), 1);
        QVERIFY(rig.device->testFlag(qel_core::network::DeviceUpdateOwedFlag));
        QVERIFY(rig.queue().isEmpty());
        // Once unblocked, the next normal cycle pays the owed update: a is queued though its block
        // is offline, plus the ping, and the flag is cleared.
        rig.device->setBlocked(false);
        log.clear();
        // The owed guarantee update runs with the next normal cycle: the offline block too.
        rig.device->onTimerUpdate(false);
        QTRY_COMPARE(rig.queue().size(), 2);
        QVERIFY(!rig.device->testFlag(qel_core::network::DeviceUpdateOwedFlag));
        // The owed update runs inside the normal cycle, so no "starts guarantee update." line, and
        // a's current_db_value stays unset.
        QCOMPARE(log.records().filter("starts guarantee update.").size(), 0);
        QCOMPARE(a->property("current_db_value"), QVariant());
    }

    void guaranteeCycleRefreshesStoredTextAndAlarms()
    {
        Rig rig;
        auto a = makeTelemetry("a", hex("10"));
        auto block = rig.block(3, {a});
        NpControlSettings control;
        control.autoupdate = true;
        control.valueControl = true;
        control.maxControl = QStringLiteral("20");
        NpDeviceWiring::applyControlSettings(a.data(), control);
        // 25 over the maximum of 20 puts a in alarm while the device is still offline.
        block->onReceiveResponse(
            RecordingManager::message(RecordingManager::trapFrame(5, 3, hex("1019")), 0), 1);
        QTRY_VERIFY(a->avary());
        QSignalSpy reports(rig.device.data(), &ADevice::makeClientsReport);
        LogCollector log;
        // Coming online owes and requests a guarantee cycle.
        rig.device->setOnline(true);
        QTRY_COMPARE(log.records().filter("starts guarantee update.").size(), 1);
        QTRY_COMPARE(a->property("current_db_value").toString(), QStringLiteral("25"));
        bool refreshed = false;
        // The lambda runs on each try of QTRY_VERIFY, searching all reports recorded so far for
        // that refreshed alarm.
        QTRY_VERIFY((refreshed = [&] {
            for (const QList<QVariant> &r : reports)
                if (r.at(0).value<ClientReasonType>() == qel_core::network::AvaryOnParameterReason
                    && r.at(1).toList().at(report::AlarmSeverity).toInt() == report::AlarmRefreshSeverity)
                    return true;
            return false;
        }()));
    }

    void blockOnlineFollowsAnswers()
    {
        Rig rig;
        auto a = makeTelemetry("a", hex("10"));
        auto b = makeTelemetry("b", hex("20"));
        auto op = makeOperation("op", QStringLiteral("0x1"));
        // op is an operation sharing block 3 with two telemetry parameters.
        auto block = rig.block(3, {a, b, op});
        NpControlSettings control;
        control.autoupdate = true;
        NpDeviceWiring::applyControlSettings(a.data(), control);
        // autoupdateParameters(true) lists the autoupdate parameter while the block is offline,
        // while autoupdateParameters(false) stays empty until the block is online.
        QTRY_COMPARE(block->autoupdateParameters(true).size(), 1);
        QVERIFY(!block->isOnline());
        QVERIFY(block->autoupdateParameters(false).isEmpty());
        // A refused answer does not take the block online; a parameter's good answer does.
        block->onReceiveResponse(
            RecordingManager::message(RecordingManager::trapFrame(5, 3, hex("2001")), 10), 0);
        QTRY_VERIFY(b->isResponded());
        QVERIFY(block->isOnline());
        QCOMPARE(block->autoupdateParameters(false).size(), 1);
        LogCollector log;
        // Going offline clears b's responded flag; a second setOnline(false) does nothing, so
        // ABlock::setOnline logs once.
        block->setOnline(false);
        QVERIFY(!b->isResponded());
        QVERIFY(!block->isOnline());
        block->setOnline(false);
        QCOMPARE(log.records().filter("ABlock::setOnline").size(), 1);
        // An operation's answers change nothing.
        emit op->responsed(true);
        QVERIFY(!op->isResponded());
        QVERIFY(!block->parameter(12345));
        // The device going offline takes every block offline; only the presence answer takes
        // the blocks with id 11 online.
        auto eleven = rig.block(11, {});
        rig.device->setOnline(true);
        block->setOnline(true);
        // The device going offline takes block 3 offline with it; onPingSucceeded then brings only
        // block 11 online and leaves block 3 offline.
        rig.device->setOnline(false);
        QVERIFY(!block->isOnline());
        rig.device->onPingSucceeded();
        QVERIFY(eleven->isOnline());
        QVERIFY(!block->isOnline());
    }

    void controlSwitchModifiesTheBlock()
    {
        Rig rig;
        auto a = makeTelemetry("a", hex("10"));
        auto block = rig.block(3, {a});
        QStringList heard;
        // The two lambdas record the order of the modified signals: the block's comes before the
        // parameter's.
        connect(block.data(), &TarvexNpBlock::modified, this, [&heard] { heard << QStringLiteral("block"); });
        connect(a.data(), &qel_core::network::AParameter::modified, this, [&heard] { heard << QStringLiteral("parameter"); });
        QSignalSpy deviceModified(rig.device.data(), &TarvexNpDevice::modified);
        // Setting the same value twice gives one pair of signals; switching back to false gives a
        // second pair, and the device reports modified once per change.
        a->setValueControl(true);
        a->setValueControl(true);
        QCOMPARE(heard, (QStringList{"block", "parameter"}));
        a->setValueControl(false);
        QCOMPARE(heard, (QStringList{"block", "parameter", "block", "parameter"}));
        QCOMPARE(deviceModified.size(), 2);
    }

    void alarmCountAndAutoupdateList()
    {
        Rig rig;
        auto a = makeTelemetry("a", hex("10"));
        auto block = rig.block(3, {a});
        QSignalSpy modified(block.data(), &TarvexNpBlock::modified);
        // Each of three real changes of autoupdate emits modified on the block once, and
        // autoupdate ends on.
        a->setAutoupdate(true);
        a->setAutoupdate(false);
        a->setAutoupdate(true);
        QTRY_COMPARE(modified.size(), 3);
        QCOMPARE(block->autoupdateParameters(true).size(), 1);
        // Two raising alarm signals and one clearing one leave the block with an alarm count of 1
        // and still in alarm.
        emit a->parameterStateChanged(qel_core::network::AvaryChangedReason, true);
        emit a->parameterStateChanged(qel_core::network::AvaryChangedReason, true);
        emit a->parameterStateChanged(qel_core::network::AvaryChangedReason, false);
        QTRY_COMPARE(block->alarmCount(), 1);
        QVERIFY(block->avary());
    }

    void stopProcessClearsEverything()
    {
        Rig rig;
        auto a = makeTelemetry("a", hex("10"));
        rig.block(3, {a});
        a->onUpdateNext(10);
        QTRY_COMPARE(rig.queue().size(), 1);
        QVERIFY(a->isRequested());
        QSignalSpy clears(rig.device.data(), &TarvexNpDevice::clearDeviceQueue);
        // The device is blocked and a is requested with one item queued before the stop.
        rig.device->setBlocked(true);
        QVERIFY(rig.device->isBlocked());
        // stopProcess empties the list, clears a's requested flag and unblocks the device;
        // clearDeviceQueue fires at least twice, the last time with address 5.
        rig.device->stopProcess();
        QVERIFY(rig.queue().isEmpty());
        QVERIFY(!a->isRequested());
        QVERIFY(!rig.device->isBlocked());
        QVERIFY(clears.size() >= 2);
        QCOMPARE(clears.last().first().value<quint8>(), quint8(5));
    }

    void addressChangeClearsOldQueue()
    {
        Rig rig;
        QSignalSpy clears(rig.device.data(), &TarvexNpDevice::clearDeviceQueue);
        // Leaving address 0 clears nothing; moving from 5 to 6 clears the queue of the old address
        // 5 once.
        rig.device->onAddressChanged(0, 5);
        QCOMPARE(clears.size(), 0);
        rig.device->onAddressChanged(5, 6);
        QCOMPARE(clears.size(), 1);
        QCOMPARE(clears.first().first().value<quint8>(), quint8(5));
    }
};

// Runs the tests under QCoreApplication; the moc include is needed because the Q_OBJECT test class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestNpDevice)
#include "tst_npdevice.moc"
