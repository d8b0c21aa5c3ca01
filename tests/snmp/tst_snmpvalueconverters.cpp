/*
 * Tests how notificationValueToSnmpSyntax and basicValueToSnmpSyntax turn a QVariant into an
 * SnmpValue, and how basicDataTypeName names each basic type. Each convert row says which
 * converter to use, gives its code and input, and gives the expected value. The sentinel none()
 * stands for a null result. Results are compared first as readable text, then with operator==.
 * initTestCase turns on process-wide byte swapping before any row runs, and the float rows depend
 * on it.
 */
#include "model/codec/dataconverter.h"
#include "snmp/snmpvalueconverters.h"

#include <QtTest>

#include <limits>


namespace {

// Sentinel for "no value": the converter answers null.
SnmpValue none()
{
    // describe(expected) matches this by value, so an expected octet string with exactly these
    // bytes is also printed as "null".
    SnmpValue value = SnmpValue::octetString(QByteArray("<none>"));
    return value;
}

// Formats the syntax number, the printable form and the raw bytes in hex, so a mismatch shows
// every part that differs; a null pointer becomes "null", which equals the sentinel's text.
QString describe(const std::unique_ptr<SnmpValue>& value)
{
    if (!value)
        return QStringLiteral("null");
    return QString::number(value->syntax()) + QLatin1Char(' ') + value->toPrintable() + QLatin1Char(' ')
           + QString::fromLatin1(value->toByteArray().toHex());
}

// Wraps a copy in a unique_ptr so the expected and actual values go through the same formatting.
QString describe(const SnmpValue& expected)
{
    if (expected == none())
        return QStringLiteral("null");
    return describe(std::make_unique<SnmpValue>(expected));
}

} // namespace

class TestSnmpValueConverters : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void convert_data();
    void convert();
    void counter64Halves();
    void typeNames_data();
    void typeNames();
};

void TestSnmpValueConverters::initTestCase()
{
    // The agent switches the process-wide byte order to most significant first at start-up.
    DataConverter::setSwapBytes();
    // With swapping on, float opaques come out most significant byte first: 1.0 is 3F 80 00 00 and
    // -2.0 is C0 00 00 00.
    QVERIFY(DataConverter::swapBytes());
}

void TestSnmpValueConverters::convert_data()
{
    // When basic is true, code is a basic data type for basicValueToSnmpSyntax; otherwise it is a
    // notification value code.
    QTest::addColumn<bool>("basic");
    QTest::addColumn<int>("code");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<SnmpValue>("expected");

    const QByteArray oneFloat = QByteArray::fromHex("3F800000");
    const QByteArray minusTwoFloat = QByteArray::fromHex("C0000000");
    // 2^32 + 5 = 4294967301, which splits into high half 1 and low half 5, matching counter64(1,
    // 5).
    const quint64 big = (quint64(1) << 32) + 5;

    // Notification value codes.
    QTest::newRow("n0 int") << false << 0 << QVariant(-7) << SnmpValue::integer32(-7);
    QTest::newRow("n0 int text") << false << 0 << QVariant(QStringLiteral("42")) << SnmpValue::integer32(42);
    QTest::newRow("n0 not a number") << false << 0 << QVariant(QStringLiteral("x")) << none();
    QTest::newRow("n5 int") << false << 5 << QVariant(5) << SnmpValue::integer32(5);
    QTest::newRow("n1 text") << false << 1 << QVariant(QStringLiteral("abc")) << SnmpValue::octetString("abc");
    // The string stops at the embedded NUL, so "ab\0cd" becomes "ab".
    QTest::newRow("n1 cut at zero")
        << false << 1 << QVariant(QString::fromUtf8("ab\0cd", 5)) << SnmpValue::octetString("ab");
    // D0 9F is the UTF-8 form of U+041F (row b3 builds the same bytes from QChar), and the text is
    // cut at the NUL after it.
    QTest::newRow("n2 cut at zero")
        << false << 2 << QVariant(QString::fromUtf8("\xD0\x9F\0x", 4)) << SnmpValue::octetString("\xD0\x9F");
    QTest::newRow("n2 empty text") << false << 2 << QVariant(QStringLiteral("")) << SnmpValue::octetString("");
    QTest::newRow("n4 oid") << false << 4 << QVariant(QStringLiteral("1.3.6.1.4.1"))
                            << SnmpValue::objectId(SnmpOid({1, 3, 6, 1, 4, 1}));
    // An OID that cannot be parsed gives an OID of 0.0, not null.
    QTest::newRow("n4 bad oid") << false << 4 << QVariant(QStringLiteral("x.y")) << SnmpValue::objectId(SnmpOid({0, 0}));
    QTest::newRow("n6 ip") << false << 6 << QVariant(QStringLiteral("10.1.2.3")) << SnmpValue::ipAddress(0x0A010203u);
    QTest::newRow("n6 bad ip") << false << 6 << QVariant(QStringLiteral("host")) << SnmpValue::ipAddress(quint32(0));
    QTest::newRow("n7 counter32") << false << 7 << QVariant(4000000000u) << SnmpValue::counter32(4000000000u);
    QTest::newRow("n7 not a number") << false << 7 << QVariant(QStringLiteral("-")) << none();
    QTest::newRow("n8 unsigned") << false << 8 << QVariant(7u) << SnmpValue::gauge32(7);
    QTest::newRow("n12 unsigned") << false << 12 << QVariant(QStringLiteral("12")) << SnmpValue::gauge32(12);
    QTest::newRow("n9 timeticks") << false << 9 << QVariant(100u) << SnmpValue::timeTicks(100);
    QTest::newRow("n10 opaque bytes") << false << 10 << QVariant(QByteArray("\x01\x00\x02", 3))
                                      << SnmpValue::opaque(QByteArray("\x01\x00\x02", 3));
    QTest::newRow("n11 counter64") << false << 11 << QVariant(big) << SnmpValue::counter64(1, 5);
    QTest::newRow("n11 not a number") << false << 11 << QVariant(QStringLiteral("many")) << none();
    QTest::newRow("n16 float 1.0") << false << 16 << QVariant(1.0) << SnmpValue::opaque(oneFloat);
    QTest::newRow("n16 float text") << false << 16 << QVariant(QStringLiteral("-2")) << SnmpValue::opaque(minusTwoFloat);
    QTest::newRow("n16 not a number") << false << 16 << QVariant(QStringLiteral("warm")) << none();
    // Codes without a mapping, including negative and out-of-range ones, give null.
    for (int code : {3, 13, 14, 15, 17, -1, 255})
        QTest::newRow(qPrintable(QStringLiteral("n%1 no kind").arg(code))) << false << code << QVariant(1) << none();
    // An invalid QVariant gives null, and so does a null QString (next row), while an empty string
    // gives an empty octet string.
    for (int code : {0, 1, 2, 4, 6, 10, 11, 16})
        QTest::newRow(qPrintable(QStringLiteral("n%1 null value").arg(code))) << false << code << QVariant() << none();
    QTest::newRow("n1 null string") << false << 1 << QVariant(QString()) << none();

    // Basic data types.
    QTest::newRow("b0 INT32") << true << 0 << QVariant(QStringLiteral("-3")) << SnmpValue::integer32(-3);
    QTest::newRow("b0 not a number") << true << 0 << QVariant(QStringLiteral("z")) << none();
    QTest::newRow("b1 UINT32") << true << 1 << QVariant(9u) << SnmpValue::gauge32(9);
    QTest::newRow("b1 not a number") << true << 1 << QVariant(QStringLiteral("z")) << none();
    QTest::newRow("b2 FLOAT") << true << 2 << QVariant(1.0f) << SnmpValue::opaque(oneFloat);
    QTest::newRow("b2 not a number") << true << 2 << QVariant(QStringLiteral("z")) << none();
    QTest::newRow("b3 OCTETS utf8") << true << 3 << QVariant(QString(QChar(0x041F))) << SnmpValue::octetString("\xD0\x9F");
    QTest::newRow("b4 IPADDR") << true << 4 << QVariant(QStringLiteral("192.168.0.1")) << SnmpValue::ipAddress(0xC0A80001u);
    // For type 255, text becomes an octet string, not an opaque.
    QTest::newRow("b255 OPAQUE text") << true << 255 << QVariant(QStringLiteral("ok")) << SnmpValue::octetString("ok");
    for (int type : {5, 9, 16, 254})
        QTest::newRow(qPrintable(QStringLiteral("b%1 no kind").arg(type))) << true << type << QVariant(1) << none();
    QTest::newRow("b0 null value") << true << 0 << QVariant() << none();
}

void TestSnmpValueConverters::convert()
{
    QFETCH(bool, basic);
    QFETCH(int, code);
    QFETCH(QVariant, value);
    QFETCH(SnmpValue, expected);
    const std::unique_ptr<SnmpValue> actual =
        basic ? basicValueToSnmpSyntax(value, code) : notificationValueToSnmpSyntax(value, code);
    // The text comparison runs first so a failure prints readably; operator== then checks equality
    // beyond the printed form, and is skipped when the result is null.
    QCOMPARE(describe(actual), describe(expected));
    if (actual)
        QVERIFY(*actual == expected);
}

void TestSnmpValueConverters::counter64Halves()
{
    // Checks the two 32-bit halves directly rather than only through equality.
    const auto value = notificationValueToSnmpSyntax(QVariant((quint64(1) << 32) + 5), 11);
    QVERIFY(value);
    QCOMPARE(value->syntax(), int(SnmpValue::Counter64));
    QCOMPARE(value->counter64High(), quint32(1));
    QCOMPARE(value->counter64Low(), quint32(5));
}

void TestSnmpValueConverters::typeNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QStringLiteral("INT32");
    QTest::newRow("1") << 1 << QStringLiteral("UINT32");
    QTest::newRow("2") << 2 << QStringLiteral("FLOAT");
    QTest::newRow("3") << 3 << QStringLiteral("OCTETS");
    QTest::newRow("4") << 4 << QStringLiteral("IPADDR");
    QTest::newRow("255") << 255 << QStringLiteral("OPAQUE");
    // Types without a name, such as 5 and -1, are called "NULL".
    QTest::newRow("5") << 5 << QStringLiteral("NULL");
    QTest::newRow("-1") << -1 << QStringLiteral("NULL");
}

void TestSnmpValueConverters::typeNames()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QCOMPARE(basicDataTypeName(type), name);
}

QTEST_GUILESS_MAIN(TestSnmpValueConverters)
#include "tst_snmpvalueconverters.moc"
