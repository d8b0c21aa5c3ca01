/*
 * Tests the NpValueCodec format codec: the format names, codes and basic data types, value lengths
 * and limits, decoding and encoding of raw bytes for each format, and the scaling applied before a
 * write. Most checks are data-driven: each `_data` slot fills a QtTest table and its paired slot
 * runs once per row. The round-trip checks feed encode output straight into decode using the
 * encoded byte count and a full mask. One check packs integers with Python's struct module in a
 * child process and compares its bytes with the codec's multi-byte formats. Random inputs come
 * from fixed seeds, so every run tests the same values.
 */
#include "model/codec/npvaluecodec.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

using qel_core::network::BasicDataType;

namespace {

// Builds test bytes from hex text so each row shows the exact byte sequence it feeds in or expects
// back.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Expected value m × 10^e for the ber-ratio rows; the power of ten is computed in float and only
// then widened to double.
double ratioValue(int m, int e)
{
    return double(m) * double(std::pow(10.0f, float(e)));
}

} // namespace

// One private slot per check; QtTest runs each `_data` slot just before the slot with the same
// base name.
class TestNpValueCodec : public QObject
{
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void exponentFormats();
    void valueLength();
    void limits();
    void decode_data();
    void decode();
    void encode_data();
    void encode();
    void encodeValue_data();
    void encodeValue();
    void roundTrip_data();
    void roundTrip();
    void scaleForWrite_data();
    void scaleForWrite();
    void multiByteAgainstStruct();
    void everyValueGoesBack();
};

// Each row pairs a format name with its expected numeric code and its basic data type as an int.
void TestNpValueCodec::formats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("type");

    // Names match without regard to case ("BCDX.X" and "Byte"), while "bcd x.x" with a space and
    // "unknown" both give code 0, the same as the empty name.
    const struct { const char* name; int code; int type; } table[] = {
        {"", 0, 0}, {"bcd", 1, 0}, {"nbcd", 2, 0}, {"bcdx.x", 3, 2}, {"BCDX.X", 3, 2},
        {"bcd x.x", 0, 0}, {"nbcdx.x", 4, 2}, {"bcd.xx", 5, 2}, {"nbcd.xx", 6, 2},
        {"bcdxx.xx", 7, 2}, {"nbcdxx.xx", 8, 2}, {"masked", 9, 0}, {"addcode", 10, 0},
        {"m+exp", 11, 2}, {"m-exp", 12, 2}, {"-m+exp", 13, 2}, {"-m-exp", 14, 2},
        {"lmulti", 15, 1}, {"hmulti", 16, 1}, {"text", 17, 3}, {"bcdtext", 18, 3},
        {"lmultihex", 19, 1}, {"hmultihex", 20, 1}, {"sbcd0", 21, 0}, {"sbcd2", 22, 2},
        {"sbcd4", 23, 2}, {"sbcd6", 24, 2}, {"old5", 41, 1}, {"old10", 42, 1}, {"old100", 43, 1},
        {"oldt", 44, 1}, {"l4bits", 45, 1}, {"h4bits", 46, 1}, {"fm_ber", 47, 2},
        {"fm_ber15", 48, 2}, {"ps_volt1", 49, 2}, {"ps_volt2", 50, 2}, {"ps_freq", 51, 2},
        {"byte", 52, 0}, {"Byte", 52, 0}, {"unknown", 0, 0},
    };
    for (const auto& row : table)
        QTest::newRow(qPrintable(QStringLiteral("'%1'").arg(row.name))) << row.name << row.code << row.type;
}

void TestNpValueCodec::formats()
{
    // QtTest fetches these columns by name, so they must keep the exact column names declared in
    // formats_data.
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(int, type);
    // formatCode and both parseFormat overloads must agree on the code; t and c start at values a
    // row never expects, so a call that writes nothing is caught.
    QCOMPARE(NpValueCodec::formatCode(name), code);
    BasicDataType t = qel_core::network::OPAQUE;
    int c = -1;
    NpValueCodec::parseFormat(name, t, c);
    QCOMPARE(c, code);
    QCOMPARE(int(t), type);
    int ti = -1;
    // The int overload of parseFormat must report the same type number as the BasicDataType
    // overload.
    NpValueCodec::parseFormat(name, ti, c);
    QCOMPARE(ti, type);
    // formatName is checked only for known codes and returns the lowercase name, so "BCDX.X" maps
    // back to "bcdx.x".
    if (code != 0)
        QCOMPARE(NpValueCodec::formatName(code), name.toLower());
}

// Codes 11 to 14 (the mantissa/exponent formats) and 47 and 48 count as exponent formats; 10 and
// 15 do not.
void TestNpValueCodec::exponentFormats()
{
    QVERIFY(!NpValueCodec::isExponentFormat(10));
    QVERIFY(!NpValueCodec::isExponentFormat(15));
    QVERIFY(NpValueCodec::isExponentFormat(47));
    QVERIFY(NpValueCodec::isExponentFormat(48));
    for (int c = 11; c <= 14; ++c)
        QVERIFY(NpValueCodec::isExponentFormat(c));
    // Codes with no name in the table, 25 to 40 and 53, still report basic data type 3.
    for (int c = 25; c <= 40; ++c)
        QCOMPARE(int(NpValueCodec::basicDataType(c)), 3);
    QCOMPARE(int(NpValueCodec::basicDataType(53)), 3);
}

// Fixed-width formats ignore the requested count: code 7 gives 2 bytes for count 1 and code 8
// gives 2 for count 5. Code 15 takes the count, so count 6 gives 6 bytes.
void TestNpValueCodec::valueLength()
{
    QCOMPARE(NpValueCodec::valueLength(2, 1), 1);
    QCOMPARE(NpValueCodec::valueLength(7, 1), 2);
    QCOMPARE(NpValueCodec::valueLength(8, 5), 2);
    QCOMPARE(NpValueCodec::valueLength(21, 1), 4);
    QCOMPARE(NpValueCodec::valueLength(47, 1), 4);
    QCOMPARE(NpValueCodec::valueLength(49, 1), 3);
    QCOMPARE(NpValueCodec::valueLength(15, 6), 6);
}

// Limits come as QVariants. Format 15's maximum is hex text for the full 64 bits, and formats 9,
// 47 and 17 return an invalid QVariant where no limit applies.
void TestNpValueCodec::limits()
{
    QCOMPARE(NpValueCodec::minLimit(0), QVariant(0));
    QCOMPARE(NpValueCodec::maxLimit(0), QVariant(255));
    QCOMPARE(NpValueCodec::maxLimit(1), QVariant(99));
    QCOMPARE(NpValueCodec::minLimit(3), QVariant(0));
    QCOMPARE(NpValueCodec::maxLimit(3), QVariant(9.9));
    QCOMPARE(NpValueCodec::maxLimit(15), QVariant(QStringLiteral("0xFFFFFFFFFFFFFFFF")));
    QCOMPARE(NpValueCodec::minLimit(52), QVariant(-128));
    QVERIFY(!NpValueCodec::minLimit(9).isValid());
    QVERIFY(!NpValueCodec::maxLimit(47).isValid());
    QVERIFY(!NpValueCodec::maxLimit(17).isValid());
}

void TestNpValueCodec::decode_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("length");
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<QVariant>("expected");

    // A row holds raw bytes, format code, byte count, the mask used by format 9, and the expected
    // QVariant including its type.
    auto row = [](const char* name, const char* bytes, int code, int length, quint32 mask, const QVariant& v) {
        QTest::newRow(name) << hex(bytes) << code << length << mask << v;
    };
    // Code 0 reads one unsigned byte, so 0x80 is 128, and empty data decodes to 0.
    row("0 80", "80", 0, 1, 255, 128);
    row("0 7F", "7F", 0, 1, 255, 127);
    row("0 empty", "", 0, 1, 255, 0);
    // Code 52 reads the byte as two's complement: 0x80 is -128.
    row("52 80", "80", 52, 1, 255, -128);
    row("52 7F", "7F", 52, 1, 255, 127);
    // Code 10 matches two's complement except that 0x80 reads as 0 and not -128; 0x81 is -127.
    row("10 80", "80", 10, 1, 255, 0);
    row("10 81", "81", 10, 1, 255, -127);
    row("10 7F", "7F", 10, 1, 255, 127);
    // Code 44 also reads 0x80 as 0 but gives 127 for 0x7F, so it never goes negative here.
    row("44 80", "80", 44, 1, 255, 0);
    row("44 7F", "7F", 44, 1, 255, 127);
    // The BCD formats give text. The two nibbles become two digits, the n-prefixed codes add a
    // minus sign, and x.x or .xx decides where the point goes, so 0x42 reads as "4.2" under code
    // 3.
    row("1 42", "42", 1, 1, 255, QStringLiteral("42"));
    row("2 42", "42", 2, 1, 255, QStringLiteral("-42"));
    row("3 42", "42", 3, 1, 255, QStringLiteral("4.2"));
    row("4 42", "42", 4, 1, 255, QStringLiteral("-4.2"));
    row("5 42", "42", 5, 1, 255, QStringLiteral("0.42"));
    row("6 42", "42", 6, 1, 255, QStringLiteral("-0.42"));
    row("7 1234", "1234", 7, 2, 255, QStringLiteral("12.34"));
    row("8 1234", "1234", 8, 2, 255, QStringLiteral("-12.34"));
    // Data shorter than the format's fixed width gives an empty QString.
    row("7 one byte", "12", 7, 1, 255, QString());
    // Nibbles above 9 are copied out as hex digits; they are not rejected.
    row("1 4A", "4A", 1, 1, 255, QStringLiteral("4A"));
    row("5 4A", "4A", 5, 1, 255, QStringLiteral("0.4A"));
    row("1 empty", "", 1, 1, 255, QString());
    row("18 123456", "123456", 18, 3, 255, QStringLiteral("123456"));
    row("18 short", "123456", 18, 4, 255, QString());
    // sbcd bytes are little-endian. 34 12 00 F0 reverses to F0001234, where the top nibble F marks
    // a negative value and the seven digits 0001234 follow; codes 22 to 24 only move the decimal
    // point.
    row("21 F0001234", "341200F0", 21, 4, 255, QStringLiteral("-0001234"));
    row("22 F0001234", "341200F0", 22, 4, 255, QStringLiteral("-00012.34"));
    row("23 F0001234", "341200F0", 23, 4, 255, QStringLiteral("-000.1234"));
    row("24 F0001234", "341200F0", 24, 4, 255, QStringLiteral("-0.001234"));
    row("22 00001234", "34120000", 22, 4, 255, QStringLiteral("000012.34"));
    row("21 short", "341200", 21, 4, 255, QString());
    // High nibble is the mantissa and low nibble the exponent: 0x53 gives 5 and 3, which code 11
    // shows as "5E+3" and code 14 as "-5E-3".
    row("11 53", "53", 11, 1, 255, QStringLiteral("5E+3"));
    row("12 53", "53", 12, 1, 255, QStringLiteral("5E-3"));
    row("13 53", "53", 13, 1, 255, QStringLiteral("-5E+3"));
    row("14 53", "53", 14, 1, 255, QStringLiteral("-5E-3"));
    row("11 FF", "FF", 11, 1, 255, QStringLiteral("15E+15"));
    // The mask's top n bytes apply to the n data bytes, read big-endian. 12 34 is 0x1234, and the
    // mask's top bytes FF 00 keep 0x1200, which is 4608.
    row("9 mask FF000000 n2", "1234", 9, 2, 0xFF000000u, 4608);
    row("9 mask F0F00000 n2", "ABCD", 9, 2, 0xF0F00000u, 0xA0C0);
    row("9 mask 0F000000 n1", "AB", 9, 1, 0x0F000000u, 0x0B);
    row("9 n4 all", "FFFFFFFF", 9, 4, 0xFFFFFFFFu, -1);
    // Missing bytes count as zero: one byte 0x12 in a 3-byte field is 0x12 followed by two zero
    // bytes, 0x120000.
    row("9 n3 short data", "12", 9, 3, 0xFFFFFF00u, 0x120000);
    row("9 n0", "12", 9, 0, 0xFFFFFFFFu, 0);
    // More than four bytes, or a negative count, gives an invalid QVariant.
    row("9 n5", "1234567890", 9, 5, 0xFFFFFFFFu, QVariant());
    row("9 negative", "12", 9, -1, 0xFFFFFFFFu, QVariant());
    // Code 15 reads little-endian and code 16 big-endian into an unsigned 64-bit value; both bytes
    // orders here give 0x1234 = 4660.
    row("15 3412", "3412", 15, 2, 255, qulonglong(4660));
    row("16 1234", "1234", 16, 2, 255, qulonglong(4660));
    // Counts above eight, or data shorter than the count, give 0 but keep the qulonglong type.
    row("15 nine bytes", "111111111111111111", 15, 9, 255, qulonglong(0));
    row("15 eight FF", "FFFFFFFFFFFFFFFF", 15, 8, 255, qulonglong(18446744073709551615ull));
    row("16 short", "12", 16, 2, 255, qulonglong(0));
    row("15 negative", "12", 15, -2, 255, QVariant());
    // The hex variants give "0x" followed by uppercase hex digits; too little data leaves only the
    // "0x" prefix.
    row("19 3412", "3412", 19, 2, 255, QStringLiteral("0x1234"));
    row("20 1234", "1234", 20, 2, 255, QStringLiteral("0x1234"));
    row("19 short", "3412", 19, 3, 255, QStringLiteral("0x"));
    // Text comes back as a QByteArray cut to the count, with no padding when the count exceeds the
    // data.
    row("17 cut", "414243", 17, 2, 255, QByteArray("AB"));
    row("17 all", "414243", 17, 5, 255, QByteArray("ABC"));
    row("17 negative", "414243", 17, -1, 255, QVariant());
    // Only each byte's low nibble counts, written as a lowercase hex digit: code 45 lists bytes
    // last to first ("a21") and code 46 first to last ("12a").
    row("45 01020A", "01020A", 45, 3, 255, QStringLiteral("a21"));
    row("46 01020A", "01020A", 46, 3, 255, QStringLiteral("12a"));
    row("46 high nibbles dropped", "F1", 46, 1, 255, QStringLiteral("1"));
    // Old scaled bytes step by scale/254: 0x7F = 127 gives 127 × 5 / 254 = 2.5 for code 41, 5.0
    // for 42 and 50.0 for 43, and 0xFE reaches 100.0.
    row("41 7F", "7F", 41, 1, 255, 2.5);
    row("42 7F", "7F", 42, 1, 255, 5.0);
    row("43 7F", "7F", 43, 1, 255, 50.0);
    row("43 FE", "FE", 43, 1, 255, 100.0);
    row("49 250002", "250002", 49, 3, 255, 29.3);
    row("50 002502", "002502", 50, 3, 255, 29.3);
    row("51 101", "65", 51, 1, 255, 50.0);
    // The ber ratio formats give doubles matched against the float-based ratioValue. These rows
    // expect 1e-10 for bytes 01 01 01 01, and for 01 01 04 01 under code 48.
    row("47 01020305", "01020305", 47, 4, 255, ratioValue(7, -3));
    row("48 01020305", "01020305", 48, 4, 255, ratioValue(7, -9));
    row("47 zero", "01010101", 47, 4, 255, 1e-10);
    row("48 zero", "01010101", 48, 4, 255, 1e-10);
    row("48 below 1e-5", "01010401", 48, 4, 255, 1e-10);
    // raw 448000000 = 50 x 8960000: a ratio above the format's range keeps its decade.
    row("47 ratio 50", "1BB4F101", 47, 4, 255, ratioValue(5, 1));
    // Codes 30 and 53 have a basic data type but no decoding, so they give an invalid QVariant.
    row("30 none", "01", 30, 1, 255, QVariant());
    row("53 none", "01", 53, 1, 255, QVariant());
}

void TestNpValueCodec::decode()
{
    QFETCH(QByteArray, data);
    QFETCH(int, code);
    QFETCH(int, length);
    QFETCH(quint32, mask);
    QFETCH(QVariant, expected);
    const QVariant v = NpValueCodec::decode(data, code, length, mask);
    // Validity and userType are compared first, so a QString where a QByteArray is expected fails
    // even if the texts match.
    QCOMPARE(v.isValid(), expected.isValid());
    QCOMPARE(v.userType(), expected.userType());
    // Doubles go through QCOMPARE on double, which allows small rounding differences.
    if (expected.userType() == QMetaType::Double)
        QCOMPARE(v.toDouble(), expected.toDouble());
    else
        QCOMPARE(v, expected);
}

// Each row gives input text, format code, byte count, whether encoding must succeed, and the exact
// expected bytes, which are empty when encoding is refused.
void TestNpValueCodec::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");

    auto row = [](const char* name, const QString& text, int code, int count, bool ok, const char* bytes) {
        QTest::newRow(name) << text << code << count << ok << hex(bytes);
    };
    // Code 0 keeps the low byte: 300 mod 256 = 44 = 0x2C.
    row("0 300 wraps", "300", 0, 1, true, "2C");
    row("0 5", "5", 0, 1, true, "05");
    // A whole number written with a fraction, such as "4.0", is accepted; "4.5" and non-numbers
    // are refused.
    row("0 4.0", "4.0", 0, 1, true, "04");
    row("0 4.5 refused", "4.5", 0, 1, false, "");
    row("0 text refused", "abc", 0, 1, false, "");
    row("0 empty refused", "", 0, 1, false, "");
    row("52 -1", "-1", 52, 1, true, "FF");
    row("10 42", "42", 10, 1, true, "2A");
    row("44 127", "127", 44, 1, true, "7F");
    // Code 44 refuses negatives, though code 52 writes -1 as 0xFF.
    row("44 -1 refused", "-1", 44, 1, false, "");
    row("1 42", "42", 1, 1, true, "42");
    // The n-prefixed BCD codes store only digits, so "-42" and "42" both give 0x42.
    row("2 -42", "-42", 2, 1, true, "42");
    row("2 42", "42", 2, 1, true, "42");
    row("3 4.2", "4.2", 3, 1, true, "42");
    row("4 -4.2", "-4.2", 4, 1, true, "42");
    row("5 0.42", "0.42", 5, 1, true, "42");
    row("6 -0.42", "-0.42", 6, 1, true, "42");
    row("5 0.05", "0.05", 5, 1, true, "05");
    // Missing fraction digits are padded with zeros: "4" under code 3 becomes 0x40, and "5" under
    // code 7 becomes 05 00.
    row("3 4", "4", 3, 1, true, "40");
    row("3 4.0", "4.0", 3, 1, true, "40");
    row("5 0.5", "0.5", 5, 1, true, "50");
    row("7 12.34", "12.34", 7, 1, true, "1234");
    row("8 -12.34", "-12.34", 8, 1, true, "1234");
    row("7 5", "5", 7, 1, true, "0500");
    // Values needing more digits than the format holds are refused, for example "123" in one BCD
    // byte.
    row("1 123 refused", "123", 1, 1, false, "");
    row("3 12.5 refused", "12.5", 3, 1, false, "");
    // Hex digits A to F are accepted as nibbles, matching decode's pass-through.
    row("1 4A", "4A", 1, 1, true, "4A");
    row("5 0.4A", "0.4A", 5, 1, true, "4A");
    row("3 4.A", "4.A", 3, 1, true, "4A");
    row("1 text refused", "abc", 1, 1, false, "");
    row("1 empty refused", "", 1, 1, false, "");
    // Mantissa/exponent text is packed as written, even when its signs differ from the format's:
    // "5E-3" gives 0x53 under code 11.
    row("11 5E-3", "5E-3", 11, 1, true, "53");
    row("12 5E+3", "5E+3", 12, 1, true, "53");
    row("13 -5E+3", "-5E+3", 13, 1, true, "53");
    row("14 -5E-3", "-5E-3", 14, 1, true, "53");
    row("11 15E+15", "15E+15", 11, 1, true, "FF");
    row("11 16E+1 refused", "16E+1", 11, 1, false, "");
    // Plain numbers are converted: 0.005 is 5E-3 → 0x53 and 15000 is 15E+3 → 0xF3.
    row("12 0.005", "0.005", 12, 1, true, "53");
    row("12 5e-3", "5e-3", 12, 1, true, "53");
    row("11 5000", "5000", 11, 1, true, "53");
    row("11 15000", "15000", 11, 1, true, "F3");
    row("11 0", "0", 11, 1, true, "00");
    row("13 -5000", "-5000", 13, 1, true, "53");
    // A plain number whose sign does not match the format, or one that no single mantissa digit
    // times a power of ten gives exactly (0.0051), is refused.
    row("11 -5000 refused", "-5000", 11, 1, false, "");
    row("12 0.0051 refused", "0.0051", 12, 1, false, "");
    row("12 text refused", "abc", 12, 1, false, "");
    // Multi formats pad with zero bytes up to the count, nine bytes included.
    row("15 4660", "4660", 15, 2, true, "3412");
    row("16 4660", "4660", 16, 2, true, "1234");
    row("15 count 9", "4660", 15, 9, true, "341200000000000000");
    row("15 text refused", "abc", 15, 2, false, "");
    row("15 negative refused", "-1", 15, 2, false, "");
    // Hex formats take text with or without "0x", and bare digits are still read as hex: "4660" is
    // 0x4660, stored little-endian as 60 46.
    row("19 0x1234", "0x1234", 19, 2, true, "3412");
    row("20 0x1234", "0x1234", 20, 2, true, "1234");
    row("20 1234", "1234", 20, 2, true, "1234");
    row("19 text 4660 is hex", "4660", 19, 2, true, "6046");
    row("19 bad hex refused", "0xZZ", 19, 2, false, "");
    // Text is zero-padded or cut to the count; count 0 is refused.
    row("17 AB count 4", "AB", 17, 4, true, "41420000");
    row("17 cut", "ABCDEFGHIJ", 17, 4, true, "41424344");
    row("17 empty", "", 17, 2, true, "0000");
    row("17 count 0 refused", "AB", 17, 0, false, "");
    // An odd digit count puts the last digit alone in the low nibble of the final byte: "12345"
    // gives 12 34 05.
    row("18 123456", "123456", 18, 3, true, "123456");
    row("18 12345", "12345", 18, 3, true, "123405");
    row("18 empty refused", "", 18, 3, false, "");
    row("18 bad digit refused", "12G4", 18, 2, false, "");
    // sbcd stores the sign nibble and digits little-endian: -12.34 is F0 00 12 34 reversed. Extra
    // fraction digits ("-12.345") are dropped.
    row("22 -12.34", "-12.34", 22, 4, true, "341200F0");
    row("21 12", "12", 21, 4, true, "12000000");
    row("23 1.5", "1.5", 23, 4, true, "00500100");
    row("22 -12.345", "-12.345", 22, 4, true, "341200F0");
    row("21 12345678", "12345678", 21, 4, true, "78563412");
    row("21 -1234567", "-1234567", 21, 4, true, "674523F1");
    // Seven digits fit beside a sign nibble and eight without one, so "-12345678" and nine digits
    // are refused.
    row("21 too many digits refused", "123456789", 21, 4, false, "");
    row("21 -12345678 refused", "-12345678", 21, 4, false, "");
    row("22 empty refused", "", 22, 4, false, "");
    row("22 text refused", "abc", 22, 4, false, "");
    // Exponent text is accepted: 1e-05 under code 24 is 0.000010, digits 00000010, stored as 10 00
    // 00 00.
    row("24 exponent text", "1e-05", 24, 4, true, "10000000");
    // Scaled formats pick the smallest byte whose value is not below the input: 2.6 needs 133
    // (0x85) because 132 × 5 / 254 ≈ 2.598 is too small.
    row("41 2.5", "2.5", 41, 1, true, "7F");
    row("41 2.6", "2.6", 41, 1, true, "85");
    row("42 5", "5", 42, 1, true, "7F");
    row("42 5.01", "5.01", 42, 1, true, "80");
    row("42 0", "0", 42, 1, true, "00");
    row("43 50", "50", 43, 1, true, "7F");
    row("41 text refused", "x", 41, 1, false, "");
    // 255 × 5 / 254 ≈ 5.0197 is the top of code 41, so 5.01 gives 0xFF and 5.02 is refused.
    row("41 5.01 is the top byte", "5.01", 41, 1, true, "FF");
    row("41 5.02 refused", "5.02", 41, 1, false, "");
    // Values beyond the range are refused, but a small negative such as -0.1 gives 0x00 under code
    // 43.
    row("41 1e20 refused", "1e20", 41, 1, false, "");
    row("42 -1e20 refused", "-1e20", 42, 1, false, "");
    row("43 1e300 refused", "1e300", 43, 1, false, "");
    row("43 -1 refused", "-1", 43, 1, false, "");
    row("43 -0.1 gives 0", "-0.1", 43, 1, true, "00");
    // Nibble text becomes one byte per digit, in reverse order for code 45 and in order for code
    // 46.
    row("45 a21", "a21", 45, 3, true, "01020A");
    row("46 12a", "12a", 46, 3, true, "01020A");
    row("45 bad refused", "xz", 45, 2, false, "");
    row("46 empty refused", "", 46, 1, false, "");
    // These formats decode but are refused for encoding.
    row("9 refused", "5", 9, 1, false, "");
    row("47 refused", "0.001", 47, 4, false, "");
    row("48 refused", "0.001", 48, 4, false, "");
    row("49 refused", "29.3", 49, 3, false, "");
    row("50 refused", "29.3", 50, 3, false, "");
    row("51 refused", "50", 51, 1, false, "");
    row("30 refused", "5", 30, 1, false, "");
}

void TestNpValueCodec::encode()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(int, count);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    // The flag starts opposite to the expected result, so the check fails if encode leaves it
    // unwritten.
    bool good = !ok;
    const QByteArray out = NpValueCodec::encode(text, code, count, &good);
    QCOMPARE(good, ok);
    QCOMPARE(out.toHex().toUpper(), bytes.toHex().toUpper());
    // Without the flag the result is the same.
    QCOMPARE(NpValueCodec::encode(text, code, count), out);
}

// The same encoding is driven from QVariants of several types, to check how each type is turned
// into the format's input.
void TestNpValueCodec::encodeValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("19 uint 4660") << QVariant(4660u) << 19 << 2 << true << hex("3412");
    QTest::newRow("20 uint 4660") << QVariant(4660u) << 20 << 2 << true << hex("1234");
    QTest::newRow("20 longlong 4660") << QVariant(qlonglong(4660)) << 20 << 2 << true << hex("1234");
    QTest::newRow("19 text 1234") << QVariant(QStringLiteral("1234")) << 19 << 2 << true << hex("3412");
    // A negative int is refused for a hex format, while the text "1234" is read as hex.
    QTest::newRow("19 negative number") << QVariant(-1) << 19 << 2 << false << QByteArray();
    QTest::newRow("3 double 4.0") << QVariant(4.0) << 3 << 1 << true << hex("40");
    QTest::newRow("5 double 0.5") << QVariant(0.5) << 5 << 1 << true << hex("50");
    QTest::newRow("7 double 12.34") << QVariant(12.34) << 7 << 2 << true << hex("1234");
    QTest::newRow("12 double 0.005") << QVariant(0.005) << 12 << 1 << true << hex("53");
    // A float input must give the same bytes as the double 0.005, despite float rounding.
    QTest::newRow("12 float 0.005") << QVariant(0.005f) << 12 << 1 << true << hex("53");
    QTest::newRow("22 float -12.34") << QVariant(-12.34f) << 22 << 4 << true << hex("341200F0");
    QTest::newRow("24 double 1e-05") << QVariant(1e-05) << 24 << 4 << true << hex("10000000");
    QTest::newRow("15 qulonglong") << QVariant(qulonglong(4660)) << 15 << 2 << true << hex("3412");
    QTest::newRow("0 int 300") << QVariant(300) << 0 << 1 << true << hex("2C");
    // An invalid QVariant is refused with empty output.
    QTest::newRow("0 invalid") << QVariant() << 0 << 1 << false << QByteArray();
}

void TestNpValueCodec::encodeValue()
{
    QFETCH(QVariant, value);
    QFETCH(int, code);
    QFETCH(int, count);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    // As in encode, the flag starts opposite to the expected value so an unset flag is caught.
    bool good = !ok;
    const QByteArray out = NpValueCodec::encodeValue(value, code, count, &good);
    QCOMPARE(good, ok);
    QCOMPARE(out.toHex().toUpper(), bytes.toHex().toUpper());
}

// The decoded column is in decode's own output form, which can differ from the text written.
void TestNpValueCodec::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVariant>("decoded");

    // Decoding adds the fixed fraction digits: "4" comes back "4.0" and "0.5" as "0.50".
    QTest::newRow("3 4") << "4" << 3 << 1 << QVariant(QStringLiteral("4.0"));
    QTest::newRow("5 0.5") << "0.5" << 5 << 1 << QVariant(QStringLiteral("0.50"));
    QTest::newRow("8 -12.34") << "-12.34" << 8 << 2 << QVariant(QStringLiteral("-12.34"));
    QTest::newRow("12 0.005") << "0.005" << 12 << 1 << QVariant(QStringLiteral("5E-3"));
    QTest::newRow("52 -100") << "-100" << 52 << 1 << QVariant(-100);
    QTest::newRow("10 -127") << "-127" << 10 << 1 << QVariant(-127);
    QTest::newRow("16 big") << "1311768467463790320" << 16 << 8 << QVariant(qulonglong(1311768467463790320ull));
    QTest::newRow("20 hex") << "0xABCDEF" << 20 << 3 << QVariant(QStringLiteral("0xABCDEF"));
    QTest::newRow("22 -12.34") << "-12.34" << 22 << 4 << QVariant(QStringLiteral("-00012.34"));
    QTest::newRow("23 1.5") << "1.5" << 23 << 4 << QVariant(QStringLiteral("0001.5000"));
    QTest::newRow("18 1234") << "1234" << 18 << 2 << QVariant(QStringLiteral("1234"));
    QTest::newRow("45 a21") << "a21" << 45 << 3 << QVariant(QStringLiteral("a21"));
    // 5.01 under code 42 rounds up to byte 128, which decodes to 128 × 10 / 254 ≈ 5.04.
    QTest::newRow("42 5.01") << "5.01" << 42 << 1 << QVariant(128 * 10 / 254.0);
}

void TestNpValueCodec::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(int, count);
    QFETCH(QVariant, decoded);
    bool ok = false;
    const QByteArray bytes = NpValueCodec::encode(text, code, count, &ok);
    QVERIFY(ok);
    // Decode uses the encoded size and a full mask, so the check depends only on what encode
    // produced.
    QCOMPARE(NpValueCodec::decode(bytes, code, bytes.size(), 0xFFFFFFFFu), decoded);
}

// Each row gives the value, the multiplyer and subtractor (invalid when absent), the expected
// success, and the raw value expected in the output.
void TestNpValueCodec::scaleForWrite_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("multiplyer");
    QTest::addColumn<QVariant>("subtractor");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVariant>("raw");

    const QVariant none;
    // The value is divided by the multiplyer and the subtractor is added: 7 / 0.5 = 14, and with
    // subtractor 5 the result is 19.
    QTest::newRow("multiplyer 0.5") << QVariant(7) << QVariant("0.5") << none << true << QVariant(qlonglong(14));
    // Halves round upward: 2.5 → 3 but -2.5 → -2.
    QTest::newRow("halves up") << QVariant(2.5) << QVariant("1") << none << true << QVariant(qlonglong(3));
    QTest::newRow("negative halves up") << QVariant(-2.5) << QVariant("1") << none << true << QVariant(qlonglong(-2));
    QTest::newRow("subtractor only") << QVariant(20) << none << QVariant("5") << true << QVariant(qlonglong(25));
    QTest::newRow("both") << QVariant(7) << QVariant("0.5") << QVariant("5") << true << QVariant(qlonglong(19));
    // 1.9 / 0.1 must give 19 even though the floating-point quotient is not exactly 19.
    QTest::newRow("1.9 by 0.1") << QVariant(1.9) << QVariant("0.1") << none << true << QVariant(qlonglong(19));
    QTest::newRow("text value") << QVariant("3") << QVariant("0.5") << none << true << QVariant(qlonglong(6));
    // With neither factor the value is passed through and keeps its unsigned type.
    QTest::newRow("neither") << QVariant(4660u) << none << none << true << QVariant(4660u);
    // A zero multiplyer or any non-numeric input is refused.
    QTest::newRow("multiplyer 0 refused") << QVariant(5) << QVariant("0") << none << false << QVariant();
    QTest::newRow("multiplyer text refused") << QVariant(5) << QVariant("x") << none << false << QVariant();
    QTest::newRow("value text refused") << QVariant("abc") << QVariant("1") << none << false << QVariant();
    QTest::newRow("subtractor text refused") << QVariant(5) << none << QVariant("y") << false << QVariant();
}

void TestNpValueCodec::scaleForWrite()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, multiplyer);
    QFETCH(QVariant, subtractor);
    QFETCH(bool, ok);
    QFETCH(QVariant, raw);
    // The output starts as a marker text, so a refused call is shown to leave it unchanged.
    QVariant out(QStringLiteral("untouched"));
    QCOMPARE(NpValueCodec::scaleForWrite(value, multiplyer, subtractor, out), ok);
    if (ok)
        QCOMPARE(out, raw);
    else
        QCOMPARE(out, QVariant(QStringLiteral("untouched")));
}

// Python's struct packs the multi-byte formats independently of this code.
void TestNpValueCodec::multiByteAgainstStruct()
{
    // Fixed edge values, then 60 seeded random values.
    QList<quint64> values{0, 1, 0x1234, 0xFFFFFFFFFFFFFFFFull};
    QRandomGenerator rng(42);
    // Shifting right by i % 64 spreads the random values over every bit width, from 64 bits down
    // to 1.
    for (int i = 0; i < 60; ++i)
        values.append(rng.generate64() >> (i % 64));
    QStringList args;
    for (quint64 v : values)
        args << QString::number(v);
    QProcess py;
    // For each argument the script prints three hex fields: 8 bytes little-endian, 8 bytes
    // big-endian, and the low 32 bits little-endian.
    QStringList pyArgs{QStringLiteral("-c"),
              QStringLiteral("import struct,sys\n"
                             "for a in sys.argv[1:]:\n"
                             "  v=int(a)\n"
                             "  print(struct.pack('<Q',v).hex(), struct.pack('>Q',v).hex(), struct.pack('<I',v&0xFFFFFFFF).hex())\n")};
    pyArgs << args;
    // The test needs /usr/bin/python3. It fails if the process does not finish within 30 seconds
    // or exits non-zero.
    py.start(QStringLiteral("/usr/bin/python3"), pyArgs);
    QVERIFY(py.waitForFinished(30000));
    QCOMPARE(py.exitCode(), 0);
    // One output line per value, in argument order, so line i matches values[i].
    const QList<QByteArray> lines = py.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        const QList<QByteArray> expected = lines.at(i).split(' ');
        const QString dec = QString::number(values.at(i));
        const QString hexText = QStringLiteral("0x") + QString::number(values.at(i), 16);
        QCOMPARE(NpValueCodec::encode(dec, 15, 8).toHex(), expected.at(0));
        QCOMPARE(NpValueCodec::encode(dec, 16, 8).toHex(), expected.at(1));
        // Hex text through codes 19 and 20 must give the same bytes as decimal text through 15 and
        // 16.
        QCOMPARE(NpValueCodec::encode(hexText, 19, 8).toHex(), expected.at(0));
        QCOMPARE(NpValueCodec::encode(hexText, 20, 8).toHex(), expected.at(1));
        // encodeValue with count 4 keeps only the low 32 bits, matching the '<I' field.
        QCOMPARE(NpValueCodec::encodeValue(QVariant(qulonglong(values.at(i))), 19, 4).toHex(), expected.at(2));
        // Mask 0 is passed, and the full value must still come back for codes 15 and 16.
        QCOMPARE(NpValueCodec::decode(QByteArray::fromHex(expected.at(0)), 15, 8, 0).toULongLong(), values.at(i));
        QCOMPARE(NpValueCodec::decode(QByteArray::fromHex(expected.at(1)), 16, 8, 0).toULongLong(), values.at(i));
    }
}

// Every value a writable format holds comes back from decoding as written.
void TestNpValueCodec::everyValueGoesBack()
{
    // Encodes text and decodes the bytes with the full mask; a refused encode gives an invalid
    // QVariant, so the comparison fails.
    auto back = [](const QString& text, int code, int count) {
        bool ok = false;
        const QByteArray bytes = NpValueCodec::encode(text, code, count, &ok);
        return ok ? NpValueCodec::decode(bytes, code, bytes.size(), 0xFFFFFFFFu) : QVariant();
    };
    // Every byte value for code 0, and -128..127 for code 52.
    for (int v = 0; v <= 255; ++v)
        QCOMPARE(back(QString::number(v), 0, 1), QVariant(v));
    for (int v = -128; v <= 127; ++v) {
        QCOMPARE(back(QString::number(v), 52, 1), QVariant(v));
        // Code 10 skips -128 because 0x80 decodes to 0, and code 44 takes only non-negative
        // values.
        if (v > -128)
            QCOMPARE(back(QString::number(v), 10, 1), QVariant(v));
        if (v >= 0)
            QCOMPARE(back(QString::number(v), 44, 1), QVariant(v));
    }
    // One-byte BCD codes across all 100 digit pairs. Texts are compared after zero-padding to two
    // digits, and the decimal forms are compared as numbers.
    for (int d = 0; d <= 99; ++d) {
        const QString two = QString::number(d).rightJustified(2, QLatin1Char('0'));
        QCOMPARE(back(QString::number(d), 1, 1).toString(), two);
        QCOMPARE(back(QString::number(-d), 2, 1).toString(), QLatin1Char('-') + two);
        QCOMPARE(back(QString::number(d / 10.0, 'f', 1), 3, 1).toString().toDouble(), d / 10.0);
        QCOMPARE(back(QString::number(-d / 10.0, 'f', 1), 4, 1).toString().toDouble(), -d / 10.0);
        QCOMPARE(back(QString::number(d / 100.0, 'f', 2), 5, 1).toString().toDouble(), d / 100.0);
        QCOMPARE(back(QString::number(-d / 100.0, 'f', 2), 6, 1).toString().toDouble(), -d / 100.0);
    }
    // Steps of 7 cover two-byte BCD without testing all 10000 values.
    for (int d = 0; d <= 9999; d += 7) {
        QCOMPARE(back(QString::number(d / 100.0, 'f', 2), 7, 2).toString().toDouble(), d / 100.0);
        QCOMPARE(back(QString::number(-d / 100.0, 'f', 2), 8, 2).toString().toDouble(), -d / 100.0);
    }
    // Every mantissa and exponent nibble pair. The plain-number checks skip m = 0 because zero has
    // no unique exponent.
    for (int m = 0; m <= 15; ++m) {
        for (int e = 0; e <= 15; ++e) {
            const double up = m * std::pow(10.0, e);
            const double down = m / std::pow(10.0, e);
            const QString mUp = QStringLiteral("%1E+%2").arg(m).arg(e);
            const QString mDown = QStringLiteral("%1E-%2").arg(m).arg(e);
            if (m > 0) {
                // 10 may come back as 10E+0 or 1E+1: the value counts.
                QCOMPARE(back(QString::number(up, 'f', 0), 11, 1).toString().toDouble(), up);
                QCOMPARE(back(QString::number(down, 'g', 17), 12, 1).toString().toDouble(), down);
                QCOMPARE(back(QString::number(-up, 'f', 0), 13, 1).toString().toDouble(), -up);
                QCOMPARE(back(QString::number(-down, 'g', 17), 14, 1).toString().toDouble(), -down);
            }
            // Exponent text written in the format's own form must come back character for
            // character.
            QCOMPARE(back(mUp, 11, 1).toString(), mUp);
            QCOMPARE(back(QLatin1Char('-') + mDown, 14, 1).toString(), QLatin1Char('-') + mDown);
        }
    }
    // Seed 7 gives values in -9999999..9999999, which fit seven digits plus a sign nibble.
    QRandomGenerator rng(7);
    for (int i = 0; i < 2000; ++i) {
        const qint64 v = qint64(rng.bounded(19999999)) - 9999999;
        QCOMPARE(back(QString::number(v), 21, 4).toString().toLongLong(), v);
        const double x = v / 100.0;
        // Each scaled value is checked only if it fits its format's digit range.
        if (std::fabs(x) <= 99999.99)
            QCOMPARE(back(QString::number(x, 'f', 2), 22, 4).toString().toDouble(), x);
        const double y = v / 10000.0;
        if (std::fabs(y) <= 999.9999)
            QCOMPARE(back(QString::number(y, 'f', 4), 23, 4).toString().toDouble(), y);
        const double z = v / 1000000.0;
        QCOMPARE(back(QString::number(z, 'f', 6), 24, 4).toString().toDouble(), z);
    }
    // The scaled bytes give the smallest byte whose value is not below the written one.
    const int scales[] = {5, 10, 100};
    // Covers each old scale from 0 to its maximum in 1000 even steps.
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i <= 1000; ++i) {
            const double v = scales[s] * i / 1000.0;
            const double got = back(QString::number(v, 'g', 17), 41 + s, 1).toDouble();
            QVERIFY2(got >= v - 1e-9, qPrintable(QStringLiteral("%1 -> %2").arg(v).arg(got)));
            // The decoded value must be at least the input and less than one byte step (scale/254)
            // above it.
            QVERIFY2(got - v < scales[s] / 254.0 + 1e-9, qPrintable(QStringLiteral("%1 -> %2").arg(v).arg(got)));
        }
    }
    for (int i = 0; i < 200; ++i) {
        // Random lowercase hex strings of 1 to 12 digits; count 0 is passed, so the decode step
        // uses the size that encode produced.
        const QString digits = QString::number(rng.generate64(), 16).left(1 + i % 12);
        QCOMPARE(back(digits, 45, 0).toString(), digits);
        QCOMPARE(back(digits, 46, 0).toString(), digits);
    }
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestNpValueCodec)
#include "tst_npvaluecodec.moc"
