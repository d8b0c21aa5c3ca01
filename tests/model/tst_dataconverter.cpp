/*
 * Unit tests for the static helpers of DataConverter: formatting integers and byte strings by
 * display hints, converting values to and from text by a numeric type code, MD5 and MD5-then-SHA-1
 * digests, hashing a file, and packing 32 and 64-bit integers under a process-wide byte-order
 * switch. Table-driven slots pair a _data method that fills QTest rows with a body that fetches
 * each row and compares the result of one call. Two slots run /usr/bin/python3 to get reference
 * values computed outside the converter, so that interpreter must be present. The byte-order slot
 * must stay last because the switch it turns on stays on.
 */
#include "model/codec/dataconverter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Turns a hex literal into raw bytes so rows can spell binary values compactly; "0A1B" gives the
// two bytes 0x0A and 0x1B.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and each _data slot runs before
// its partner to supply that partner's rows.
class TestDataConverter : public QObject
{
    Q_OBJECT

private slots:
    void integerHints_data();
    void integerHints();
    void octetHints_data();
    void octetHints();
    void toText_data();
    void toText();
    void dateAndTime();
    void fromText();
    void digests();
    void fileMd5();
    // Last: the byte-order switch cannot be undone within the process.
    void byteOrderAgainstStruct();
};

// Each row passes a value, a hint and a type column (0 or 1) to toTextByHint and gives the exact
// text expected back.
void TestDataConverter::integerHints_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");

    QTest::newRow("d -5") << QVariant(-5) << "d" << 0 << "-5";
    QTest::newRow("d uint max-4") << QVariant(4294967291u) << "d" << 1 << "4294967291";
    QTest::newRow("x 255") << QVariant(255) << "x" << 1 << "ff";
    QTest::newRow("b 5") << QVariant(5) << "b" << 0 << "101";
    QTest::newRow("o 8") << QVariant(8) << "o" << 0 << "10";
    // Under "x" a negative int prints as its 32-bit two's-complement pattern, so -1 gives
    // "ffffffff" and not a minus sign.
    QTest::newRow("x -1 as pattern") << QVariant(-1) << "x" << 0 << "ffffffff";
    // "d-N" places a decimal point N digits from the right: 1234 with N = 2 splits into "12" and
    // "34".
    QTest::newRow("d-2 1234") << QVariant(1234) << "d-2" << 0 << "12.34";
    QTest::newRow("d-2 -1234") << QVariant(-1234) << "d-2" << 0 << "-12.34";
    QTest::newRow("d-2 123") << QVariant(123) << "d-2" << 0 << "1.23";
    // With fewer digits than places, zeros are padded in front: 7 with two places gives "0.07",
    // and 0 gives "0.00".
    QTest::newRow("d-2 7 zero padded") << QVariant(7) << "d-2" << 0 << "0.07";
    QTest::newRow("d-2 5 zero padded") << QVariant(5) << "d-2" << 0 << "0.05";
    QTest::newRow("d-2 -12 zero padded") << QVariant(-12) << "d-2" << 0 << "-0.12";
    QTest::newRow("d-2 0") << QVariant(0) << "d-2" << 0 << "0.00";
    QTest::newRow("d-3 uint") << QVariant(1234567u) << "d-3" << 1 << "1234.567";
    // Only a negative exponent shifts the point; "d22" leaves 1234 as "1234".
    QTest::newRow("d2 positive ignored") << QVariant(1234) << "d22" << 0 << "1234";
    // Ten places on a ten-digit value put every digit after the point behind a leading "0.".
    QTest::newRow("d-10 ten places") << QVariant(1234567890u) << "d-10" << 1 << "0.1234567890";
    // Exponents of 11 and above, up to the int limit, give the plain number instead of a shifted
    // one.
    QTest::newRow("d-11 more places than digits: plain") << QVariant(1234) << "d-11" << 0 << "1234";
    QTest::newRow("d-1073741823 plain") << QVariant(1234) << "d-1073741823" << 0 << "1234";
    QTest::newRow("d-2147483648 plain") << QVariant(-1234) << "d-2147483648" << 0 << "-1234";
    // An exponent that does not fit in an int is not read as a number, and the value is printed
    // plain.
    QTest::newRow("d-2147483649 not a number: plain") << QVariant(1234) << "d-2147483649" << 0 << "1234";
    // An empty hint or a letter other than d, x, b or o gives empty text, not the plain number.
    QTest::newRow("empty hint") << QVariant(5) << "" << 0 << "";
    QTest::newRow("other hint") << QVariant(5) << "a" << 0 << "";
}

void TestDataConverter::integerHints()
{
    QFETCH(QVariant, value);
    QFETCH(QString, hint);
    QFETCH(int, type);
    QFETCH(QString, text);
    QCOMPARE(DataConverter::toTextByHint(value, hint, type), text);
}

// Octet hints are groups of a length, a format letter and an optional separator, applied in turn
// to the bytes; "1x:" on 0A 1B takes one byte as hex "0a", puts ":" between groups and gives
// "0a:1b".
void TestDataConverter::octetHints_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("text");

    QTest::newRow("2d 0100") << QVariant(hex("0100")) << "2d" << "256";
    // The last group repeats until the bytes run out: "2d" on 01 00 00 00 reads 0x0100 = 256, then
    // 0x0000 = 0, joined without a separator into "2560".
    QTest::newRow("2d repeats") << QVariant(hex("01000000")) << "2d" << "2560";
    QTest::newRow("4d") << QVariant(hex("00010000")) << "4d" << "65536";
    // A five-byte decimal group yields "0" rather than the value of the bytes.
    QTest::newRow("5d too long") << QVariant(hex("0001000000")) << "5d" << "0";
    QTest::newRow("1x no separator") << QVariant(hex("0A1B")) << "1x" << "0a1b";
    QTest::newRow("1x: no trailing") << QVariant(hex("0A1B")) << "1x:" << "0a:1b";
    QTest::newRow("1x: three") << QVariant(hex("0A1BFF")) << "1x:" << "0a:1b:ff";
    QTest::newRow("2x pads") << QVariant(hex("0ABC")) << "2x" << "0abc";
    QTest::newRow("1o") << QVariant(hex("08")) << "1o" << "10";
    // A letter without a length prints nothing, and a zero length ends the output.
    QTest::newRow("x alone") << QVariant(hex("0A")) << "x" << "";
    QTest::newRow("0x stops") << QVariant(hex("0A")) << "0x" << "";
    QTest::newRow("3a") << QVariant(hex("616263")) << "3a" << "abc";
    // A text group whose first byte is zero gives empty text.
    QTest::newRow("3a leading zero") << QVariant(hex("006263")) << "3a" << "";
    // A text length larger than the bytes left is cut to what remains; the "t" group decodes the
    // cut bytes as UTF-8, so the two-byte letter stays whole.
    QTest::newRow("255a clamped") << QVariant(hex("616263")) << "255a" << "abc";
    QTest::newRow("10t clamped utf8") << QVariant(QByteArray("\xd0\x96z")) << "10t" << QString::fromUtf8("\xd0\x96z");
    // "2a-" splits "abcde" into "ab", "cd" and the one-byte rest "e", with "-" only between
    // groups.
    QTest::newRow("2a clamped after group") << QVariant(hex("6162636465")) << "2a-" << "ab-cd-e";
    // A string value is formatted through its bytes: "AB" is 41 42, printed as "41.42".
    QTest::newRow("text value") << QVariant(QStringLiteral("AB")) << "1x." << "41.42";
    // Traced: 07E8 as a two-byte decimal is 2024, then bytes 01 to 06 print as 1 to 6 with the
    // hint's separators between; the ",1a1d:1d" tail produces nothing because all eight bytes are
    // used.
    QTest::newRow("date and time") << QVariant(hex("07E8010203040506")) << "2d-1d-1d 1d:1d:1d.1d,1a1d:1d"
                                   << "2024-1-2 3:4:5.6";
    QTest::newRow("unknown format") << QVariant(hex("0102")) << "1q" << "";
    // "1" comes from the first byte and "0" from the oversized decimal group over the last two
    // bytes, as in the five-byte row.
    QTest::newRow("largest length") << QVariant(hex("010203")) << "1d2147483647d" << "10";
    QTest::newRow("largest length of text") << QVariant(hex("616263")) << "2147483647a" << "abc";
    // A length that overflows int ends the output after the groups already read, leaving only "1".
    QTest::newRow("length beyond int stops") << QVariant(hex("010203")) << "1d99999999999d" << "1";
}

// Every octet row must give the same text with type codes 3 and 255.
void TestDataConverter::octetHints()
{
    QFETCH(QVariant, value);
    QFETCH(QString, hint);
    QFETCH(QString, text);
    QCOMPARE(DataConverter::toTextByHint(value, hint, 3), text);
    QCOMPARE(DataConverter::toTextByHint(value, hint, 255), text);
}

// Rows for toText without a hint: a type code with value and expected text.
void TestDataConverter::toText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");

    // Type code 5 gives empty text for these bytes.
    QTest::newRow("5") << QVariant(hex("0102")) << 5 << "";
    // Type 7 needs exactly 16 bytes; 15 give empty text, while 16 are printed as an IPv6 address
    // in compressed form.
    QTest::newRow("7 15 bytes") << QVariant(QByteArray(15, '\1')) << 7 << "";
    QTest::newRow("7 loopback") << QVariant(hex("00000000000000000000000000000001")) << 7 << "::1";
    QTest::newRow("7 address") << QVariant(hex("20010db8000000000000000000000001")) << 7 << "2001:db8::1";
    QTest::newRow("9") << QVariant(hex("00FF")) << 9 << "00ff";
    // Four bytes are too few for type 6, which gives empty text.
    QTest::newRow("6 wrong length") << QVariant(hex("07E80102")) << 6 << "";
    // An unlisted type code prints the value as plain text.
    QTest::newRow("other") << QVariant(42) << 0 << "42";
}

void TestDataConverter::toText()
{
    QFETCH(QVariant, value);
    QFETCH(int, type);
    QFETCH(QString, text);
    QCOMPARE(DataConverter::toText(value, type), text);
}

// Type 6 takes 8 or 11 bytes. Eight bytes print a day-first date and time, then the same bytes in
// the hint form. With three more bytes the shown time is moved by the offset: 03:04:05 plus 3:00
// is 06:04:05, and minus 5:30 is 21:34:05 of the day before.
void TestDataConverter::dateAndTime()
{
    QCOMPARE(DataConverter::toText(QVariant(hex("07E8010203040506")), 6),
             QStringLiteral("2.1.2024 03:04:05,2024-1-2 3:4:5.6"));
    QCOMPARE(DataConverter::toText(QVariant(hex("07E80102030405062B0300")), 6),
             QStringLiteral("2.1.2024 06:04:05,+3:0"));
    QCOMPARE(DataConverter::toText(QVariant(hex("07E80102030405062D051E")), 6),
             QStringLiteral("1.1.2024 21:34:05,-5:30"));

    // Type 8 is seconds since the epoch shown in local time; building the instant in local time
    // keeps the expected text the same in any time zone.
    const QDateTime when(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    QCOMPARE(DataConverter::toText(QVariant(qulonglong(when.toSecsSinceEpoch())), 8),
             QStringLiteral("2.1.2024 03:04:05"));
}

void TestDataConverter::fromText()
{
    // fromText writes the fields back into bytes without moving the time by the offset: the
    // hundredths byte becomes 00 and "-5:30" becomes the last three bytes 2D 05 1E.
    QCOMPARE(DataConverter::fromText(QStringLiteral("2.1.2024 03:04:05,-5:30"), 6),
             QVariant(hex("07E80102030405002D051E")));
    // Without an offset the three zone bytes are zero.
    QCOMPARE(DataConverter::fromText(QStringLiteral("2.1.2024 03:04:05"), 6),
             QVariant(hex("07E8010203040500000000")));
    // Text that cannot be parsed gives an invalid QVariant for types 6, 5, 7 and 8.
    QVERIFY(!DataConverter::fromText(QStringLiteral("yesterday"), 6).isValid());
    QVERIFY(!DataConverter::fromText(QStringLiteral("x"), 5).isValid());
    QCOMPARE(DataConverter::fromText(QStringLiteral("2001:db8::1"), 7),
             QVariant(hex("20010db8000000000000000000000001")));
    QVERIFY(!DataConverter::fromText(QStringLiteral("not an address"), 7).isValid());
    const QDateTime when(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    QCOMPARE(DataConverter::fromText(QStringLiteral("2.1.2024 03:04:05"), 8),
             QVariant(qulonglong(when.toSecsSinceEpoch())));
    QVERIFY(!DataConverter::fromText(QStringLiteral("never"), 8).isValid());
    QCOMPARE(DataConverter::fromText(QStringLiteral("00ff"), 9), QVariant(hex("00FF")));
    // Type 3 returns the text unchanged as a string.
    QCOMPARE(DataConverter::fromText(QStringLiteral("plain"), 3), QVariant(QStringLiteral("plain")));
}

void TestDataConverter::digests()
{
    // md5 returns the 16 raw digest bytes, not hex text.
    QCOMPARE(DataConverter::md5("abc"), QCryptographicHash::hash("abc", QCryptographicHash::Md5));
    QCOMPARE(DataConverter::md5("abc").toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    // SHA-1 over the 16 raw MD5 bytes of "abc", computed independently.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import hashlib;print(hashlib.sha1(hashlib.md5(b'abc').digest()).hexdigest())")});
    // waitForFinished returns false if the interpreter cannot start or takes longer than 30
    // seconds, failing the test here.
    QVERIFY(py.waitForFinished(30000));
    // md5Sha1Hex returns lowercase hex text; trimming removes the newline print adds.
    QCOMPARE(DataConverter::md5Sha1Hex(QStringLiteral("abc")), py.readAllStandardOutput().trimmed());
}

void TestDataConverter::fileMd5()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile missing(dir.filePath(QStringLiteral("missing")));
    // A file that does not exist and an empty file both give an empty result.
    QVERIFY(DataConverter::fileMd5(missing).isEmpty());

    QFile empty(dir.filePath(QStringLiteral("empty")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QVERIFY(DataConverter::fileMd5(empty).isEmpty());

    QByteArray content;
    // char(i * 7) wraps modulo 256, giving a varied byte pattern over the 600000 bytes.
    for (int i = 0; i < 600000; ++i)
        content.append(char(i * 7));
    QFile file(dir.filePath(QStringLiteral("data")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // A closed file is opened, read to the end, hashed as lowercase hex and closed again.
    QCOMPARE(DataConverter::fileMd5(file), QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    QVERIFY(!file.isOpen());

    // A file open for writing only is not touched.
    QFile writer(dir.filePath(QStringLiteral("data")));
    QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Append));
    // The converter does not read from a handle open only for writing and leaves it open.
    QVERIFY(DataConverter::fileMd5(writer).isEmpty());
    QVERIFY(writer.isOpen());
    writer.close();

    // An open file is read from its position and stays open.
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Seeking to 100 first means the hash covers content.mid(100).
    file.seek(100);
    QCOMPARE(DataConverter::fileMd5(file), QCryptographicHash::hash(content.mid(100), QCryptographicHash::Md5).toHex());
    QVERIFY(file.isOpen());
}

// Python prints four hex strings per value: the value's low 32 bits as signed little-endian and
// big-endian, then the full value as 64-bit little-endian and big-endian.
void TestDataConverter::byteOrderAgainstStruct()
{
    // The values include both int64 limits and patterns with distinct bytes, so any byte-order
    // slip changes the hex.
    const QList<qint64> values{0, 1, -1, 0x01020304, -123456789, 0x0102030405060708ll,
                               std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    QStringList args{QStringLiteral("-c"),
                     QStringLiteral("import struct,sys\n"
                                    "for a in sys.argv[1:]:\n"
                                    "  v=int(a); w=struct.unpack('<i',struct.pack('<I',v&0xFFFFFFFF))[0]\n"
                                    "  print(struct.pack('<i',w).hex(),struct.pack('>i',w).hex(),"
                                    "struct.pack('<q',v).hex(),struct.pack('>q',v).hex())\n")};
    for (qint64 v : values)
        args << QString::number(v);
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), args);
    QVERIFY(py.waitForFinished(30000));
    const QList<QByteArray> lines = py.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), values.size());

    char buffer[8];
    int length = 0;
    int v32 = 0;
    qint64 v64 = 0;
    // Too few bytes for the width (3 for 32 bits, 7 for 64) and a null buffer make the readers
    // return false.
    QVERIFY(!DataConverter::bytesToInt32("abc", 3, &v32));
    QVERIFY(!DataConverter::bytesToInt32(nullptr, 4, &v32));
    QVERIFY(!DataConverter::bytesToInt64("abcdefg", 7, &v64));

    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 runs with the switch off and must match the little-endian columns; setSwapBytes
        // at the end of the pass turns it on, so pass 1 must match the big-endian columns. Each
        // value also round-trips back through the readers.
        QCOMPARE(DataConverter::swapBytes(), pass == 1);
        for (int i = 0; i < values.size(); ++i) {
            const QList<QByteArray> expected = lines.at(i).split(' ');
            // Takes the low 32 bits through unsigned types, as Python's v & 0xFFFFFFFF does;
            // 0x0102030405060708 becomes 0x05060708.
            const int w = int(quint32(quint64(values.at(i)) & 0xFFFFFFFFu));
            DataConverter::int32ToBytes(buffer, &length, w);
            QCOMPARE(length, 4);
            QCOMPARE(QByteArray(buffer, 4).toHex(), expected.at(pass == 0 ? 0 : 1));
            QVERIFY(DataConverter::bytesToInt32(buffer, 4, &v32));
            QCOMPARE(v32, w);
            DataConverter::int64ToBytes(buffer, &length, values.at(i));
            QCOMPARE(length, 8);
            QCOMPARE(QByteArray(buffer, 8).toHex(), expected.at(pass == 0 ? 2 : 3));
            QVERIFY(DataConverter::bytesToInt64(buffer, 8, &v64));
            QCOMPARE(v64, values.at(i));
        }
        DataConverter::setSwapBytes();
    }
    // With the switch on, 0x01020304 is written most significant byte first, as 01 02 03 04.
    DataConverter::int32ToBytes(buffer, &length, 0x01020304);
    QCOMPARE(QByteArray(buffer, 4), hex("01020304"));
}

QTEST_GUILESS_MAIN(TestDataConverter)
#include "tst_dataconverter.moc"
