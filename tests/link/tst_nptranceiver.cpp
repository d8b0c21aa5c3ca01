// The transceiver over a deterministic fake port unit living in the test's thread: every
// scenario counts the answers by request id, which must be exactly one per request.
#include <QtTest>

#include <functional>

#include "link/np/commonnpconverter.h"
#include "link/np/nptranceiver.h"
#include "link/transport_facade/exchangemessage.h"
#include "support/fakeportunit.h"

using qel_core::transport_facade::ExchangeMessage;
using qel_core::transport_facade::TransportMessageId;
using qel_core::transport_facade::TransportMessageSharedPointer;

namespace {

// One captured responsed signal; an id of 0 marks an unsolicited report, which never clashes with
// a request id because the harness starts counting at 101.
struct Reply
{
    // The id the transceiver sent with the reply, compared against the ids submit() handed out.
    TransportMessageId id = 0;
    // Copied from controlInfo.command; results() prints it per request, where the rows use 0 for
    // an answer, 1 after the last time-out, 2 for a refusal or clear and 10 for an unmatched
    // frame.
    int command = 0;
    NpPacket packet;
    NpControlInfo controlInfo;
    // Lets a test tell whether the answer left before or after the frame was written, as the
    // nowait scenario checks with 0.
    int writesBefore = 0; // writes the unit had seen when the answer left
};

// A default request goes to station 5, port 3, with payload 10, a 2000 ms time-out, a 20 ms delay,
// 3 tries and priority 10, and waits for an answer; each scenario changes only what it tests.
struct Request
{
    quint8 destination = 5;
    int port = 3;
    QByteArray payload = QByteArray::fromHex("10");
    int timeout = 2000;
    int delay = 20;
    int tries = 3;
    quint8 priority = 10;
    bool waitAnswer = true;
    bool sure = false;
};

// A frame as a station would send it (plain content only).
QByteArray stationFrame(
    quint8 from, quint8 to, int fromPort, int toPort, const QByteArray &payload, bool sure = false)
{
    // Builds the frame through NpPacket so its check bytes are right; with sure set, the
    // confirmation flag marks a frame the receiver must confirm, as sureReceivedFrameIsConfirmed
    // shows.
    NpPacket packet;
    packet.setDestinationNetworkAddress(to);
    packet.setSourceNetworkAddress(from);
    packet.setDestinationPortAddress(uint(toPort));
    packet.setSourcePortAddress(uint(fromPort));
    packet.setPayload(payload);
    if (sure)
        packet.setSureTypeFrFlag(true);
    return packet.toByteArray();
}

// The answer a station at `from` gives to the transceiver's port (port nibble 1).
QByteArray answerFrom(quint8 from, const QByteArray &payload, int fromPort = 3)
{
    // Addressed to network address 0, port 1, so it reaches the transceiver like a station's
    // answer; the source port defaults to the request's port 3.
    return stationFrame(from, 0, fromPort, 1, payload);
}

// Owns one fake port unit and one transceiver in the test's thread, records every responsed signal
// and keeps the request ids in submit order so that results() can be read per request.
class Harness
{
public:
    // With startTimers false nothing reads the port and no check timer runs, so a test drives
    // onReadyRead, onSureTimer and time-outs by hand and sees their effect at once.
    explicit Harness(bool startTimers = true, NpTranceiver::Form form = NpTranceiver::AgentForm)
    {
        // The port name must match the one submit() puts in each control info; the noqueue
        // scenario also expects it back in an unsolicited report.
        unit = new FakePortUnit(QStringLiteral("FAKE\\1"), 1);
        tranceiver = new NpTranceiver(unit, form);
        // The transceiver is the connection's context, so the lambda goes with it; everything
        // lives in one thread, so a reply is recorded inside the emitting call, which lets tests
        // compare right after onReadyRead.
        QObject::connect(tranceiver, &NpTranceiver::responsed, tranceiver,
            [this](TransportMessageSharedPointer message, TransportMessageId id) {
                auto exchange = message.staticCast<ExchangeMessage>();
                Reply reply;
                reply.id = id;
                reply.controlInfo = exchange->parameters().value<NpControlInfo>();
                reply.command = reply.controlInfo.command;
                reply.packet = exchange->data().value<NpPacket>();
                // The unit is held by a QPointer and may already be gone after a port loss, hence
                // -1 instead of a read through a null pointer.
                reply.writesBefore = unit ? unit->writeCount() : -1;
                replies.append(reply);
            });
        // The check timer feeds onCheckTimeout every 100 ms, so time-outs are seen up to one tick
        // late; the timing bounds below leave room for that.
        if (startTimers) {
            tranceiver->startReading();
            checkTimer.setInterval(100);
            QObject::connect(&checkTimer, &QTimer::timeout, tranceiver, &NpTranceiver::onCheckTimeout);
            checkTimer.start();
        }
    }

    ~Harness()
    {
        // Stopped first so no tick reaches a transceiver that is being destroyed.
        checkTimer.stop();
        // When the transceiver has already destroyed itself, as after a port loss or with a null
        // unit, data() is null and the delete does nothing.
        delete tranceiver.data(); // schedules the unit's deletion
        // Runs the pending deleteLater calls now, so the unit does not outlive the test function.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Fills the control info and the packet as a client would and emits toQueue on the
    // transceiver's behalf; the source address and source port are left for the transceiver to
    // set.
    TransportMessageId submit(const Request &r)
    {
        NpControlInfo ci;
        ci.timeout = r.timeout;
        ci.delay = r.delay;
        ci.priority = r.priority;
        ci.waitAnswer = r.waitAnswer;
        ci.portName = QStringLiteral("FAKE\\1");
        ci.deviceInfo.setNetworkAddress(r.destination);
        ci.deviceInfo.setTries(r.tries);
        NpPacket packet;
        packet.setDestinationNetworkAddress(r.destination);
        packet.setDestinationPortAddress(uint(r.port));
        packet.setPayload(r.payload);
        if (r.sure)
            packet.setSureTypeFrFlag(true);
        // Pre-increment from 100, so the first request gets 101 and ids stay distinct and
        // non-zero.
        const TransportMessageId id = ++lastId;
        ids.append(id);
        emit tranceiver->toQueue(ci, packet, id);
        return id;
    }

    // Linear scan over every recorded reply; a request answered twice shows up here twice.
    QList<Reply> repliesFor(TransportMessageId id) const
    {
        QList<Reply> out;
        for (const Reply &r : replies)
            if (r.id == id)
                out.append(r);
        return out;
    }

    // Replies sent without a request id: frames no pending request claimed.
    int unsolicited() const { return repliesFor(0).size(); }

    // Counts requests with at least one reply, not replies, so a second answer does not raise it;
    // results() catches that case.
    int answeredRequests() const
    {
        int n = 0;
        for (TransportMessageId id : ids)
            n += repliesFor(id).isEmpty() ? 0 : 1;
        return n;
    }

    // Results by request, in submit order; "x" for a request answered more or less than once.
    QString results() const
    {
        QStringList out;
        for (TransportMessageId id : ids) {
            const QList<Reply> r = repliesFor(id);
            out.append(
                r.size() == 1 ? QString::number(r.first().command) : QStringLiteral("x%1").arg(r.size()));
        }
        return out.join(QLatin1Char(','));
    }

    // Hands the bytes to the fake unit, which tells the transceiver they arrived as a real port
    // would.
    void push(const QByteArray &bytes) { unit->push(bytes); }

    // Both pointers are guarded because the transceiver can delete itself and schedule the unit's
    // deletion on its own.
    QPointer<FakePortUnit> unit;
    QPointer<NpTranceiver> tranceiver;
    QTimer checkTimer;
    QList<Reply> replies;
    QList<TransportMessageId> ids;
    TransportMessageId lastId = 100;
};

// size bytes of 0x11 with only the first one set, since that first byte decides how a request is
// matched and, for the coded case, how long the content gets on the wire.
QByteArray repeated(char first, int size)
{
    QByteArray bytes(size, 0x11);
    bytes[0] = first;
    return bytes;
}

} // namespace

class TestNpTranceiver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void scenarios_data();
    void scenarios();
    void retriesAreSpacedByTimeoutAndDelay();
    void sameDeviceWaitsForItsAnswer();
    void stationsAreNotHeldBehindEachOther();
    void framesToOneStationKeepItsDelay();
    void everyCompleteFrameIsCutInOneRead();
    void readsWhenToldInPieces();
    void idlePortIsNotRead();
    void receiveBufferIsCapped();
    void sureStates_data();
    void sureStates();
    void sureSilentPeer();
    void sureAcceptedFrameIsCodedAndAnswered();
    void sureBlocksOtherFrames();
    void sureReceivedFrameIsConfirmed();
    void trafficMonitor();
    void trafficNeedsFilters();
    void transitMode();
    void clearOneDestination();
    void updaterForm();
    void toolForm();
    void toolFormTimeoutClearAndDisplace();
    void nullUnit();
};

// Registers the two types under their names, as Qt needs for types carried by queued signal
// connections or looked up by name.
void TestNpTranceiver::initTestCase()
{
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<NpControlInfo>("NpControlInfo");
}

// Each row names a branch of scenarios(); results lists the command of the single reply per
// request in submit order, writes the final write count, and unsolicited the replies with id 0.
void TestNpTranceiver::scenarios_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("results"); // per request, in submit order
    QTest::addColumn<int>("writes");
    QTest::addColumn<int>("unsolicited");

    QTest::newRow("destination 0 refused") << "dest0"
                                           << "2" << 0 << 0;
    QTest::newRow("silent station: tries writes, then 1") << "silent"
                                                          << "1" << 3 << 0;
    // Six requests at priority 10 and one at priority 3, all to station 5 with one try each: five
    // end with 1, the last two at priority 10 are flushed with 2, and six frames are written.
    QTest::newRow("five time-outs flush priority >= 5") << "flush"
                                                        << "1,1,1,1,2,2,1" << 6 << 0;
    QTest::newRow("wrong first byte is unsolicited, request waits") << "wrongfirst"
                                                                    << "0" << 1 << 1;
    QTest::newRow("no queue for the source: command 10") << "noqueue"
                                                         << "" << 0 << 1;
    QTest::newRow("garbage, split and concatenated frames") << "stream"
                                                            << "0,0,0" << 3 << 0;
    QTest::newRow("waitAnswer false answered before the write") << "nowait"
                                                                << "0" << 1 << 0;
    QTest::newRow("port loss answers every pending request with 2") << "portloss"
                                                                    << "2,2,2" << 1 << 0;
    // 32 plain bytes and 28 coded bytes plus 4 tail bytes both exceed 31 on the wire and are
    // refused with 2; the 31-byte request leaves and is answered.
    QTest::newRow("content over 31 bytes on the wire refused") << "toolong"
                                                               << "2,2,0" << 1 << 0;
    QTest::newRow("answer before the frame left is unsolicited") << "unwritten"
                                                                 << "0" << 1 << 1;
    QTest::newRow("late answer drops the queued retry") << "lateanswer"
                                                        << "0" << 1 << 0;
    // older and newer share payload 0A, so newer takes older's place; older gets 2, and first and
    // newer each time out once with their single try.
    QTest::newRow("duplicate payload displaces the older request") << "displaced"
                                                                   << "1,2,1" << 2 << 0;
}

void TestNpTranceiver::scenarios()
{
    QFETCH(QString, scenario);
    QFETCH(QString, results);
    QFETCH(int, writes);
    QFETCH(int, unsolicited);

    Harness h;
    // Qt's split on an empty string yields one empty part, so an empty results column is counted
    // as zero requests here.
    const int expectedRequests = results.isEmpty() ? 0 : results.split(QLatin1Char(',')).size();

    if (scenario == "dest0") {
        Request r;
        // Destination 0 is refused with 2 and nothing is written.
        r.destination = 0;
        h.submit(r);
    } else if (scenario == "silent") {
        Request r;
        // With 3 tries and a 100 ms time-out, the station is written three times before the single
        // reply with 1.
        r.timeout = 100;
        h.submit(r);
    } else if (scenario == "flush") {
        for (int i = 0; i < 6; ++i) {
            Request r;
            r.timeout = 60;
            r.delay = 0;
            r.tries = 1;
            // Each payload differs, so no request takes another's place as the duplicate in the
            // displaced row does.
            r.payload = QByteArray(1, char(0x10 + i));
            h.submit(r);
        }
        Request low;
        low.timeout = 60;
        low.delay = 0;
        low.tries = 1;
        low.priority = 3;
        low.payload = QByteArray::fromHex("40");
        h.submit(low);
    } else if (scenario == "wrongfirst") {
        h.submit(Request());
        QTRY_COMPARE(h.unit->writeCount(), 1);
        // The request's payload starts with 10, and this answer's payload starts with 11, so it
        // cannot match and goes up with command 10 and source 5.
        h.push(answerFrom(5, QByteArray::fromHex("1133")));
        QTRY_COMPARE(h.unsolicited(), 1);
        const Reply trap = h.repliesFor(0).first();
        QCOMPARE(trap.command, 10);
        QCOMPARE(int(trap.controlInfo.deviceInfo.networkAddress()), 5);
        QCOMPARE(h.answeredRequests(), 0);
        // The matching first byte answers the waiting request with 0.
        h.push(answerFrom(5, QByteArray::fromHex("1044")));
    } else if (scenario == "noqueue") {
        // Station 9 has no request pending, so the frame goes up with command 10, the port name,
        // its source port 6 and the payload unchanged.
        h.push(answerFrom(9, QByteArray::fromHex("2001"), 6));
        QTRY_COMPARE(h.unsolicited(), 1);
        const Reply trap = h.repliesFor(0).first();
        QCOMPARE(trap.command, 10);
        QCOMPARE(int(trap.controlInfo.deviceInfo.networkAddress()), 9);
        QCOMPARE(trap.controlInfo.portName, QStringLiteral("FAKE\\1"));
        QCOMPARE(trap.packet.sourcePortAddress(), 6);
        QCOMPARE(trap.packet.payload(), QByteArray::fromHex("2001"));
    } else if (scenario == "stream") {
        Request a;
        a.payload = QByteArray::fromHex("20");
        // a and c go to station 5, so c waits behind a's answer; b goes to station 6 and leaves at
        // once, which gives two writes first.
        Request b = a;
        b.destination = 6;
        b.payload = QByteArray::fromHex("21");
        Request c = a;
        c.payload = QByteArray::fromHex("22");
        h.submit(a);
        h.submit(b);
        h.submit(c);
        QTRY_COMPARE(h.unit->writeCount(), 2);
        const QByteArray answerA = answerFrom(5, QByteArray::fromHex("2001"));
        const QByteArray answerB = answerFrom(6, QByteArray::fromHex("2102"));
        // Four bytes of garbage followed by answerA's first four bytes: nothing complete yet, so
        // nothing may be answered after 30 ms.
        h.push(QByteArray::fromHex("00112233") + answerA.left(4));
        QTest::qWait(30);
        QCOMPARE(h.answeredRequests(), 0);
        // The rest of answerA and all of answerB in one push complete both; station 5 is then
        // free, so c is written third and answered by the next push.
        h.push(answerA.mid(4) + answerB);
        QTRY_COMPARE(h.answeredRequests(), 2);
        QTRY_COMPARE(h.unit->writeCount(), 3);
        h.push(answerFrom(5, QByteArray::fromHex("2203")));
    } else if (scenario == "nowait") {
        Request r;
        r.waitAnswer = false;
        r.delay = 50;
        h.submit(r);
        QTRY_COMPARE(h.answeredRequests(), 1);
        // writesBefore 0 shows the reply left before the frame was written, since this request
        // waits for no answer.
        QCOMPARE(h.replies.first().writesBefore, 0);
        QTRY_COMPARE(h.unit->writeCount(), 1);
        // This answer must add neither a second reply nor an unsolicited one, which the final
        // checks verify.
        h.push(answerFrom(5, QByteArray::fromHex("10")));
        QTest::qWait(100);
    } else if (scenario == "portloss") {
        Request a;
        a.timeout = 10000;
        Request b = a;
        b.destination = 6;
        // b's 10 s delay and c waiting behind a keep both requests pending when the port goes
        // away.
        b.delay = 10000;
        Request c = a;
        c.payload = QByteArray::fromHex("11");
        h.submit(a);
        h.submit(b);
        h.submit(c);
        QTRY_COMPARE(h.unit->writeCount(), 1);
        QTRY_COMPARE(h.tranceiver->mainQueueSize(), 1);
        // Deleting the unit makes the transceiver destroy itself and answer every pending request
        // with 2, hence the wait for its pointer to become null.
        delete h.unit.data();
        QTRY_VERIFY(h.tranceiver.isNull());
    } else if (scenario == "toolong") {
        Request plain;
        plain.payload = repeated(0x01, 32);
        Request coded;
        coded.payload = repeated(char(0xA0), 28); // 28 + 4 tail bytes on the wire
        Request fits;
        fits.payload = repeated(0x01, 31);
        h.submit(plain);
        h.submit(coded);
        h.submit(fits);
        QTRY_COMPARE(h.unit->writeCount(), 1);
        // The written frame is 31 content bytes plus 7 framing bytes, so 38.
        QCOMPARE(h.unit->writes().first().size(), 31 + 7);
        h.push(answerFrom(5, QByteArray::fromHex("0102")));
    } else if (scenario == "unwritten") {
        Request r;
        // The 800 ms delay keeps the frame in the queue while this answer arrives, so the answer
        // belongs to nothing written yet and goes up unsolicited.
        r.delay = 800;
        r.payload = QByteArray::fromHex("30");
        h.submit(r);
        QTest::qWait(50);
        h.push(answerFrom(5, QByteArray::fromHex("3001")));
        QTRY_COMPARE(h.unsolicited(), 1);
        QCOMPARE(h.unit->writeCount(), 0);
        QTRY_COMPARE(h.unit->writeCount(), 1);
        h.push(answerFrom(5, QByteArray::fromHex("3002")));
    } else if (scenario == "lateanswer") {
        Request r;
        r.timeout = 100;
        // After the 100 ms time-out the second try waits 600 ms in the queue, the window in which
        // the late answer lands.
        r.delay = 600;
        h.submit(r);
        QTRY_COMPARE(h.unit->writeCount(), 1);
        QTRY_COMPARE(h.tranceiver->mainQueueSize(), 1); // the retry waits for its delay
        h.push(answerFrom(5, QByteArray::fromHex("1001")));
        QTRY_COMPARE(h.answeredRequests(), 1);
        // The answer removed the waiting retry, and the 800 ms wait shows no further write.
        QCOMPARE(h.tranceiver->mainQueueSize(), 0);
        QTest::qWait(800);
    } else if (scenario == "displaced") {
        Request first;
        first.timeout = 50;
        first.tries = 1;
        // first holds station 5 for one 50 ms try, so older and newer are still queued when newer
        // arrives.
        first.delay = 0;
        h.submit(first);
        Request older = first;
        older.priority = 5;
        older.payload = QByteArray::fromHex("0A");
        Request newer = older;
        newer.priority = 7;
        h.submit(older);
        h.submit(newer);
    } else {
        QFAIL("unknown scenario");
    }

    // Up to 15 s, because some rows go through several time-outs before every request is answered.
    QTRY_VERIFY_WITH_TIMEOUT(h.answeredRequests() == expectedRequests, 15000);
    QTRY_COMPARE(h.unsolicited(), unsolicited);
    // Lets any duplicate answer or stray report arrive before results are compared.
    QTest::qWait(250); // a second answer would show up here
    QCOMPARE(h.results(), results);
    QCOMPARE(h.unsolicited(), unsolicited);
    // After a port loss the unit is gone and the write count cannot be read.
    if (h.unit)
        QCOMPARE(h.unit->writeCount(), writes);
}

void TestNpTranceiver::retriesAreSpacedByTimeoutAndDelay()
{
    Harness h;
    Request r;
    r.timeout = 150;
    r.delay = 40;
    h.submit(r);
    // Three tries of 150 ms each, so the single reply comes after the third time-out.
    QTRY_VERIFY_WITH_TIMEOUT(h.answeredRequests() == 1, 5000);
    QCOMPARE(h.results(), QStringLiteral("1"));
    const QList<qint64> times = h.unit->writeTimes();
    QCOMPARE(times.size(), 3);
    for (int i = 1; i < times.size(); ++i) {
        const qint64 gap = times.at(i) - times.at(i - 1);
        // Each try follows the previous by at least the time-out plus the delay, with 5 ms of
        // timer slack.
        QVERIFY2(gap >= 150 + 40 - 5, qPrintable(QString::number(gap)));
        // The upper bound adds the 100 ms check tick and a margin for a loaded machine.
        QVERIFY2(gap < 150 + 40 + 100 + 1500, qPrintable(QString::number(gap))); // generous under load
    }
    // The answer leaves with the request's own packet after the last time-out.
    const Reply reply = h.replies.first();
    QCOMPARE(reply.packet.payload(), QByteArray::fromHex("10"));
    // The reply carries the request's packet with the transceiver's own port 1 as its source port.
    QCOMPARE(reply.packet.sourcePortAddress(), 1);
}

void TestNpTranceiver::sameDeviceWaitsForItsAnswer()
{
    Harness h;
    Request a;
    a.payload = QByteArray::fromHex("20");
    Request b = a;
    b.payload = QByteArray::fromHex("21");
    Request other = a;
    other.destination = 7;
    other.payload = QByteArray::fromHex("22");
    h.submit(a);
    h.submit(b);
    h.submit(other);
    QTRY_COMPARE(h.unit->writeCount(), 2);
    QTest::qWait(100);
    QCOMPARE(h.unit->writeCount(), 2); // b waits for a's answer
    // Byte 2 of a written frame holds the destination address; 5 goes first, 7 goes second, and b
    // is not among them.
    QCOMPARE(quint8(h.unit->writes().at(0).at(2)), quint8(5));
    QCOMPARE(quint8(h.unit->writes().at(1).at(2)), quint8(7));
    h.push(answerFrom(5, QByteArray::fromHex("2001")));
    QTRY_COMPARE(h.unit->writeCount(), 3);
    // Byte 5 is the first payload byte, so the third write is b with 21, sent once a's answer
    // freed station 5.
    QCOMPARE(h.unit->writes().at(2).mid(5, 1), QByteArray::fromHex("21"));
}

// Requests to different stations each leave their own delay after they were scheduled, not one
// delay after the other.
void TestNpTranceiver::stationsAreNotHeldBehindEachOther()
{
    constexpr int stations = 10;
    constexpr int delay = 200;
    Harness h;
    // The fake unit's clock, the same one its write times use.
    const qint64 submitted = h.unit->elapsed();
    for (int s = 1; s <= stations; ++s) {
        Request r;
        r.destination = quint8(s);
        r.delay = delay;
        h.submit(r);
    }
    QTRY_COMPARE_WITH_TIMEOUT(h.unit->writeCount(), stations, 10000);
    const QList<qint64> times = h.unit->writeTimes();
    // The first frame leaves no earlier than its delay after submission, minus 5 ms of slack.
    QVERIFY2(times.first() - submitted >= delay - 5, qPrintable(QString::number(times.first() - submitted)));
    // One after the other, the last one would leave nine delays after the first; the bound leaves
    // room for a slow machine.
    QVERIFY2(times.last() - times.first() < 4 * delay, qPrintable(QString::number(times.last() - times.first())));
    for (int s = 0; s < stations; ++s)
        QCOMPARE(quint8(h.unit->writes().at(s).at(2)), quint8(s + 1));
}

// Frames that need no answer follow each other to one station, each its delay after the previous.
void TestNpTranceiver::framesToOneStationKeepItsDelay()
{
    constexpr int delay = 100;
    Harness h;
    for (int i = 0; i < 3; ++i) {
        Request r;
        r.waitAnswer = false;
        r.delay = delay;
        // Different payloads 30, 31 and 32 keep the three frames apart, so none takes another's
        // place.
        r.payload = QByteArray(1, char(0x30 + i));
        h.submit(r);
    }
    Request other;
    other.destination = 9;
    other.delay = delay;
    h.submit(other);
    QTRY_COMPARE_WITH_TIMEOUT(h.unit->writeCount(), 4, 10000);
    QList<qint64> toFive;
    for (int i = 0; i < 4; ++i) {
        // Selects the writes to station 5 by the destination byte, keeping their times in write
        // order.
        if (quint8(h.unit->writes().at(i).at(2)) == 5)
            toFive.append(h.unit->writeTimes().at(i));
    }
    QCOMPARE(toFive.size(), 3);
    for (int i = 1; i < toFive.size(); ++i)
        QVERIFY2(toFive.at(i) - toFive.at(i - 1) >= delay - 5, qPrintable(QString::number(toFive.at(i) - toFive.at(i - 1))));
    // The other station's frame did not wait behind them.
    QCOMPARE(quint8(h.unit->writes().at(1).at(2)), quint8(9));
}

void TestNpTranceiver::everyCompleteFrameIsCutInOneRead()
{
    // No timers, so only the single onReadyRead call below reads the port.
    Harness h(false);
    QByteArray burst;
    for (int i = 0; i < 300; ++i)
        burst += answerFrom(9, QByteArray(1, char(i & 0x7F)));
    burst += answerFrom(9, QByteArray::fromHex("01")).left(5); // a partial frame stays
    h.push(burst);
    h.tranceiver->onReadyRead();
    // All 300 frames are cut and reported within that one call.
    QCOMPARE(h.unsolicited(), 300);
    // The 5 bytes of the unfinished frame stay buffered for the next read.
    QCOMPARE(h.tranceiver->rxBufferSize(), 5);
    for (int i = 0; i < 300; ++i)
        QCOMPARE(h.replies.at(i).packet.payload(), QByteArray(1, char(i & 0x7F)));
}

void TestNpTranceiver::readsWhenToldInPieces()
{
    // The unit hands out 3 bytes per read and announces only the push: the transceiver goes on
    // reading while the unit has bytes, and cuts the same frames in the same order.
    Harness h;
    h.unit->setReadChunk(3);
    QByteArray burst;
    for (int i = 0; i < 20; ++i)
        burst += QByteArray::fromHex("00FF") + answerFrom(9, QByteArray(1, char(0x40 + i)));
    h.push(burst);
    QTRY_COMPARE(h.unsolicited(), 20);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(h.replies.at(i).packet.payload(), QByteArray(1, char(0x40 + i)));
    // Nothing is left behind in the unit.
    QCOMPARE(h.unit->pendingBytes(), 0);
}

void TestNpTranceiver::idlePortIsNotRead()
{
    // Nothing to read for a second, with a request waiting for its answer meanwhile: no look at the
    // port and no read once the last bytes were taken.
    Harness h;
    h.push(answerFrom(9, QByteArray::fromHex("01")));
    QTRY_COMPARE(h.unsolicited(), 1);
    Request request;
    request.timeout = 5000;
    const TransportMessageId id = h.submit(request);
    QTRY_COMPARE(h.unit->writeCount(), 1);
    // The counts taken after the write; the wait below must not raise them.
    const int looks = h.unit->hasDataCalls();
    const int reads = h.unit->readCalls();
    QTest::qWait(1000);
    QCOMPARE(h.unit->hasDataCalls(), looks);
    QCOMPARE(h.unit->readCalls(), reads);
    // The port is read again as soon as bytes come.
    h.push(answerFrom(5, request.payload));
    QTRY_COMPARE(h.repliesFor(id).size(), 1);
    // The answer repeats the request's payload, so its first byte matches and the request is
    // answered with 0.
    QCOMPARE(h.repliesFor(id).first().command, 0);
}

void TestNpTranceiver::receiveBufferIsCapped()
{
    // No timers, so a single onReadyRead call reads the whole push.
    Harness h(false);
    const QByteArray frame = answerFrom(9, QByteArray::fromHex("01"));
    QCOMPARE(frame.size(), 8);
    // The expected count below is the cap divided by the 8-byte frame size; bytes beyond the cap
    // are not kept.
    const int frames = 9000; // 72000 bytes: 6464 bytes (808 frames) over the cap
    h.push(frame.repeated(frames));
    h.tranceiver->onReadyRead();
    QCOMPARE(h.unsolicited(), NpTranceiver::rxBufferLimit / 8);
    // Every kept frame was complete, so nothing remains buffered.
    QCOMPARE(h.tranceiver->rxBufferSize(), 0);
}

// ---------------------------------------------------------------------------
// Confirmed-frame exchange

namespace {

// Reads the state of the confirmed-frame exchange so rows can compare it as a plain int.
int toState(NpTranceiver *t)
{
    return t->sureState();
}

} // namespace

// States as set up in sureStates(): 0 idle, 1 after the peer's C1, 2 after our own C1 was written,
// 3 after the peer's C3 let our frame go; written names what the event makes the transceiver
// write.
void TestNpTranceiver::sureStates_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("next");
    QTest::addColumn<QString>("written"); // what the event makes the transceiver write

    QTest::newRow("0 C1") << 0 << "C1" << 1 << "C3";
    QTest::newRow("0 C2 ignored") << 0 << "C2" << 0 << "";
    QTest::newRow("0 C3 ignored") << 0 << "C3" << 0 << "";
    QTest::newRow("0 C4 ignored") << 0 << "C4" << 0 << "";
    QTest::newRow("0 C5 ignored") << 0 << "C5" << 0 << "";
    QTest::newRow("0 frame not confirmed") << 0 << "frame" << 0 << "";
    QTest::newRow("1 frame confirmed") << 1 << "frame" << 0 << "C4";
    // A damaged frame in state 1 still gets C4, but sureStates() expects no reply for it.
    QTest::newRow("1 bad frame confirmed too") << 1 << "badframe" << 0 << "C4";
    QTest::newRow("1 timer") << 1 << "timer" << 0 << "";
    QTest::newRow("1 C1") << 1 << "C1" << 1 << "C3";
    QTest::newRow("1 C3 ignored") << 1 << "C3" << 1 << "";
    QTest::newRow("2 C3 writes the frame") << 2 << "C3" << 3 << "frame";
    // The peer's C2 in state 2 drops our announcement back to idle without writing anything.
    QTest::newRow("2 C2 refused") << 2 << "C2" << 0 << "";
    QTest::newRow("2 timer") << 2 << "timer" << 0 << "";
    QTest::newRow("2 C1") << 2 << "C1" << 2 << "C3";
    QTest::newRow("2 C4 ignored") << 2 << "C4" << 2 << "";
    QTest::newRow("2 C5 ignored") << 2 << "C5" << 2 << "";
    QTest::newRow("3 C4 accepted") << 3 << "C4" << 0 << "";
    QTest::newRow("3 C5 rejected") << 3 << "C5" << 0 << "";
    QTest::newRow("3 timer") << 3 << "timer" << 0 << "";
    QTest::newRow("3 C1") << 3 << "C1" << 3 << "C3";
    QTest::newRow("3 C3 ignored") << 3 << "C3" << 3 << "";
    QTest::newRow("3 C2 ignored") << 3 << "C2" << 3 << "";
    // Clearing every destination in state 2 returns to idle and answers the pending request with
    // 2.
    QTest::newRow("clear all while announced") << 2 << "clear" << 0 << "";
}

void TestNpTranceiver::sureStates()
{
    QFETCH(int, start);
    QFETCH(QString, event);
    QFETCH(int, next);
    QFETCH(QString, written);

    // No timers: each event is fed by one explicit onReadyRead, onSureTimer or onClear call, so
    // the state is read right after it.
    Harness h(false);
    NpTranceiver *t = h.tranceiver;
    Request sure;
    sure.sure = true;
    // The 200 ms delay is waited out before our C1 is written, hence the QTRY on the write count.
    sure.delay = 200;
    sure.destination = 5;
    sure.payload = QByteArray::fromHex("A5810203");
    if (start == 1) {
        // The peer's C1 makes the transceiver answer C3 and enter state 1.
        h.push(NpTranceiver::C1);
        t->onReadyRead();
    } else if (start >= 2) {
        h.submit(sure);
        QTRY_COMPARE(h.unit->writeCount(), 1);
        QCOMPARE(h.unit->writes().last(), NpTranceiver::C1);
        if (start == 3) {
            // C3 lets the coded frame go, which is state 3.
            h.push(NpTranceiver::C3);
            t->onReadyRead();
        }
    }
    QCOMPARE(toState(t), start);
    // Only writes made by the event count, not those of the setup.
    const int before = h.unit->writeCount();
    const QByteArray frame = answerFrom(9, QByteArray::fromHex("0102"));

    if (event.startsWith('C')) {
        // "C3" gives mid(1) "3", so the short frame built is 0xC3.
        h.push(NpTranceiver::shortFrame(quint8(0xC0 + event.mid(1).toInt())));
        t->onReadyRead();
    } else if (event == "frame") {
        h.push(frame);
        t->onReadyRead();
    } else if (event == "badframe") {
        QByteArray bad = frame;
        // XOR with 0x5A flips the last byte, so the frame's check fails.
        bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x5A);
        h.push(bad);
        t->onReadyRead();
    } else if (event == "timer") {
        t->onSureTimer();
    } else if (event == "clear") {
        // A destination of 0 clears every destination.
        t->onClear(0, 0);
    }

    QCOMPARE(toState(t), next);
    const QList<QByteArray> after = h.unit->writes().mid(before);
    if (written.isEmpty()) {
        QCOMPARE(after.size(), 0);
    } else if (written == "frame") {
        QCOMPARE(after.size(), 1);
        // The frame leaves coded (its command byte is 0xA5) and with the confirmation flag.
        NpPacket sent;
        // The written frame must carry a good CRC and the flag; decoding its content must give
        // back the submitted payload.
        sent.fromByteArray(after.first());
        QVERIFY(sent.validateCrc());
        QVERIFY(sent.sureTypeFrFlag());
        np::data_convertion::CommonNpConverter converter;
        QCOMPARE(converter.decodePacket(sent).payload(), QByteArray::fromHex("A5810203"));
    } else {
        QCOMPARE(after.size(), 1);
        // The other written values are single short frames built the same way as the events.
        QCOMPARE(after.first(), NpTranceiver::shortFrame(quint8(0xC0 + written.mid(1).toInt())));
    }
    if (event == "frame" || event == "badframe")
        QCOMPARE(h.unsolicited(), event == "frame" ? 1 : 0);
    if (event == "clear")
        QCOMPARE(h.results(), QStringLiteral("2"));
}

void TestNpTranceiver::sureSilentPeer()
{
    Harness h;
    Request r;
    r.sure = true;
    r.delay = 50;
    // The device asks for 7 tries, yet only three C1 writes are expected.
    r.tries = 7; // a confirmed frame has 3 tries whatever the device says
    h.submit(r);
    QTRY_VERIFY_WITH_TIMEOUT(h.answeredRequests() == 1, 8000);
    QCOMPARE(h.results(), QStringLiteral("1"));
    const QList<QByteArray> writes = h.unit->writes();
    QCOMPARE(writes, (QList<QByteArray> {NpTranceiver::C1, NpTranceiver::C1, NpTranceiver::C1}));
    const QList<qint64> times = h.unit->writeTimes();
    for (int i = 1; i < times.size(); ++i) {
        const qint64 gap = times.at(i) - times.at(i - 1);
        // Each repeated C1 follows the previous by about 1000 ms plus the 50 ms delay, not by the
        // 2000 ms time-out.
        QVERIFY2(gap >= 1000 + 50 - 5 && gap < 1000 + 50 + 1500, qPrintable(QString::number(gap)));
    }
    // After the last try the exchange is back to idle.
    QCOMPARE(h.tranceiver->sureState(), 0);
}

void TestNpTranceiver::sureAcceptedFrameIsCodedAndAnswered()
{
    Harness h;
    Request r;
    r.sure = true;
    r.delay = 10;
    r.timeout = 3000;
    r.payload = QByteArray::fromHex("B00102");
    h.submit(r);
    QTRY_COMPARE(h.unit->writeCount(), 1);
    // The peer's C3 lets the frame follow as the second write, putting the exchange in state 3.
    h.push(NpTranceiver::C3);
    QTRY_COMPARE(h.unit->writeCount(), 2);
    QCOMPARE(h.tranceiver->sureState(), 3);
    NpPacket sent;
    sent.fromByteArray(h.unit->writes().at(1));
    // Four content bytes go out instead of the three in the payload: the three coded bytes and one
    // tail byte.
    QCOMPARE(sent.content().size(), 4); // B0 and two data bytes coded, one tail byte
    // C4 closes the exchange: the state is idle and the queue is empty, but the request is not
    // answered yet.
    h.push(NpTranceiver::C4);
    QTRY_COMPARE(h.tranceiver->sureState(), 0);
    QCOMPARE(h.tranceiver->mainQueueSize(), 0);
    QCOMPARE(h.answeredRequests(), 0); // now it waits for its answer frame
    h.push(answerFrom(5, QByteArray::fromHex("3301"), 3));
    QTest::qWait(50);
    // 33 differs from the request's first byte B0, so this frame goes up unsolicited.
    QCOMPARE(h.unsolicited(), 1); // first byte differs
    // The answer to B0 travels coded, as a station sends it.
    NpPacket answer;
    answer.setDestinationNetworkAddress(0);
    answer.setSourceNetworkAddress(5);
    answer.setSourcePortAddress(3);
    answer.setDestinationPortAddress(1);
    answer.setPayload(QByteArray::fromHex("B0AA"));
    np::data_convertion::CommonNpConverter converter;
    NpPacket coded = answer;
    // Coded like the outgoing frame, and the reply shows the payload decoded again.
    coded.setContent(converter.encode(answer.content()));
    h.push(coded.toByteArray());
    QTRY_COMPARE(h.answeredRequests(), 1);
    QCOMPARE(h.results(), QStringLiteral("0"));
    QCOMPARE(h.repliesFor(h.ids.first()).first().packet.payload(), QByteArray::fromHex("B0AA"));
    // The C1 and the coded frame, each written once, with no retry after the C4.
    QCOMPARE(h.unit->writeCount(), 2); // C1 and the frame, once
}

void TestNpTranceiver::sureBlocksOtherFrames()
{
    Harness h;
    Request sure;
    sure.sure = true;
    sure.delay = 10;
    Request other;
    other.destination = 6;
    other.delay = 10;
    h.submit(sure);
    h.submit(other);
    QTRY_COMPARE(h.unit->writeCount(), 1);
    QTest::qWait(200);
    // While the confirmed exchange is open, other's frame to station 6 is held back even though
    // its 10 ms delay has passed.
    QCOMPARE(h.unit->writes(), QList<QByteArray> {NpTranceiver::C1});
    h.push(NpTranceiver::C3);
    QTRY_COMPARE(h.unit->writeCount(), 2);
    QTest::qWait(100);
    // Still held while the exchange waits for C4.
    QCOMPARE(h.unit->writeCount(), 2);
    h.push(NpTranceiver::C4);
    QTRY_COMPARE(h.unit->writeCount(), 3);
    // After C4 the held frame to 6 goes out.
    QCOMPARE(quint8(h.unit->writes().at(2).at(2)), quint8(6));
}

void TestNpTranceiver::sureReceivedFrameIsConfirmed()
{
    Harness h;
    // A peer's C1 is answered at once with C3.
    h.push(NpTranceiver::C1);
    QTRY_COMPARE(h.unit->writeCount(), 1);
    QCOMPARE(h.unit->writes().first(), NpTranceiver::C3);
    // The flagged frame that follows is reported and confirmed with C4, and the exchange goes back
    // to idle.
    h.push(stationFrame(9, 0, 4, 1, QByteArray::fromHex("4142"), true));
    QTRY_COMPARE(h.unsolicited(), 1);
    QCOMPARE(h.unit->writes().last(), NpTranceiver::C4);
    QCOMPARE(h.tranceiver->sureState(), 0);
    QCOMPARE(h.replies.first().packet.payload(), QByteArray::fromHex("4142"));
}

// ---------------------------------------------------------------------------

void TestNpTranceiver::trafficMonitor()
{
    Harness h;
    QList<QList<QVariant>> reports;
    connect(h.tranceiver, &NpTranceiver::toTrafficMonitor, this,
        [&](qint64 gap, bool sent, QString address, QString text, QByteArray data, QString port) {
            reports.append({gap, sent, address, text, data, port});
        });
    // The duplicate 5 is dropped and order is kept.
    h.tranceiver->setTrafficFilters({"5", "7", "5"});
    QCOMPARE(h.tranceiver->trafficFilters(), (QStringList {"5", "7"}));

    Request sure;
    sure.sure = true;
    sure.delay = 0;
    h.submit(sure);
    // One C1 write is reported once per watched address, so twice here.
    QTRY_COMPARE(reports.size(), 2); // C1 once per watched address
    QCOMPARE(reports.at(0).at(2).toString(), QStringLiteral("5"));
    QCOMPARE(reports.at(1).at(2).toString(), QStringLiteral("7"));
    QCOMPARE(reports.at(0).at(0).toLongLong(), 0LL); // the first report has no gap
    QCOMPARE(reports.at(0).at(1).toBool(), true);
    QCOMPARE(reports.at(0).at(4).toByteArray(), NpTranceiver::C1);
    QCOMPARE(reports.at(0).at(5).toString(), QStringLiteral("FAKE\\1"));
    QVERIFY(reports.at(0).at(3).toString().isEmpty());
    // Clears the open confirmed exchange so the plain requests that follow are not held behind it.
    h.tranceiver->onClear(0, 0);
    reports.clear();

    Request to5;
    to5.delay = 0;
    to5.payload = QByteArray::fromHex("A1");
    Request to9 = to5;
    to9.destination = 9;
    h.submit(to9);
    h.submit(to5);
    // The earlier C1 plus the frames to 9 and 5 make three writes.
    QTRY_COMPARE(h.unit->writeCount(), 3);
    QTest::qWait(50);
    // Only station 5 is watched among these destinations, so the frame to 9 is not reported.
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().at(2).toString(), QStringLiteral("5"));
    NpPacket shown;
    shown.fromByteArray(reports.first().at(4).toByteArray());
    // The report shows the payload before coding, inside a frame whose CRC still checks.
    QCOMPARE(shown.payload(), QByteArray::fromHex("A1")); // before coding
    QVERIFY(shown.validateCrc());

    h.push(answerFrom(7, QByteArray::fromHex("30")) + answerFrom(9, QByteArray::fromHex("31")));
    // Only station 7's answer is reported, as received (sent false); station 9 is not watched.
    QTRY_COMPARE(reports.size(), 2);
    QTest::qWait(50);
    QCOMPARE(reports.size(), 2);
    QCOMPARE(reports.last().at(1).toBool(), false);
    QCOMPARE(reports.last().at(2).toString(), QStringLiteral("7"));

    h.tranceiver->removeTrafficFilters({"7"});
    QCOMPARE(h.tranceiver->trafficFilters(), QStringList {"5"});
    h.tranceiver->dropFilters();
    QVERIFY(h.tranceiver->trafficFilters().isEmpty());
}

void TestNpTranceiver::trafficNeedsFilters()
{
    Harness h;
    int reports = 0;
    connect(h.tranceiver, &NpTranceiver::toTrafficMonitor, this, [&] { ++reports; });
    // No filters are set, so neither writes, reads nor the short frame produce a report.
    h.submit(Request());
    h.push(answerFrom(9, QByteArray::fromHex("01")) + NpTranceiver::C2);
    QTRY_COMPARE(h.unit->writeCount(), 1);
    QTRY_COMPARE(h.unsolicited(), 1);
    QCOMPARE(reports, 0);
}

void TestNpTranceiver::transitMode()
{
    Harness h;
    QList<QByteArray> passed;
    connect(h.tranceiver, &NpTranceiver::transitDataReceived, this, [&](QByteArray d) { passed.append(d); });
    Request pending;
    // The 5 s delay keeps the request in the queue when transit mode starts.
    pending.delay = 5000;
    h.submit(pending);
    QTRY_COMPARE(h.tranceiver->mainQueueSize(), 1);
    // Switching on answers the pending request with 2 and empties the queue; new requests are
    // refused with 2 as well.
    h.tranceiver->setTransitMode(true);
    QCOMPARE(h.results(), QStringLiteral("2"));
    QCOMPARE(h.tranceiver->mainQueueSize(), 0);
    h.submit(Request());
    QTRY_COMPARE(h.results(), QStringLiteral("2,2"));

    const QByteArray frame = answerFrom(5, QByteArray::fromHex("1001"));
    // Leading junk, a frame and a short frame: the frame and the short frame are passed on as two
    // pieces, the junk is not.
    h.push(QByteArray::fromHex("0102") + frame + NpTranceiver::C1);
    QTRY_COMPARE(passed.size(), 2);
    QCOMPARE(passed.at(0), frame);
    QCOMPARE(passed.at(1), NpTranceiver::C1);
    QCOMPARE(h.unsolicited(), 0);
    // Nothing is written, not even a C3 for the C1.
    QCOMPARE(h.unit->writeCount(), 0); // no C3: no exchange in transit mode

    const QByteArray outside = QByteArray::fromHex("3041050111deadbeef");
    // Outside bytes go to the port unchanged only while transit mode is on.
    h.tranceiver->onSendTransitData(outside);
    QCOMPARE(h.unit->writes(), QList<QByteArray> {outside});

    h.tranceiver->setTransitMode(false);
    h.tranceiver->onSendTransitData(outside);
    // After switching off, the outside bytes are not written, and plain requests go out and are
    // answered again.
    QCOMPARE(h.unit->writeCount(), 1);
    h.submit(Request());
    QTRY_COMPARE(h.unit->writeCount(), 2);
    h.push(answerFrom(5, QByteArray::fromHex("1002")));
    QTRY_COMPARE(h.results(), QStringLiteral("2,2,0"));
}

void TestNpTranceiver::clearOneDestination()
{
    Harness h;
    Request a;
    a.timeout = 10000;
    Request waiting = a;
    waiting.payload = QByteArray::fromHex("11");
    Request other = a;
    other.destination = 6;
    // The 3 s delay keeps station 6's request queued through both clears.
    other.delay = 3000;
    h.submit(a);
    h.submit(waiting);
    h.submit(other);
    QTRY_COMPARE(h.unit->writeCount(), 1);
    // Clearing station 5 answers both its requests with 2 and leaves the one for 6 without a
    // reply.
    h.tranceiver->onClear(5);
    QCOMPARE(h.results(), QStringLiteral("2,2,x0"));
    QCOMPARE(h.tranceiver->mainQueueSize(), 1); // station 6 keeps its place
    // Clearing 0 answers the rest; the wait shows no later reply.
    h.tranceiver->onClear(0);
    QCOMPARE(h.results(), QStringLiteral("2,2,2"));
    QCOMPARE(h.tranceiver->mainQueueSize(), 0);
    QTest::qWait(100);
    QCOMPARE(h.results(), QStringLiteral("2,2,2"));
}

void TestNpTranceiver::updaterForm()
{
    // Timers run; the form changes coding, answers and what goes up.
    Harness h(true, NpTranceiver::UpdaterForm);
    Request r;
    r.payload = QByteArray::fromHex("A1");
    h.submit(r);
    QTRY_COMPARE(h.unit->writeCount(), 1);
    NpPacket sent;
    sent.fromByteArray(h.unit->writes().first());
    // The content goes out as submitted, without the coding the agent form applies.
    QCOMPARE(sent.content(), QByteArray::fromHex("A1")); // not coded
    QVERIFY(sent.validateCrc());
    // Only frames whose check bytes hold go up. A fragment, a damaged frame or a short frame loses
    // only its start byte, so the frame behind it is still found.
    QByteArray bad = answerFrom(5, QByteArray::fromHex("A1B2C3"));
    // Zeroing the last byte breaks the frame's check bytes.
    bad[bad.size() - 1] = 0;
    h.push(QByteArray::fromHex("3045") + bad + NpTranceiver::C4 + answerFrom(6, QByteArray::fromHex("D4")));
    QTRY_COMPARE(h.unsolicited(), 1);
    QCOMPARE(h.replies.at(0).packet.payload(), QByteArray::fromHex("D4"));
    // Unmatched frames go up with the NpResultDerived command in this form.
    QCOMPARE(h.replies.at(0).command, int(NpResultDerived));
    h.push(answerFrom(7, QByteArray::fromHex("E5")));
    QTRY_COMPARE(h.unsolicited(), 2);
    QCOMPARE(h.replies.at(1).packet.payload(), QByteArray::fromHex("E5"));
    QCOMPARE(h.results(), QStringLiteral("x0")); // a send is never answered
}

void TestNpTranceiver::toolForm()
{
    Harness h(true, NpTranceiver::ToolForm);
    Request r;
    // The destination field is sent as the tool's command byte.
    r.destination = 3; // the updater protocol's command byte
    r.port = 0;
    // Neither the 5 s delay nor the confirmed exchange hold the write back in this form.
    r.delay = 5000;
    r.sure = true;
    r.timeout = 10000;
    r.payload = QByteArray::fromHex("B1");
    const TransportMessageId id = h.submit(r);
    QTRY_COMPARE(h.unit->writeCount(), 1); // at once: no delay, no confirmed exchange
    NpPacket sent;
    sent.fromByteArray(h.unit->writes().first());
    QCOMPARE(sent.content(), QByteArray::fromHex("B1"));
    QCOMPARE(sent.sourcePortAddress(), 1); // the unit's port nibble
    QVERIFY(sent.sureTypeFrFlag());
    // A short frame and a frame with another command byte go up as they are; the next frame with
    // the request's command byte answers it, whatever its source address (the error code) holds.
    h.push(NpTranceiver::C1 + stationFrame(245, 0, 0, 0, QByteArray())
        + stationFrame(240, 3, 0, 0, QByteArray::fromHex("B1F0")));
    QTRY_COMPARE(h.answeredRequests(), 1);
    QCOMPARE(h.results(), QStringLiteral("0"));
    QCOMPARE(h.repliesFor(id).first().packet.payload(), QByteArray::fromHex("B1F0"));
    QCOMPARE(h.repliesFor(id).first().packet.sourceNetworkAddress(), 240);
    QCOMPARE(h.unsolicited(), 1);
    QCOMPARE(h.repliesFor(0).first().command, int(NpResultDerived));
    QCOMPARE(h.repliesFor(0).first().packet.sourceNetworkAddress(), 245);
    // No C3 goes out for the peer's C1 in this form.
    QCOMPARE(h.unit->writeCount(), 1); // no C3 for the peer's C1
    // The transit flag is only kept: requests still go out, nothing is passed through.
    h.tranceiver->setTransitMode(true);
    QVERIFY(h.tranceiver->transitMode());
    // Writes nothing here, which the count of 2 below confirms.
    h.tranceiver->onSendTransitData(QByteArray::fromHex("3001"));
    Request next = r;
    next.payload = QByteArray::fromHex("B2");
    h.submit(next);
    QTRY_COMPARE(h.unit->writeCount(), 2);
    // A send in this form is answered only when its answer frame arrives, so the new request has
    // no reply yet.
    QCOMPARE(h.results(), QStringLiteral("0,x0"));
}

void TestNpTranceiver::toolFormTimeoutClearAndDisplace()
{
    Harness h(true, NpTranceiver::ToolForm);
    Request r;
    r.destination = 2;
    // 300 ms with 3 tries, yet one write and one reply with 1 are expected.
    r.timeout = 300;
    r.tries = 3;
    h.submit(r);
    // Reported once after the time-out, never retried, whatever the tries.
    QTRY_COMPARE_WITH_TIMEOUT(h.results(), QStringLiteral("1"), 5000);
    QTest::qWait(700);
    QCOMPARE(h.results(), QStringLiteral("1"));
    QCOMPARE(h.unit->writeCount(), 1);
    // A late answer matches nothing any more.
    h.push(stationFrame(240, 2, 0, 0, QByteArray()));
    QTRY_COMPARE(h.unsolicited(), 1);

    // A new request takes the place of the one in flight; a clear of its command byte or of
    // every destination drops the one in flight.
    r.timeout = 10000;
    h.submit(r);
    // The second request replaces the first in flight, which is answered with 2; both are written,
    // giving three writes.
    h.submit(r);
    QTRY_COMPARE(h.unit->writeCount(), 3);
    QCOMPARE(h.results(), QStringLiteral("1,2,x0"));
    // 255 is not the command byte 2, so nothing changes.
    h.tranceiver->onClear(255);
    QCOMPARE(h.results(), QStringLiteral("1,2,x0"));
    // Clearing 0 drops the request in flight with 2, so its late answer goes up unsolicited.
    h.tranceiver->onClear(0);
    QCOMPARE(h.results(), QStringLiteral("1,2,2"));
    h.push(stationFrame(240, 2, 0, 0, QByteArray()));
    QTRY_COMPARE(h.unsolicited(), 2);
    QCOMPARE(h.results(), QStringLiteral("1,2,2"));

    // The five time-outs in a row that flush the agent's queue flush nothing here.
    QString expected = h.results();
    r.timeout = 100;
    for (int i = 0; i < 6; ++i) {
        h.submit(r);
        expected += QStringLiteral(",1");
        QTRY_COMPARE_WITH_TIMEOUT(h.results(), expected, 5000);
    }
    // 1 + 2 + 6 writes: each of the six time-outs answers with 1, with no flush.
    QCOMPARE(h.unit->writeCount(), 9);
}

void TestNpTranceiver::nullUnit()
{
    // Without a unit the transceiver destroys itself, which the guarded pointer reports as null.
    QPointer<NpTranceiver> t = new NpTranceiver(nullptr);
    QTRY_VERIFY(t.isNull());
}

// The moc include is needed because the Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(TestNpTranceiver)
#include "tst_nptranceiver.moc"
