/*
 * Tests NpPacket, which holds a five-byte header, a content block and two check bytes, against
 * fixed frames, an external Python crcmod oracle and setter edge cases. Header byte 1 carries the
 * cd flag (0x40), the sureTypeFr flag (0x20) and the content length in its low five bits. Header
 * byte 4 packs the destination port into its high nibble and the source port into its low nibble.
 * A high nibble of 0xE with content turns the first content byte into a port extension, so payload
 * and content differ by that byte. Some setters refresh the stored check bytes and others leave
 * them stale.
 */
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include "link/np/nppacket.h"

class TestNpPacket : public QObject
{
    Q_OBJECT
private slots:
    void frameVectors_data();
    void frameVectors();
    void checkBytesOfText();
    void checkBytesAgainstCrcmod();
    void freshPacket();
    void zeroRegisterSentAsFF();
    void parseShortInput();
    void parseSevenBytes();
    void parseFrame();
    void extendedDestinationPort();
    void extendedSourcePortReadsExtension();
    void setPayloadLimits();
    void setContentCutsAndWritesLength();
    void sourcePortNibble();
    void addressSettersKeepStoredCrc();
    void flagSettersRefreshCrc();
    void lengthAbove31SpillsIntoFlagBit();
    void toStringText();
    void copyKeepsEverything();
};

namespace {
// Parses spaced hex such as "30 40 00" into raw bytes, stripping the spaces first.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

void TestNpPacket::frameVectors_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("cd");
    QTest::addColumn<int>("destination");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("destinationPort");
    QTest::addColumn<int>("sourcePort");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("frame");

    // A fresh packet has the cd flag set, hence 0x40 in header byte 1; reset clears it to 0x00.
    QTest::newRow("fresh") << false << true << 0 << 0 << 0 << 0 << QByteArray() << hex("30 40 00 00 00 BC 70");
    QTest::newRow("after reset") << true << false << 0 << 0 << 0 << 0 << QByteArray() << hex("30 00 00 00 00 C0 12");
    // In this frame the first check byte is FF, the value written when that register ends at zero
    // (see zeroRegisterSentAsFF).
    QTest::newRow("presence check, A ends at 0")
        << false << true << 5 << 1 << 0xB << 1 << hex("80") << hex("30 41 05 01 B1 80 FF AA");
    // Ports 0xF and 1 pack into header byte 4 as F1, and addresses 255 go into bytes 2 and 3
    // unchanged.
    QTest::newRow("address read")
        << false << true << 255 << 255 << 0xF << 1 << hex("FF 01") << hex("30 42 FF FF F1 FF 01 5F 39");
}

void TestNpPacket::frameVectors()
{
    QFETCH(bool, reset);
    QFETCH(bool, cd);
    QFETCH(int, destination);
    QFETCH(int, source);
    QFETCH(int, destinationPort);
    QFETCH(int, sourcePort);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, frame);

    // NpPacket(38) sets the content limit to 38, the same limit the default constructor gives.
    NpPacket packet(38);
    if (reset)
        packet.reset();
    packet.setDestinationNetworkAddress(quint8(destination));
    packet.setSourceNetworkAddress(quint8(source));
    packet.setDestinationPortAddress(uint(destinationPort));
    packet.setSourcePortAddress(uint(sourcePort));
    packet.setContent(content);
    QCOMPARE(packet.cdFlag(), cd ? 1 : 0);
    // toByteArray runs before crc(). It recomputes and stores the check bytes (see
    // addressSettersKeepStoredCrc), so crc() can then equal the last two bytes of the frame.
    QCOMPARE(packet.toByteArray().toHex(' '), frame.toHex(' '));
    QCOMPARE(packet.crc(), frame.right(2));
    QVERIFY(packet.validateCrc());

    NpPacket parsed;
    // Parsing the same frame must give back every field, which closes the loop from build to bytes
    // to parse to bytes.
    parsed.fromByteArray(frame);
    QVERIFY(parsed.validateCrc());
    QCOMPARE(parsed.destinationNetworkAddress(), destination);
    QCOMPARE(parsed.sourceNetworkAddress(), source);
    QCOMPARE(parsed.destinationPortAddress(), destinationPort);
    QCOMPARE(parsed.sourcePortAddress(), sourcePort);
    QCOMPARE(parsed.content(), content);
    QCOMPARE(parsed.toByteArray(), frame);
}

void TestNpPacket::checkBytesOfText()
{
    QCOMPARE(NpPacket::npCrcPair("abc").toHex(' '), QByteArray("4d 09"));
}

void TestNpPacket::checkBytesAgainstCrcmod()
{
    // Independent oracle: the remainder of all bytes but the last, XOR the last byte.
    QRandomGenerator random(20261214);
    QList<QByteArray> inputs;
    for (int i = 0; i < 200; ++i) {
        QByteArray bytes;
        // bounded(43) returns 0 to 42, so the input sizes run from 1 to 43 bytes.
        const int size = 1 + int(random.bounded(43));
        for (int j = 0; j < size; ++j)
            bytes.append(char(random.bounded(256)));
        inputs << bytes;
    }
    // Two frame prefixes from frameVectors are added: the bytes that come before their check
    // bytes.
    inputs << hex("30 41 05 01 B1 80") << hex("30 40 00 00 00");

    // For each input the script computes two 8-bit remainders with the given polynomials over all
    // bytes but the last. It XORs each remainder with the last byte and prints FF for a zero
    // result, matching NpPacket's rule that a zero check byte is sent as FF.
    QString script = QStringLiteral(
        "import sys, crcmod\n"
        "fa = crcmod.mkCrcFun(0x10E, initCrc=0, rev=False, xorOut=0)\n"
        "fb = crcmod.mkCrcFun(0x12A, initCrc=0, rev=False, xorOut=0)\n"
        "for line in sys.stdin.read().split():\n"
        "    b = bytes.fromhex(line)\n"
        "    a = fa(b[:-1]) ^ b[-1]\n"
        "    c = fb(b[:-1]) ^ b[-1]\n"
        "    print('%02x%02x' % (a or 0xFF, c or 0xFF))\n");
    QProcess python;
    // Without python3 at this path waitForStarted fails, and without the crcmod module the exit
    // code is not 0.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    QVERIFY(python.waitForStarted(10000));
    for (const QByteArray &bytes : qAsConst(inputs))
        python.write(bytes.toHex() + "\n");
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    // trimmed drops the final newline, so the split yields exactly one line per input.
    const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), inputs.size());
    for (int i = 0; i < inputs.size(); ++i)
        QCOMPARE(NpPacket::npCrcPair(inputs.at(i)).toHex(), lines.at(i).trimmed());
}

void TestNpPacket::freshPacket()
{
    NpPacket packet;
    // The default limit is 38. The header starts as 30 40 00 00 00 and the stored check bytes as
    // 00 00, which fail validation until calcCrc stores BC 70.
    QCOMPARE(packet.maxContentLength(), 38);
    QCOMPARE(packet.header(), hex("30 40 00 00 00"));
    QCOMPARE(packet.crc(), hex("00 00"));
    QCOMPARE(packet.cdFlag(), 1);
    QCOMPARE(packet.sureTypeFrFlag(), 0);
    QCOMPARE(packet.destinationNetworkAddress(), 0);
    QCOMPARE(packet.sourceNetworkAddress(), 0);
    QCOMPARE(packet.destinationPortAddress(), 0);
    QCOMPARE(packet.sourcePortAddress(), 0);
    QVERIFY(packet.content().isEmpty());
    QVERIFY(!packet.validateCrc());
    QCOMPARE(packet.calcCrc(), hex("BC 70"));
    QVERIFY(packet.validateCrc());

    // reset clears the cd flag and the stored check bytes; toByteArray then writes C0 12 for the
    // header 30 00 00 00 00.
    packet.reset();
    QCOMPARE(packet.header(), hex("30 00 00 00 00"));
    QCOMPARE(packet.crc(), hex("00 00"));
    QCOMPARE(packet.toByteArray(), hex("30 00 00 00 00 C0 12"));
}

void TestNpPacket::zeroRegisterSentAsFF()
{
    NpPacket packet;
    // The two frames differ only in the first check byte: 00 fails and FF passes, so a zero result
    // must be sent as FF.
    packet.fromByteArray(hex("30 41 05 01 B1 80 00 AA"));
    QVERIFY(!packet.validateCrc());
    packet.fromByteArray(hex("30 41 05 01 B1 80 FF AA"));
    QVERIFY(packet.validateCrc());
}

void TestNpPacket::parseShortInput()
{
    NpPacket packet;
    // With fewer than five bytes, the header is padded with zeros and both content and check bytes
    // stay empty, so validation fails.
    packet.fromByteArray(hex("30 41 05"));
    QCOMPARE(packet.header(), hex("30 41 05 00 00"));
    QVERIFY(packet.content().isEmpty());
    QVERIFY(packet.crc().isEmpty());
    QVERIFY(!packet.validateCrc());
}

void TestNpPacket::parseSevenBytes()
{
    NpPacket packet;
    // Seven bytes means five header bytes plus two check bytes, with no content between them.
    packet.fromByteArray(hex("30 40 00 00 00 BC 70"));
    QVERIFY(packet.content().isEmpty());
    QCOMPARE(packet.crc(), hex("BC 70"));
    QVERIFY(packet.validateCrc());
}

void TestNpPacket::parseFrame()
{
    // Neither start byte, length nor check bytes are validated while parsing.
    NpPacket packet;
    // The content is whatever lies between the header and the last two bytes, so the length 5 in
    // 0x45 is ignored. Byte 4 = 0x23 gives destination port 2 and source port 3.
    packet.fromByteArray(hex("31 45 07 09 23 AA BB 01 02"));
    QCOMPARE(packet.header(), hex("31 45 07 09 23"));
    QCOMPARE(packet.content(), hex("AA BB"));
    QCOMPARE(packet.crc(), hex("01 02"));
    QCOMPARE(packet.destinationPortAddress(), 2);
    QCOMPARE(packet.sourcePortAddress(), 3);
    QVERIFY(!packet.validateCrc());
}

void TestNpPacket::extendedDestinationPort()
{
    NpPacket packet;
    packet.setContent(hex("11 22"));
    // An extended port writes nibble 0xE into header byte 4, puts the low byte 05 in front of the
    // content and raises the length from 2 to 3. The getter then reports 0xE05 = 3589.
    packet.setDestinationPortAddress(0xE05);
    QCOMPARE(packet.content(), hex("05 11 22"));
    QCOMPARE(quint8(packet.header().at(4)) >> 4, 0xE);
    QCOMPARE(quint8(packet.header().at(1)) & 0x1F, 3);
    QCOMPARE(packet.destinationPortAddress(), 3589);
    QCOMPARE(packet.payload(), hex("11 22"));

    // Going back to a plain port removes the extension byte and restores length 2.
    packet.setDestinationPortAddress(3);
    QCOMPARE(packet.content(), hex("11 22"));
    QCOMPARE(quint8(packet.header().at(1)) & 0x1F, 2);
    QCOMPARE(quint8(packet.header().at(4)) >> 4, 3);
    QCOMPARE(packet.destinationPortAddress(), 3);

    // A full content loses its last byte to the extension byte.
    NpPacket full;
    QByteArray bytes;
    for (int i = 0; i < 38; ++i)
        bytes.append(char(i));
    full.setContent(bytes);
    // The content was 00 to 37. With the extension byte 02 in front, the limit of 38 drops the old
    // last byte 37, which leaves 36 at index 37.
    full.setDestinationPortAddress(0xE02);
    QCOMPARE(full.content().size(), 38);
    QCOMPARE(full.content().at(0), char(2));
    QCOMPARE(full.content().at(37), char(36));

    // The nibble 0xE without content is the plain port 14.
    NpPacket empty;
    empty.setDestinationPortAddress(0x0E);
    QCOMPARE(empty.destinationPortAddress(), 14);
}

void TestNpPacket::extendedSourcePortReadsExtension()
{
    NpPacket packet;
    packet.setSourcePortAddress(0xE07); // only the low nibble is kept
    QCOMPARE(packet.sourcePortAddress(), 7);
    packet.setSourcePortAddress(0xE);
    QCOMPARE(packet.sourcePortAddress(), 14);
    // With nibble 0xE and at least two content bytes, the first byte is read as the extension:
    // 0xE00 | 0x09 = 0xE09, and the payload starts after it.
    packet.setContent(hex("09 44"));
    QCOMPARE(packet.sourcePortAddress(), 0xE09);
    QCOMPARE(packet.payload(), hex("44"));
    // A single content byte is not taken as an extension, so the payload equals the content.
    packet.setContent(hex("09"));
    QCOMPARE(packet.payload(), hex("09"));
    // setPayload keeps the existing extension byte and replaces only what follows it.
    packet.setPayload(hex("55 66"));
    QCOMPARE(packet.content(), hex("09 55 66"));
}

void TestNpPacket::setPayloadLimits()
{
    const QByteArray forty(40, '\x5A');
    NpPacket extended;
    extended.setContent(hex("01"));
    extended.setDestinationPortAddress(0xE07);
    // With an extension, a 40-byte payload is cut to 37, so extension plus payload fit the limit
    // of 38.
    extended.setPayload(forty);
    QCOMPARE(extended.content().size(), 38);
    QCOMPARE(extended.content().at(0), char(7));
    QCOMPARE(extended.payload(), QByteArray(37, '\x5A'));

    NpPacket plain;
    plain.setContent(hex("01 02 03"));
    // Without an extension, the payload replaces the whole content and is cut to 38.
    plain.setPayload(forty);
    QCOMPARE(plain.content(), QByteArray(38, '\x5A'));
}

void TestNpPacket::setContentCutsAndWritesLength()
{
    // With limit 10, the 12 bytes are cut to 10 and the length field reads 10. The cd (0x40) and
    // sureTypeFr (0x20) bits beside it are left as they were.
    NpPacket packet(10);
    packet.setSureTypeFrFlag(true);
    packet.setContent(QByteArray(12, '\x01'));
    QCOMPARE(packet.content().size(), 10);
    QCOMPARE(quint8(packet.header().at(1)), quint8(0x40 | 0x20 | 10));
    packet.setContent(hex("01"));
    QCOMPARE(quint8(packet.header().at(1)), quint8(0x40 | 0x20 | 1));
}

void TestNpPacket::sourcePortNibble()
{
    NpPacket packet;
    packet.setDestinationPortAddress(0x5);
    // Only the low nibble of 0x1F is kept, so byte 4 becomes 0x5F and the destination nibble 5 is
    // untouched.
    packet.setSourcePortAddress(0x1F);
    QCOMPARE(quint8(packet.header().at(4)), quint8(0x5F));
    QCOMPARE(packet.sourcePortAddress(), 15);
    QCOMPARE(packet.destinationPortAddress(), 5);
}

void TestNpPacket::addressSettersKeepStoredCrc()
{
    NpPacket packet;
    packet.calcCrc();
    const QByteArray before = packet.crc();
    // Address and port setters leave the stored check bytes alone, so the bytes go stale and
    // validation fails.
    packet.setDestinationNetworkAddress(7);
    packet.setSourceNetworkAddress(9);
    packet.setDestinationPortAddress(3);
    packet.setSourcePortAddress(4);
    QCOMPARE(packet.crc(), before);
    QVERIFY(!packet.validateCrc());
    // toByteArray recomputes and stores the check bytes before returning the frame. Afterwards
    // validateCrc passes, and the last two bytes equal npCrcPair of everything before them.
    const QByteArray frame = packet.toByteArray();
    QVERIFY(packet.validateCrc());
    QCOMPARE(frame.right(2), NpPacket::npCrcPair(frame.left(frame.size() - 2)));
}

void TestNpPacket::flagSettersRefreshCrc()
{
    NpPacket packet;
    packet.setDestinationNetworkAddress(3);
    // setCdFlag recomputes the check bytes over the whole header, including the destination set
    // just before it.
    packet.setCdFlag(false);
    QCOMPARE(packet.cdFlag(), 0);
    QVERIFY(packet.validateCrc());
    packet.setDestinationNetworkAddress(4);
    packet.setSureTypeFrFlag(true);
    QCOMPARE(packet.sureTypeFrFlag(), 1);
    QVERIFY(packet.validateCrc());
    // With cd cleared, sureTypeFr set and empty content, header byte 1 holds only 0x20.
    QCOMPARE(quint8(packet.header().at(1)), quint8(0x20));
}

void TestNpPacket::lengthAbove31SpillsIntoFlagBit()
{
    NpPacket packet;
    // Length 33 = 0x21 does not fit in five bits. Its 0x20 bit lands on the sureTypeFr flag, so
    // the flag reads 1 although it was never set.
    packet.setContent(QByteArray(33, '\x01'));
    QCOMPARE(quint8(packet.header().at(1)), quint8(0x40 | 33));
    QCOMPARE(packet.sureTypeFrFlag(), 1);
}

void TestNpPacket::toStringText()
{
    NpPacket packet;
    packet.setDestinationNetworkAddress(5);
    packet.setSourceNetworkAddress(1);
    packet.setDestinationPortAddress(0xB);
    packet.setSourcePortAddress(1);
    packet.setContent(hex("80"));
    // Data is the full frame after the check bytes are computed, and calcCrc shows the same ffaa
    // as the presence-check row of frameVectors.
    const QString expected = QStringLiteral(
        "NpPacket: {CdFlag: 1;\nSureTypeFrFlag: 0;\nDestinationNetworkAddress: 5;\n"
        "SourceNetworkAddress: 1;\nDestinationPortAddress: 11;\nSourcePortAddress: 1;\n"
        "Payload: 80;\nContent: 80;\nData: 30410501b180ffaa;\nvalidateCrc: 1;\ncalcCrc: ffaa;\n");
    QCOMPARE(packet.toString(), expected);
}

void TestNpPacket::copyKeepsEverything()
{
    // The non-default limit of 20 shows that copy construction, assignment and QVariant transport
    // keep maxContentLength as well as the bytes.
    NpPacket packet(20);
    packet.setContent(hex("A1 02"));
    packet.setDestinationNetworkAddress(8);
    packet.calcCrc();
    NpPacket copy(packet);
    QCOMPARE(copy.header(), packet.header());
    QCOMPARE(copy.content(), packet.content());
    QCOMPARE(copy.crc(), packet.crc());
    QCOMPARE(copy.maxContentLength(), 20);
    NpPacket assigned;
    assigned = packet;
    QCOMPARE(assigned.maxContentLength(), 20);
    QCOMPARE(assigned.toByteArray(), packet.toByteArray());

    // The QVariant round trip matters because exchange messages carry packets as QVariant data.
    const QVariant variant = QVariant::fromValue(packet);
    QCOMPARE(variant.value<NpPacket>().toByteArray(), packet.toByteArray());
}

QTEST_GUILESS_MAIN(TestNpPacket)
#include "tst_nppacket.moc"
