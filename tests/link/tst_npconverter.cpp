/*
 * Checks CommonNpConverter at two levels. At the byte level, encode and decode are tested against
 * fixed vectors, size formulas and random round trips. At the packet level, encodePacket and
 * decodePacket decide from the addresses, the port and the first content byte whether a packet's
 * content is coded at all. Encoding keeps the first byte and adds one byte per started group of
 * seven later bytes. The packet level must also rewrite the length field and check bytes and keep
 * the content within the packet's limit. Random inputs come from fixed seeds, so a failing case
 * repeats on every run.
 */
#include <QRandomGenerator>
#include <QtTest>

#include "link/np/commonnpconverter.h"

using np::data_convertion::CommonNpConverter;
using np::data_convertion::NpDataConverter;

class TestNpConverter : public QObject
{
    Q_OBJECT
private slots:
    void name();
    void examples_data();
    void examples();
    void roundTripEveryLength();
    void codedLayout();
    void decodeAnyLength();
    void shortInputsUnchanged();
    void encodeRule_data();
    void encodeRule();
    void decodeRule_data();
    void decodeRule();
    void longContentIsCut();
};

namespace {
// Parses spaced hex such as "A5 81 02" into raw bytes; the spaces are stripped first so the
// vectors stay readable.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

void TestNpConverter::name()
{
    CommonNpConverter converter;
    QCOMPARE(converter.name(), QStringLiteral("CommonNpConverter"));
}

void TestNpConverter::examples_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("coded");
    // Each row is checked in both directions, so the coded column must decode back to exactly the
    // plain column.
    QTest::newRow("three bytes") << hex("A5 81 02") << hex("A5 C0 81 82");
    QTest::newRow("two groups") << hex("A0 01 02 03 04 05 06 07 08")
                                << hex("A0 80 81 81 82 82 83 83 84 D5 80");
    QTest::newRow("two bytes") << hex("A0 01") << hex("A0 80 81");
    // The seven bytes after the first form exactly one group, so one byte is added: 8 plain bytes
    // become 9 coded bytes.
    QTest::newRow("one full group") << hex("A0 FF FF FF FF FF FF FF")
                                    << hex("A0 FF FF FF FF FF FF FF FF");
}

void TestNpConverter::examples()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, coded);
    CommonNpConverter converter;
    // Comparing hex text instead of raw bytes makes a failure print readable byte lists.
    QCOMPARE(converter.encode(plain).toHex(' '), coded.toHex(' '));
    QCOMPARE(converter.decode(coded).toHex(' '), plain.toHex(' '));
}

void TestNpConverter::roundTripEveryLength()
{
    CommonNpConverter converter;
    // The fixed seed makes the 1620 random inputs (81 lengths, 20 each) the same on every run.
    QRandomGenerator random(1214);
    for (int length = 0; length <= 80; ++length) {
        for (int round = 0; round < 20; ++round) {
            QByteArray plain;
            for (int i = 0; i < length; ++i)
                plain.append(char(random.bounded(256)));
            const QByteArray coded = converter.encode(plain);
            // One extra byte for each started group of seven bytes after the first, and none for
            // inputs under two bytes. Example: length 9 gives (8 + 6) / 7 = 2 groups, so 11 coded
            // bytes, as in the "two groups" row.
            const int groups = length < 2 ? 0 : (length - 1 + 6) / 7;
            QCOMPARE(coded.size(), length + groups);
            QCOMPARE(converter.decode(coded), plain);
        }
    }
}

void TestNpConverter::codedLayout()
{
    // Every byte after the first carries the top bit on the wire.
    CommonNpConverter converter;
    // Twenty zero bytes: the 19 after the first make (19 + 6) / 7 = 3 groups, hence 23 coded
    // bytes.
    const QByteArray coded = converter.encode(QByteArray(20, '\0'));
    for (int i = 1; i < coded.size(); ++i)
        QVERIFY(quint8(coded.at(i)) & 0x80);
    QCOMPARE(coded.size(), 20 + 3);
}

void TestNpConverter::decodeAnyLength()
{
    // Received contents need not come from our encoder: every length decodes to its first part.
    CommonNpConverter converter;
    QRandomGenerator random(77);
    for (int length = 3; length <= 60; ++length) {
        QByteArray coded;
        for (int i = 0; i < length; ++i)
            coded.append(char(random.bounded(256)));
        // Bytes that decode drops: one per full run of eight coded bytes after the first, plus one
        // for a shorter leftover run; the second term is 0 when length % 8 == 1, meaning no
        // leftover. Example: length 10 gives 9 / 8 + 1 = 2, so 8 plain bytes; length 9 gives 1 + 0
        // = 1, also 8; length 3 gives 0 + 1 = 1, so 2.
        const int tails = (length - 1) / 8 + (length % 8 == 1 ? 0 : 1);
        const QByteArray plain = converter.decode(coded);
        QCOMPARE(plain.size(), length - tails);
        // Only the first byte is compared, because random input need not be anything encode could
        // have produced.
        QCOMPARE(plain.at(0), coded.at(0));
    }
}

void TestNpConverter::shortInputsUnchanged()
{
    CommonNpConverter converter;
    QCOMPARE(converter.encode(QByteArray()), QByteArray());
    QCOMPARE(converter.encode(hex("F0")), hex("F0"));
    // Two coded bytes are also returned as they are; the decodeAnyLength range therefore starts at
    // three.
    QCOMPARE(converter.decode(hex("F0 81")), hex("F0 81"));
    QCOMPARE(converter.decode(hex("F0")), hex("F0"));
}

void TestNpConverter::encodeRule_data()
{
    QTest::addColumn<int>("destination");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("destinationPort");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("coded");

    // The rows cover the threshold on the first payload byte (0x9F stays plain, 0xA0 is coded),
    // the case where both addresses are 255, and extended ports, where the extension byte sits in
    // front of the payload.
    QTest::newRow("plain command below 160") << 5 << 1 << 3 << hex("20 01 02") << false;
    QTest::newRow("command 160 coded") << 5 << 1 << 3 << hex("A0 01 02") << true;
    QTest::newRow("command 159 plain") << 5 << 1 << 3 << hex("9F 01 02") << false;
    QTest::newRow("one byte never changes") << 5 << 1 << 3 << hex("F0") << false;
    QTest::newRow("empty content") << 5 << 1 << 3 << QByteArray() << false;
    QTest::newRow("both addresses 255") << 255 << 255 << 3 << hex("A0 01 02") << false;
    QTest::newRow("only destination 255") << 255 << 1 << 3 << hex("A0 01 02") << true;
    QTest::newRow("only source 255") << 1 << 255 << 3 << hex("A0 01 02") << true;
    // For port 0xE02 the decision follows the command byte after the extension byte; for 0xE05 the
    // row with command 0x20 is still coded.
    QTest::newRow("extended 0xE02 command 0x20") << 5 << 1 << 0xE02 << hex("20 01") << false;
    QTest::newRow("extended 0xE02 command 0xB0") << 5 << 1 << 0xE02 << hex("B0 01") << true;
    QTest::newRow("extended 0xE02 without command") << 5 << 1 << 0xE02 << QByteArray() << false;
    QTest::newRow("extended 0xE05 command 0x20") << 5 << 1 << 0xE05 << hex("20 01") << true;
    QTest::newRow("extended 0xE05 without command") << 5 << 1 << 0xE05 << QByteArray() << false;
    QTest::newRow("extended both 255") << 255 << 255 << 0xE05 << hex("20 01") << false;
}

void TestNpConverter::encodeRule()
{
    QFETCH(int, destination);
    QFETCH(int, source);
    QFETCH(int, destinationPort);
    QFETCH(QByteArray, payload);
    QFETCH(bool, coded);

    NpPacket packet;
    packet.setDestinationNetworkAddress(quint8(destination));
    packet.setSourceNetworkAddress(quint8(source));
    packet.setPayload(payload);
    packet.setDestinationPortAddress(uint(destinationPort));
    // The content is captured before encoding; for an extended port it already includes the
    // extension byte.
    const QByteArray content = packet.content();

    CommonNpConverter converter;
    NpPacket sent = converter.encodePacket(packet);
    QCOMPARE(packet.content(), content); // the original stays as it was
    // encodePacket must match the byte-level encode of the whole content, or leave the content
    // untouched when the row says plain.
    const QByteArray expected = coded ? converter.encode(content) : content;
    QCOMPARE(sent.content().toHex(' '), expected.toHex(' '));
    // The low five bits of header byte 1 hold the content length, and they must show the coded
    // size rather than the plain one.
    QCOMPARE(quint8(sent.header().at(1)) & 0x1F, expected.size());
    // The check bytes only need to be fresh when the content was rewritten.
    QVERIFY(!coded || sent.validateCrc());
}

void TestNpConverter::decodeRule_data()
{
    QTest::addColumn<int>("destination");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("sourcePort");
    QTest::addColumn<QByteArray>("plainContent");
    QTest::addColumn<bool>("coded");

    QTest::newRow("received plain below 160") << 1 << 5 << 3 << hex("20 01 02") << false;
    QTest::newRow("received coded 160") << 1 << 5 << 3 << hex("A0 01 02") << true;
    QTest::newRow("received both 255") << 255 << 255 << 3 << hex("A0 01 02") << false;
    QTest::newRow("received extended 0xE02 command 0x20") << 1 << 5 << 0xE02 << hex("02 20 01") << false;
    QTest::newRow("received extended 0xE02 command 0xB0") << 1 << 5 << 0xE02 << hex("02 B0 01") << true;
    QTest::newRow("received extended 0xE05") << 1 << 5 << 0xE05 << hex("05 20 01") << true;
}

void TestNpConverter::decodeRule()
{
    QFETCH(int, destination);
    QFETCH(int, source);
    QFETCH(int, sourcePort);
    QFETCH(QByteArray, plainContent);
    QFETCH(bool, coded);

    CommonNpConverter converter;
    const QByteArray wireContent = coded ? converter.encode(plainContent) : plainContent;
    NpPacket received;
    received.setDestinationNetworkAddress(quint8(destination));
    received.setSourceNetworkAddress(quint8(source));
    // Only the nibble 0xE is written as the source port. The extension value travels as the first
    // content byte, which the plainContent rows already start with, such as 02 in "02 B0 01".
    received.setSourcePortAddress(sourcePort >= 0xE00 ? 0xE : uint(sourcePort));
    received.setContent(wireContent);
    // The check bytes are computed over the wire content, so decodePacket must leave check bytes
    // that are valid for the decoded content.
    received.calcCrc();

    const NpPacket decoded = converter.decodePacket(received);
    QCOMPARE(decoded.content().toHex(' '), plainContent.toHex(' '));
    // The full extended port, such as 0xE02, must come back after decoding.
    QCOMPARE(decoded.sourcePortAddress(), sourcePort);
    QVERIFY(decoded.validateCrc());
}

void TestNpConverter::longContentIsCut()
{
    CommonNpConverter converter;
    NpPacket exact;
    exact.setDestinationNetworkAddress(5);
    // Thirty-three bytes: the 32 after the first make (32 + 6) / 7 = 5 groups, so encoding gives
    // 38, exactly the default content limit.
    exact.setContent(QByteArray(1, '\xA0') + QByteArray(32, '\x11'));
    QCOMPARE(converter.encodePacket(exact).content().size(), 38);
    QCOMPARE(converter.encode(exact.content()).size(), 38);

    NpPacket longer;
    longer.setDestinationNetworkAddress(5);
    // Thirty-four bytes give 34 + 5 = 39 coded bytes, one over the limit of 38.
    longer.setContent(QByteArray(1, '\xA0') + QByteArray(33, '\x11'));
    QCOMPARE(converter.encode(longer.content()).size(), 39);
    const NpPacket sent = converter.encodePacket(longer);
    // encodePacket keeps the first 38 coded bytes, so the last byte is dropped instead of the
    // packet being refused.
    QCOMPARE(sent.content(), converter.encode(longer.content()).left(38));
}

QTEST_GUILESS_MAIN(TestNpConverter)
#include "tst_npconverter.moc"
