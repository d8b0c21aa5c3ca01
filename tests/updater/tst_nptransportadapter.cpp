// NpTransportAdapter over one end of a socat pty pair, with the Python updater peer on the other
// end: event and resending bits on the wire, the tool form's answer, silence and clear, the
// updater form's delivery, the port list and a failed capture.
#include <QtTest>

#include <QScopedPointer>
#include <QSignalSpy>

#include "link/ports/serialportenumerator.h"
#include "socatpair.h"
#include "updater/nptransportadapter.h"
#include "updaterpeer.h"

namespace {

// Builds a request with only command and data set; every other field stays as a new UpdaterPacket
// leaves it, and the adapter writes the event and resending bits itself when it sends, as the wire
// strings below show.
UpdaterPacket packet(quint8 command, const QByteArray &data)
{
    UpdaterPacket p;
    p.setCommand(command);
    p.setData(data);
    return p;
}

// An enumerator as the registry asks it: any object with the property "available_ports".
class ListedPorts : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList available_ports READ availablePorts)
public:
    // Each entry carries a kind prefix before the backslash, written in three different letter
    // cases, so availablePorts must strip it whatever the case; the first keeps a full /dev path
    // after the prefix.
    QStringList availablePorts() const
    {
        return {
            QStringLiteral("COM\\/dev/ttyS2"), QStringLiteral("com\\COM3"), QStringLiteral("Com\\ttyUSB0")};
    }
};

} // namespace

// Runs the single NpTransportAdapter against a fresh socat pair and UpdaterPeer in each test. The
// peer's frame lines give command, error code, event bit, resending bit and data in hex, in that
// order, as the expected strings show.
class TestNpTransportAdapter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sendsAlternateEventBits();
    void searchCopiesCarryTheResendingBit();
    void resendsKeepTheEventBit();
    void answerIsReceived();
    void silenceIsReportedOnce();
    void otherFramesAreReceivedToo();
    void damagedFramesAreDropped();
    void clearQueueDropsTheRequestInFlight();
    void updaterFormDeliversEveryCheckedFrame();
    void failedCaptureLeavesNoPort();
    void availablePortsWithoutKindPrefix();

private:
    void capture(NpTranceiver::Form form);
    QByteArray peer(const QByteArray &line) { return m_peer->command(line); }

    // The adapter is one process-wide instance, so its event-bit state carries over from test to
    // test; cleanup resets only its port and link form.
    NpTransportAdapter *m_adapter = nullptr;
    QScopedPointer<SocatPair> m_pair;
    QScopedPointer<UpdaterPeer> m_peer;
    // Recreated in init, so its count starts at 0 in every test. Each entry holds the packet and a
    // flag: true for a frame read from the line, false for a request reported after its time-out.
    QScopedPointer<QSignalSpy> m_received;
};

void TestNpTransportAdapter::initTestCase()
{
    m_adapter = NpTransportAdapter::instance();
    // A second call must hand back the same object.
    QCOMPARE(NpTransportAdapter::instance(), m_adapter);
    // Set once for the whole run; capture checks that every captured port reports this rate.
    m_adapter->setBaudRate(115200);
}

void TestNpTransportAdapter::init()
{
    m_pair.reset(new SocatPair);
    QVERIFY(m_pair->start());
    m_peer.reset(new UpdaterPeer);
    // The peer holds end 1 while capture gives the adapter end 0, so the two talk over the pair.
    QVERIFY(m_peer->start(m_pair->end(1)));
    // Made last, after the peer has started, so nothing from set-up is counted.
    m_received.reset(new QSignalSpy(m_adapter, &NpTransportAdapter::receivedNpPacket));
}

void TestNpTransportAdapter::capture(NpTranceiver::Form form)
{
    // The form is set before the port is captured; cleanup puts ToolForm back so each test starts
    // from it.
    m_adapter->setLinkForm(form);
    QVERIFY(m_adapter->capturePort(m_pair->end(0)));
    QVERIFY(m_adapter->isPortCaptured());
    QCOMPARE(m_adapter->baudRate(m_pair->end(0)), 115200);
}

void TestNpTransportAdapter::cleanup()
{
    if (m_adapter->isPortCaptured()) {
        // releasePort must log exactly this debug line; with ignoreMessage the test fails if the
        // line is missing.
        QTest::ignoreMessage(QtDebugMsg, "Release port!");
        m_adapter->releasePort();
        // Polled, because the registry entry, keyed as kind, backslash and device path, need not
        // be gone the moment releasePort returns.
        QTRY_VERIFY(m_adapter->portRegistry()->portUnit(NpTransportAdapter::portKind + "\\" + m_pair->end(0))
            == nullptr);
    }
    QVERIFY(!m_adapter->isPortCaptured());
    m_adapter->setLinkForm(NpTranceiver::ToolForm);
    // Torn down in the reverse order of init: the spy, then the peer on end 1, then the socat pair
    // that owns both ends.
    m_received.reset();
    m_peer.reset();
    m_pair.reset();
}

void TestNpTransportAdapter::sendsAlternateEventBits()
{
    capture(NpTranceiver::ToolForm);
    // The adapter's first packet (this is the first test that sends) carries 1; the bit flips for
    // every new packet.
    m_adapter->onSendNpPacket(packet(StartGettingFile, QByteArray::fromHex("01")));
    // Command StartGettingFile goes out as 1, error 0, event bit 1, resending bit 0, data 01.
    QCOMPARE(peer("read 5000"), QByteArray("ok frame 1 0 1 0 01"));
    for (int i = 1; i <= 3; ++i) {
        m_adapter->onSendNpPacket(packet(GettingPartFile, QByteArray::fromHex("01aa")));
        // Traced: i = 1 gives event bit 0, i = 2 gives 1, i = 3 gives 0, following the 1 of the
        // first packet.
        const QByteArray expected = "ok frame 2 0 " + QByteArray(i % 2 == 1 ? "0" : "1") + " 0 01aa";
        QCOMPARE(peer("read 5000"), expected);
    }
}

void TestNpTransportAdapter::searchCopiesCarryTheResendingBit()
{
    capture(NpTranceiver::ToolForm);
    m_adapter->onSendNpPacket(packet(NetworkSettingsUpdate, QByteArray::fromHex("01")), 1);
    const QByteArray first = peer("read 5000");
    QVERIFY2(first.startsWith("ok frame 4 0 ") && first.endsWith(" 0 01"), first);
    // Field 4 of the split reply ("ok", "frame", command, error, event) is the event bit; it is
    // read instead of assumed, because earlier tests have moved the shared adapter's bit.
    QByteArray bit = first.split(' ').at(4);
    // Each copy is a new packet, and the updater answers it also when it carried out an earlier one.
    for (int i = 0; i < 2; ++i) {
        m_adapter->onSendSearchCopy();
        // Each copy flips the bit of the one before and sets the resending bit, the 1 just before
        // the data.
        bit = bit == "1" ? "0" : "1";
        QCOMPARE(peer("read 5000"), "ok frame 4 0 " + bit + " 1 01");
    }
}

void TestNpTransportAdapter::resendsKeepTheEventBit()
{
    capture(NpTranceiver::ToolForm);
    m_adapter->onSendNpPacket(packet(FinishGettingFile, QByteArray::fromHex("07")), 5);
    const QByteArray sent = peer("read 5000");
    QVERIFY2(sent.startsWith("ok frame 3 0 "), sent);
    const QByteArray bit = sent.split(' ').at(4);
    QCOMPARE(sent, "ok frame 3 0 " + bit + " 0 07");
    // Each resend repeats the frame with the same event bit and the resending bit now 1, until
    // onSendLastNpPacket returns false.
    QVERIFY(m_adapter->onSendLastNpPacket());
    QCOMPARE(peer("read 5000"), "ok frame 3 0 " + bit + " 1 07");
    QVERIFY(m_adapter->onSendLastNpPacket());
    QCOMPARE(peer("read 5000"), "ok frame 3 0 " + bit + " 1 07");
    QVERIFY(!m_adapter->onSendLastNpPacket()); // three sends in all
    // The refused call must put nothing on the wire.
    QCOMPARE(peer("silence 300"), QByteArray("ok"));
}

void TestNpTransportAdapter::answerIsReceived()
{
    capture(NpTranceiver::ToolForm);
    m_adapter->onSendNpPacket(packet(StartGettingFile, QByteArray::fromHex("050000000a00000000")), 5);
    QVERIFY(peer("read 5000").startsWith("ok frame 1 0 "));
    // The answer goes out with error code 240, which the comparisons below read back as NoError,
    // and with the request's command 1.
    QVERIFY(peer("send 1 240 1 0 0502").startsWith("ok "));
    QTRY_COMPARE_WITH_TIMEOUT(m_received->size(), 1, 5000);
    const UpdaterPacket answer(m_received->at(0).at(0).value<NpPacket>());
    // True: this packet was read from the line, not reported at time-out.
    QCOMPARE(m_received->at(0).at(1).toBool(), true);
    QCOMPARE(answer.command(), quint8(StartGettingFile));
    QCOMPARE(answer.errorCode(), quint8(NoError));
    QCOMPARE(answer.data(), QByteArray::fromHex("0502"));
}

void TestNpTransportAdapter::silenceIsReportedOnce()
{
    capture(NpTranceiver::ToolForm);
    QElapsedTimer elapsed;
    elapsed.start();
    m_adapter->onSendNpPacket(packet(GettingPartFile, QByteArray::fromHex("0301020304")), 1);
    QVERIFY(peer("read 5000").startsWith("ok frame 2 0 "));
    QVERIFY(m_received->wait(10000));
    // The time-out report may not come sooner than 900 ms after the send.
    QVERIFY(elapsed.elapsed() >= 900);
    // False marks a time-out report; the packet it carries is the request that went out, not an
    // answer.
    QCOMPARE(m_received->at(0).at(1).toBool(), false);
    const UpdaterPacket sent(m_received->at(0).at(0).value<NpPacket>());
    QCOMPARE(sent.command(), quint8(GettingPartFile));
    QCOMPARE(sent.data(), QByteArray::fromHex("0301020304"));
    // Never retried by the link: the resend is the caller's decision.
    QCOMPARE(peer("silence 1500"), QByteArray("ok"));
    QCOMPARE(m_received->size(), 1);
}

void TestNpTransportAdapter::otherFramesAreReceivedToo()
{
    capture(NpTranceiver::ToolForm);
    m_adapter->onSendNpPacket(packet(FinishGettingFile, QByteArray::fromHex("01")), 5);
    QVERIFY(peer("read 5000").startsWith("ok frame 3 0 "));
    // A frame with another command answers nothing but still goes up; the answer follows.
    QVERIFY(peer("send 0 245 1 0 -").startsWith("ok "));
    QVERIFY(peer("send 3 240 0 0 01").startsWith("ok "));
    QTRY_COMPARE_WITH_TIMEOUT(m_received->size(), 2, 5000);
    QCOMPARE(UpdaterPacket(m_received->at(0).at(0).value<NpPacket>()).errorCode(), quint8(InvalidOperation));
    QCOMPARE(UpdaterPacket(m_received->at(1).at(0).value<NpPacket>()).command(), quint8(FinishGettingFile));
    QCOMPARE(peer("silence 1200"), QByteArray("ok")); // answered: no time-out follows
    QCOMPARE(m_received->size(), 2);
}

void TestNpTransportAdapter::damagedFramesAreDropped()
{
    capture(NpTranceiver::ToolForm);
    m_adapter->onSendNpPacket(packet(NetworkSettingsUpdate, QByteArray()), 5);
    QVERIFY(peer("read 5000").startsWith("ok frame 4 0 "));
    // The reply to a send carries the frame it wrote as hex after "ok ", so mid(3) leaves the
    // bytes to damage.
    QByteArray frame = peer("send 4 240 1 0 -").mid(3);
    QVERIFY(!frame.isEmpty());
    // The same answer with one bit flipped in its error code, then a fragment, then the answer.
    QByteArray damaged = QByteArray::fromHex(frame);
    // Byte 3 holds the error code in the frame layout; had the damaged frame got through, its code
    // would read 244 instead of 240 and the NoError loop below would fail.
    damaged[3] = char(damaged.at(3) ^ 0x04);
    QVERIFY(peer("raw " + damaged.toHex() + "3042").startsWith("ok"));
    QVERIFY(peer("send 4 240 0 1 -").startsWith("ok "));
    // The answer sent before the damage and the one sent after it; the damaged frame and the
    // fragment add no signal.
    QTRY_COMPARE_WITH_TIMEOUT(m_received->size(), 2, 5000);
    for (const QList<QVariant> &signal : qAsConst(*m_received))
        QCOMPARE(UpdaterPacket(signal.at(0).value<NpPacket>()).errorCode(), quint8(NoError));
    // No later signal, time-out report included, may follow.
    QCOMPARE(peer("silence 500"), QByteArray("ok"));
    QCOMPARE(m_received->size(), 2);
}

void TestNpTransportAdapter::clearQueueDropsTheRequestInFlight()
{
    capture(NpTranceiver::ToolForm);
    m_adapter->onSendNpPacket(packet(GettingPartFile, QByteArray::fromHex("01ff")), 1);
    QVERIFY(peer("read 5000").startsWith("ok frame 2 0 "));
    // Drops the request already on the wire, so its time-out is never reported.
    m_adapter->clearQueue();
    QTest::qWait(1800); // past the time-out: nothing is reported for the dropped request
    QCOMPARE(m_received->size(), 0);
    // The next request is in flight as usual.
    m_adapter->onSendNpPacket(packet(GettingPartFile, QByteArray::fromHex("01ee")), 1);
    // The peer does not answer, so the single signal is this request's own time-out report.
    QVERIFY(m_received->wait(10000));
    QCOMPARE(m_received->at(0).at(1).toBool(), false);
}

void TestNpTransportAdapter::updaterFormDeliversEveryCheckedFrame()
{
    capture(NpTranceiver::UpdaterForm);
    // A fragment left from before, a damaged frame, a control frame, then two requests.
    QByteArray damaged = QByteArray::fromHex(peer("send 4 0 1 0 0a0000010000000008").mid(3));
    QVERIFY(m_received->wait(5000));
    m_received->clear();
    // Byte 7 lies in the data, past the five header bytes, so the check bytes no longer match.
    damaged[7] = char(damaged.at(7) ^ 0x10);
    // Fragments stand before and after the damaged frame; none of the three may yield a signal.
    QVERIFY(peer("raw 3045000000" + damaged.toHex() + "30c1be").startsWith("ok"));
    QVERIFY(peer("send 9 0 1 0 -").startsWith("ok "));
    QVERIFY(peer("send 2 0 0 0 0102").startsWith("ok "));
    QTRY_COMPARE_WITH_TIMEOUT(m_received->size(), 2, 5000);
    // The control frame with command 9 is delivered as well, ahead of the request.
    QCOMPARE(UpdaterPacket(m_received->at(0).at(0).value<NpPacket>()).command(), quint8(9));
    QCOMPARE(UpdaterPacket(m_received->at(1).at(0).value<NpPacket>()).data(), QByteArray::fromHex("0102"));
    QCOMPARE(m_received->at(1).at(1).toBool(), true);

    // The answer leaves at once and awaits nothing.
    m_adapter->onSendNpPacket(packet(GettingPartFile, QByteArray::fromHex("01")), 1);
    QVERIFY(peer("read 5000").startsWith("ok frame 2 0 "));
    // Well past the tool form's time-out, yet in this form no report follows an answer.
    QTest::qWait(1500);
    QCOMPARE(m_received->size(), 2);
}

void TestNpTransportAdapter::failedCaptureLeavesNoPort()
{
    QVERIFY(!m_adapter->capturePort(QStringLiteral("/nonexistent/ttyNONE")));
    QVERIFY(!m_adapter->isPortCaptured());
    // A port that is not captured reads 0, unlike the 115200 that capture checks.
    QCOMPARE(m_adapter->baudRate(QStringLiteral("/nonexistent/ttyNONE")), 0);
    // A send without a port reaches the transport with no port name.
    QTest::ignoreMessage(QtDebugMsg, "Invalid port!");
    m_adapter->onSendNpPacket(packet(StartGettingFile, QByteArray()));
    QTest::qWait(200);
    // No signal arrives within 200 ms of a send that had no port.
    QCOMPARE(m_received->size(), 0);
}

void TestNpTransportAdapter::availablePortsWithoutKindPrefix()
{
    ListedPorts listed;
    m_adapter->portRegistry()->addEnumerator(&listed);
    // The adapter reaches the listed names through the registry, which reads the enumerator's
    // available_ports property.
    const QStringList ports = m_adapter->availablePorts();
    QVERIFY2(ports.contains(QStringLiteral("/dev/ttyS2")), qPrintable(ports.join(',')));
    QVERIFY(ports.contains(QStringLiteral("COM3")));
    QVERIFY(ports.contains(QStringLiteral("ttyUSB0")));
    // No entry may keep the prefix, in any letter case.
    for (const QString &port : ports)
        QVERIFY(!port.contains(QStringLiteral("com\\"), Qt::CaseInsensitive));
}

QTEST_GUILESS_MAIN(TestNpTransportAdapter)
#include "tst_nptransportadapter.moc"
