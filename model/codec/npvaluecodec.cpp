/*
 * Converts values between the bytes of the NP format codes and Qt values. Format names map to
 * codes through one table, and each code maps to a basic type, a byte length and limits. decode
 * turns bytes into a number, a number text or raw bytes. encode dispatches text through encodeText
 * to one helper per family, and accepts a result only when the helper reports success and at least
 * one byte comes out; encodeValue first turns a QVariant into suitable text. scaleForWrite turns a
 * display value into the raw number ahead of encoding.
 */
#include "model/codec/npvaluecodec.h"

#include <QLocale>
#include <QRegularExpression>
#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <cmath>

using qel_core::network::BasicDataType;

namespace {

struct FormatEntry
{
    int code;
    const char* name;
};

// Codes 0 and 25 to 40 have no name, and any unknown name gives 0.
const FormatEntry kFormats[] = {
    {1, "bcd"},        {2, "nbcd"},      {3, "bcdx.x"},     {4, "nbcdx.x"},    {5, "bcd.xx"},
    {6, "nbcd.xx"},    {7, "bcdxx.xx"},  {8, "nbcdxx.xx"},  {9, "masked"},     {10, "addcode"},
    {11, "m+exp"},     {12, "m-exp"},    {13, "-m+exp"},    {14, "-m-exp"},    {15, "lmulti"},
    {16, "hmulti"},    {17, "text"},     {18, "bcdtext"},   {19, "lmultihex"}, {20, "hmultihex"},
    {21, "sbcd0"},     {22, "sbcd2"},    {23, "sbcd4"},     {24, "sbcd6"},     {41, "old5"},
    {42, "old10"},     {43, "old100"},   {44, "oldt"},      {45, "l4bits"},    {46, "h4bits"},
    {47, "fm_ber"},    {48, "fm_ber15"}, {49, "ps_volt1"},  {50, "ps_volt2"},  {51, "ps_freq"},
    {52, "byte"},
};

// Unsigned BCD formats: bytes read, decimals, negative.
struct BcdFormat
{
    int bytes;
    int decimals;
    bool negative;
};

// Odd codes are positive and even codes negative; codes 7 and 8 read two bytes, the rest one.
bool bcdFormat(int code, BcdFormat& f)
{
    switch (code) {
    case 1: f = {1, 0, false}; return true;
    case 2: f = {1, 0, true}; return true;
    case 3: f = {1, 1, false}; return true;
    case 4: f = {1, 1, true}; return true;
    case 5: f = {1, 2, false}; return true;
    case 6: f = {1, 2, true}; return true;
    case 7: f = {2, 2, false}; return true;
    case 8: f = {2, 2, true}; return true;
    default: return false;
    }
}

int signedBcdDecimals(int code)
{
    // 21 gives 0 decimals, 22 gives 2, 23 gives 4 and 24 gives 6.
    return (code - 21) * 2;
}

quint8 byteAt(const QByteArray& data, int i)
{
    // Bytes past the end read as 0, so short data decodes without complaint.
    return i < data.size() ? quint8(data.at(i)) : quint8(0);
}

// Upper-case hexadecimal text of the first k bytes; empty when data is shorter than k.
QString hexText(const QByteArray& data, int k, bool reversed)
{
    if (k <= 0 || data.size() < k)
        return QString();
    QByteArray part = data.left(k);
    if (reversed)
        std::reverse(part.begin(), part.end());
    return QString::fromLatin1(part.toHex().toUpper());
}

// The bytes' hex digits form the number, the point goes decimals places from the right, and a bare
// leading point gets a 0. Code 3 with byte 45 gives "4.5", code 5 with byte 07 gives "0.07", and
// code 8 with bytes 12 34 gives "-12.34". Nibbles above 9 show as letters.
QVariant decodeUnsignedBcd(const QByteArray& data, int k, int decimals, bool negative)
{
    QString text = hexText(data, k, false);
    if (text.isEmpty())
        return QString();
    if (decimals > 0 && decimals <= text.size())
        text.insert(text.size() - decimals, QLatin1Char('.'));
    if (text.startsWith(QLatin1Char('.')))
        text.prepend(QLatin1Char('0'));
    if (negative)
        text.prepend(QLatin1Char('-'));
    return text;
}

// The four bytes are read last first, a top nibble F becomes the minus sign, and the point sits 8
// - decimals characters from the start. Code 22 with bytes 56 34 12 F0 gives "F0123456", then
// "-01234.56".
QVariant decodeSignedBcd(const QByteArray& data, int decimals)
{
    QString text = hexText(data, 4, true);
    if (text.isEmpty())
        return QString();
    if (text.at(0) == QLatin1Char('F'))
        text[0] = QLatin1Char('-');
    if (decimals >= 1 && decimals <= 7)
        text.insert(8 - decimals, QLatin1Char('.'));
    return text;
}

QVariant decodeErrorRatio(const QByteArray& data, bool shifted)
{
    // The four bytes form a word, most significant first, and 0x01010101 is taken off it.
    const quint32 raw = (quint32(byteAt(data, 0)) << 24) + (quint32(byteAt(data, 1)) << 16)
        + (quint32(byteAt(data, 2)) << 8) + quint32(byteAt(data, 3)) - 0x01010101u;
    double ratio = raw / (shifted ? 93952410.0 : 8960000.0);
    const double floor = 1.0 * std::pow(10.0, -10);
    // A zero ratio reports the floor of 1e-10.
    if (ratio == 0.0)
        return floor;
    // The ratio is brought to one leading digit while e counts decades. 0.0034 becomes 3.4 with e
    // -3; 250 runs down to 0.25 with e 3 and is stepped back to 2.5 with e 2.
    int e = 0;
    if (ratio < 1.0) {
        while (ratio < 1.0) {
            ratio *= 10.0;
            --e;
        }
    } else {
        do {
            ratio /= 10.0;
            ++e;
        } while (ratio > 1.0);
        ratio *= 10.0;
        --e;
    }
    // The mantissa keeps one whole digit, so 3.4 with e -3 reports 3e-3; the shifted form lowers e
    // by five more.
    const int m = int(ratio);
    if (shifted)
        e -= 5;
    if (e < -10)
        return floor;
    // A ratio above what the format carries keeps its true decade instead of flipping sign.
    const float power = std::pow(10.0f, float(e));
    // The power is computed in float, so the result carries float precision.
    return double(m) * double(power);
}

// Text to a number: decimal integers and reals as QString reads them.
bool textToDouble(const QString& text, double& x)
{
    bool ok = false;
    x = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(x);
}

// An integer value: decimal integer text, or a real text that holds an integral value.
bool textToInteger(const QString& text, qint64& v)
{
    bool ok = false;
    const QString t = text.trimmed();
    // Decimal integer text is tried first. Otherwise an integral real such as "12.0" or "1e3"
    // passes and "12.5" fails, and the 9.2e18 bound keeps the conversion inside qint64.
    v = t.toLongLong(&ok, 10);
    if (ok)
        return true;
    double x = 0;
    if (!textToDouble(t, x) || x != std::floor(x) || std::fabs(x) > 9.2e18)
        return false;
    v = qint64(x);
    return true;
}

bool textToUnsigned(const QString& text, quint64& v)
{
    bool ok = false;
    const QString t = text.trimmed();
    // A leading minus is refused before any parsing, and 1.8e19 plays the part of the qint64 bound
    // for quint64.
    if (t.startsWith(QLatin1Char('-')))
        return false;
    v = t.toULongLong(&ok, 10);
    if (ok)
        return true;
    double x = 0;
    if (!textToDouble(t, x) || x < 0 || x != std::floor(x) || x >= 1.8e19)
        return false;
    v = quint64(x);
    return true;
}

bool isHexDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        // Only ASCII 0-9, a-f and A-F pass.
        if (!std::isxdigit(c.toLatin1()) || c.unicode() > 0x7F)
            return false;
    }
    return true;
}

// Digits of the unsigned BCD formats: the magnitude with the format's decimals, the point
// dropped, exactly `digits` digits. Leading digits that do not fit refuse the value.
bool bcdDigitsOfNumber(double x, int decimals, int digits, QString& out)
{
    // The sign is dropped here, and the code's own sign applies on decode. With 1 decimal and 2
    // digits, -3.7 gives "37". With 2 decimals, 0.5 gives "050", trimmed to "50". 123 with no
    // decimals has three digits and is refused.
    QString t = QString::number(std::fabs(x), 'f', decimals);
    t.remove(QLatin1Char('.'));
    while (t.size() > digits && t.at(0) == QLatin1Char('0'))
        t.remove(0, 1);
    if (t.size() > digits)
        return false;
    out = t.rightJustified(digits, QLatin1Char('0'));
    return true;
}

QByteArray encodeUnsignedBcd(const QString& text, int code, bool& ok)
{
    BcdFormat f{};
    // Only codes 1 to 8 reach here, so f is always filled.
    bcdFormat(code, f);
    const int digits = 2 * f.bytes;
    QString nibbles;
    double x = 0;
    if (textToDouble(text, x)) {
        ok = bcdDigitsOfNumber(x, f.decimals, digits, nibbles);
    } else {
        // The decoder's own texts may carry nibbles above 9 ("4A", "0.4A"); they go back
        // as they read.
        QString t = text.trimmed();
        if (t.startsWith(QLatin1Char('-')))
            t.remove(0, 1);
        // For code 5, "0.4A" loses its leading 0, the remaining ".4A" has the two decimals the
        // format wants, and "4A" becomes the byte 0x4A.
        if (f.decimals == 2 && f.bytes == 1 && t.startsWith(QLatin1String("0.")))
            t.remove(0, 1);
        const int point = t.indexOf(QLatin1Char('.'));
        if (point >= 0 && (f.decimals == 0 || t.size() - point - 1 != f.decimals))
            ok = false;
        else {
            t.remove(QLatin1Char('.'));
            ok = t.size() == digits && isHexDigits(t);
        }
        nibbles = t;
    }
    if (!ok)
        return QByteArray();
    // digits is twice the byte count, so exactly f.bytes bytes come out.
    return QByteArray::fromHex(nibbles.toLatin1());
}

bool mantissaExponentOfText(const QString& text, quint8& byte)
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("-?([0-9]{1,2})E[+-]([0-9]{1,2})")));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    // The mantissa takes the high nibble and the exponent the low one, so "12E-3" gives 0xC3. The
    // minus and the exponent sign are matched but not compared with the code.
    const int mantissa = m.captured(1).toInt();
    const int exponent = m.captured(2).toInt();
    if (mantissa > 15 || exponent > 15)
        return false;
    byte = quint8((mantissa << 4) | exponent);
    return true;
}

// A number is written only when the format gives it back exactly: m and e from 0 to 15,
// the format's signs.
bool mantissaExponentOfNumber(double x, int code, quint8& byte)
{
    const bool negativeValue = code == 13 || code == 14;
    const bool negativeExponent = code == 12 || code == 14;
    // Zero is written as byte 0 for every code.
    if (x == 0.0) {
        byte = 0;
        return true;
    }
    if ((x < 0) != negativeValue)
        return false;
    const double magnitude = std::fabs(x);
    // The first exponent whose mantissa rounds into 1..15 within a millionth of itself wins. Code
    // 11 with 300 tries 300 and 30, then writes 0x32; 10 already fits at e 0 and writes 0xA0. Code
    // 12 with 0.05 skips 0.5 and writes 0x52.
    for (int e = 0; e <= 15; ++e) {
        const double scale = std::pow(10.0, e);
        const double m = negativeExponent ? magnitude * scale : magnitude / scale;
        const double r = std::floor(m + 0.5);
        if (r < 1 || r > 15)
            continue;
        if (std::fabs(m - r) <= 1e-6 * r) {
            byte = quint8((int(r) << 4) | e);
            return true;
        }
    }
    return false;
}

QByteArray multiBytes(quint64 v, int count, bool mostSignificantFirst)
{
    // Least significant byte first, reversed for the high-first codes, and bytes above count are
    // dropped: 0x1234 in three bytes is 34 12 00, or 00 12 34 reversed.
    QByteArray out(count, '\0');
    for (int i = 0; i < count && i < 8; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
    if (mostSignificantFirst)
        std::reverse(out.begin(), out.end());
    return out;
}

// Signed BCD: the text walked digit by digit (integer digits, then D fraction digits).
bool signedBcdWord(const QString& text, int decimals, quint32& word)
{
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("-?[0-9]*(\\.[0-9]*)?")));
    QString t = text.trimmed();
    // Plain digit text is walked as written; other number text, such as "1e2", is first formatted
    // with the code's decimals, giving "100.00" for two.
    if (!plain.match(t).hasMatch()) {
        double x = 0;
        if (!textToDouble(t, x))
            return false;
        t = QString::number(x, 'f', decimals);
    }
    bool negative = t.startsWith(QLatin1Char('-'));
    QString integer;
    QString fraction;
    bool inFraction = false;
    for (int i = negative ? 1 : 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == QLatin1Char('.')) {
            inFraction = true;
            continue;
        }
        (inFraction ? fraction : integer).append(c);
    }
    // Text such as "." or "" that holds no digit is refused.
    if (integer.isEmpty() && fraction.isEmpty())
        return false;
    while (!integer.isEmpty() && integer.at(0) == QLatin1Char('0'))
        integer.remove(0, 1);
    // Extra fraction digits are cut, not rounded, and missing ones are padded with zeros.
    fraction = fraction.left(decimals).leftJustified(decimals, QLatin1Char('0'));
    // The top nibble of a negative value is its sign.
    const int room = 8 - decimals - (negative ? 1 : 0);
    if (integer.size() > room)
        return false;
    const QString digits = integer + fraction;
    // Each decimal digit becomes one nibble: code 22 with "-1234.5" gives integer "1234", fraction
    // "50", room 5 and word 0xF0123450.
    word = digits.isEmpty() ? 0u : digits.toUInt(nullptr, 16);
    if (negative)
        word |= 0xF0000000u;
    return true;
}

// One byte b stands for b * scale / 254; a value that needs a byte outside 0 to 255 is refused.
QByteArray encodeScaled(const QString& text, int scale, bool& ok)
{
    double v = 0;
    ok = textToDouble(text, v);
    const double x = v * 254 / scale;
    // Far outside the byte, before any conversion to an integer.
    ok = ok && x > -1.0 && x < 256.0;
    if (!ok)
        return QByteArray();
    // The byte is rounded up from any fraction. With scale 5, "2.5" gives x 127 and byte 127,
    // while an x of 127.3 gives 128; an x of 255.5 needs 256 and is refused.
    int r = int(std::floor(double(float(x)) + 0.5));
    if (x > double(r))
        ++r;
    ok = r >= 0 && r <= 255;
    return ok ? QByteArray(1, char(r)) : QByteArray();
}

QByteArray encodeNibbles(const QString& text, bool lastFirst, bool& ok)
{
    const QString t = text.trimmed();
    ok = isHexDigits(t);
    if (!ok)
        return QByteArray();
    QByteArray out;
    for (const QChar c : t) {
        // One byte per hex digit, each holding 0 to 15. "12A" gives 01 02 0A, or 0A 02 01 when
        // written last digit first, which decode of code 45 reads back as "12a".
        const char b = char(QString(c).toInt(nullptr, 16));
        if (lastFirst)
            out.prepend(b);
        else
            out.append(b);
    }
    return out;
}

QByteArray encodeBcdText(const QString& text, bool& ok)
{
    const QString t = text.trimmed();
    ok = isHexDigits(t);
    if (!ok)
        return QByteArray();
    QByteArray out;
    for (int i = 0; i < t.size(); i += 2)
        out.append(char(t.mid(i, 2).toInt(nullptr, 16) & 0xFF));
    return out;
}

QByteArray encodeText(const QString& text, int code, int count, bool& ok)
{
    ok = false;
    switch (code) {
    case 0:
    case 10:
    case 52: {
        qint64 v = 0;
        // Only the low byte of the integer is kept: "-1" gives 0xFF and "300" gives 0x2C.
        ok = textToInteger(text, v);
        return ok ? QByteArray(1, char(v & 0xFF)) : QByteArray();
    }
    case 44: {
        quint64 v = 0;
        ok = textToUnsigned(text, v);
        return ok ? QByteArray(1, char(v & 0xFF)) : QByteArray();
    }
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
        return encodeUnsignedBcd(text, code, ok);
    case 11: case 12: case 13: case 14: {
        quint8 byte = 0;
        double x = 0;
        ok = mantissaExponentOfText(text, byte)
            || (textToDouble(text, x) && mantissaExponentOfNumber(x, code, byte));
        return ok ? QByteArray(1, char(byte)) : QByteArray();
    }
    case 15:
    case 16: {
        quint64 v = 0;
        // count must be positive; with count 2, only the low two bytes of the value are written.
        ok = count > 0 && textToUnsigned(text, v);
        return ok ? multiBytes(v, count, code == 16) : QByteArray();
    }
    case 19:
    case 20: {
        QString t = text.trimmed();
        if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            t.remove(0, 2);
        const quint64 v = t.toULongLong(&ok, 16);
        ok = ok && count > 0 && !t.startsWith(QLatin1Char('-')) && !t.startsWith(QLatin1Char('+'));
        return ok ? multiBytes(v, count, code == 20) : QByteArray();
    }
    case 17: {
        if (count <= 0)
            return QByteArray();
        ok = true;
        // Latin-1 bytes, cut or NUL-padded to exactly count: "AB" with count 4 gives 41 42 00 00.
        QByteArray out = text.toLatin1().left(count);
        out.append(QByteArray(count - out.size(), '\0'));
        return out;
    }
    case 18:
        return encodeBcdText(text, ok);
    case 21: case 22: case 23: case 24: {
        quint32 word = 0;
        ok = signedBcdWord(text, signedBcdDecimals(code), word);
        if (!ok)
            return QByteArray();
        QByteArray out(4, '\0');
        // The word goes out least significant byte first, the order decodeSignedBcd reverses on
        // reading.
        for (int i = 0; i < 4; ++i)
            out[i] = char((word >> (8 * i)) & 0xFF);
        return out;
    }
    case 41: return encodeScaled(text, 5, ok);
    case 42: return encodeScaled(text, 10, ok);
    case 43: return encodeScaled(text, 100, ok);
    case 45: return encodeNibbles(text, true, ok);
    case 46: return encodeNibbles(text, false, ok);
    default:
        return QByteArray();
    }
}

} // namespace

int NpValueCodec::formatCode(const QString& name)
{
    for (const FormatEntry& f : kFormats) {
        // Names compare case-insensitively, so "BCD" finds code 1.
        if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            return f.code;
    }
    return 0;
}

QString NpValueCodec::formatName(int code)
{
    for (const FormatEntry& f : kFormats) {
        if (f.code == code)
            return QString::fromLatin1(f.name);
    }
    return QString();
}

void NpValueCodec::parseFormat(const QString& name, BasicDataType& type, int& code)
{
    code = formatCode(name);
    type = basicDataType(code);
}

void NpValueCodec::parseFormat(const QString& name, int& basicType, int& code)
{
    code = formatCode(name);
    basicType = int(basicDataType(code));
}

// Codes without a number type, the text formats 17 and 18 among them, are octet strings.
BasicDataType NpValueCodec::basicDataType(int code)
{
    switch (code) {
    case 0: case 1: case 2: case 9: case 10: case 21: case 52:
        return qel_core::network::INT32;
    case 3: case 4: case 5: case 6: case 7: case 8:
    case 11: case 12: case 13: case 14:
    case 22: case 23: case 24:
    case 47: case 48: case 49: case 50: case 51:
        return qel_core::network::FLOAT;
    case 15: case 16: case 19: case 20:
    case 41: case 42: case 43: case 44: case 45: case 46:
        return qel_core::network::UINT32;
    default:
        return qel_core::network::OCTETS;
    }
}

bool NpValueCodec::isExponentFormat(int code)
{
    // 47 and 48 join the mantissa-exponent codes; their decoded values too are one digit times a
    // power of ten.
    return (code >= 11 && code <= 14) || code == 47 || code == 48;
}

int NpValueCodec::valueLength(int code, int recordLength)
{
    // Codes whose decoder reads a fixed count override the record length; every other code takes
    // the record's own.
    switch (code) {
    case 21: case 22: case 23: case 24: case 47: case 48:
        return 4;
    case 7: case 8:
        return 2;
    case 49: case 50:
        return 3;
    default:
        return recordLength;
    }
}

// Codes 9, 17, 18 and 47 to 51 have no limits and give an invalid value.
QVariant NpValueCodec::minLimit(int code)
{
    switch (code) {
    case 0: case 1: return 0;
    case 2: return -99;
    case 3: return 0;
    case 4: return -9.9;
    case 5: case 7: case 11: case 12: return 0.0;
    case 6: return -0.99;
    case 8: return -99.99;
    case 10: return -127;
    case 13: return -9.0e9;
    case 14: return -9.0;
    case 15: case 16: case 19: case 20: case 45: case 46: return 0;
    case 21: return -9999999;
    case 22: return -99999.99;
    case 23: return -999.9999;
    case 24: return -9.999999;
    case 41: case 42: case 43: case 44: return 0;
    case 52: return -128;
    default: return QVariant();
    }
}

QVariant NpValueCodec::maxLimit(int code)
{
    switch (code) {
    case 0: return 255;
    case 1: return 99;
    case 2: return 0;
    case 3: return 9.9;
    case 4: case 6: case 8: case 13: case 14: return 0.0;
    case 5: return 0.99;
    case 7: return 99.99;
    case 10: return 127;
    case 11: return 9.0e9;
    case 12: return 9.0;
    case 15: case 16: case 19: case 20: case 45: case 46:
        // The largest 64-bit unsigned value is given as hex text.
        return QStringLiteral("0xFFFFFFFFFFFFFFFF");
    case 21: return 9999999;
    case 22: return 99999.99;
    case 23: return 999.9999;
    case 24: return 9.999999;
    case 41: return 5;
    case 42: return 10;
    case 43: return 100;
    case 44: return 127;
    case 52: return 127;
    default: return QVariant();
    }
}

QVariant NpValueCodec::decode(const QByteArray& data, int code, int length, quint32 mask)
{
    const quint8 b = byteAt(data, 0);
    BcdFormat bcd{};
    // The unsigned BCD codes 1 to 8 are settled before the switch.
    if (bcdFormat(code, bcd))
        return decodeUnsignedBcd(data, bcd.bytes, bcd.decimals, bcd.negative);

    switch (code) {
    case 0: return int(b);
    case 52: return int(qint8(b));
    // 0x80 reads as 0, so the range stays -127 to 127, matching the limits.
    case 10: return b == 0x80 ? 0 : int(qint8(b));
    // Bytes of 128 and above read as 0.
    case 44: return b < 128 ? int(b) : 0;
    case 18:
        // A negative length gives an invalid value for every length-driven code.
        if (length < 0)
            return QVariant();
        return decodeUnsignedBcd(data, length, 0, false);
    case 21: case 22: case 23: case 24:
        return decodeSignedBcd(data, signedBcdDecimals(code));
    case 11: case 12: case 13: case 14: {
        const QString sign = (code == 13 || code == 14) ? QStringLiteral("-") : QString();
        const QChar expSign = (code == 11 || code == 13) ? QLatin1Char('+') : QLatin1Char('-');
        // Byte 0x32 gives "3E+2" for code 11 and "-3E-2" for code 14.
        return sign + QString::number(b >> 4) + QLatin1Char('E') + expSign + QString::number(b & 15);
    }
    case 9: {
        if (length < 0 || length > 4)
            return QVariant();
        if (length == 0)
            return 0;
        quint32 v = 0;
        for (int i = 0; i < length; ++i)
            v = (v << 8) | byteAt(data, i);
        // The mask's top 8 × length bits are shifted down to line up with the value: length 2,
        // mask 0xFF000000 and bytes 12 34 give 0x1234 & 0xFF00 = 0x1200.
        return int(v & (mask >> (32 - 8 * length)));
    }
    case 15:
    case 16: {
        if (length < 0)
            return QVariant();
        // Code 15 reads the last byte first; short data, or more than eight bytes, gives 0.
        const QString hex = hexText(data, length, code == 15);
        if (hex.isEmpty() || hex.size() > 16)
            return qulonglong(0);
        return qulonglong(hex.toULongLong(nullptr, 16));
    }
    case 19:
    case 20:
        if (length < 0)
            return QVariant();
        // Short data leaves the bare prefix "0x".
        return QString(QStringLiteral("0x") + hexText(data, length, code == 19));
    case 17:
        if (length < 0)
            return QVariant();
        return data.left(length);
    case 45:
    case 46: {
        if (length < 0)
            return QVariant();
        QString text;
        for (int i = 0; i < length; ++i) {
            // Only the low nibble of each byte counts, and code 45 puts the last byte first.
            const QChar digit = QString::number(byteAt(data, i) & 0x0F, 16).at(0);
            if (code == 45)
                text.prepend(digit);
            else
                text.append(digit);
        }
        return text;
    }
    // A byte of 254 reads as the full scale and 127 as half: 5.0 and 2.5 for code 41.
    case 41: return int(b) * 5 / 254.0;
    case 42: return int(b) * 10 / 254.0;
    case 43: return int(b) * 100 / 254.0;
    // The three low bits of the third byte sit above the six low bits of the first byte (code 49)
    // or second byte (code 50), in tenths: first byte 05 and third byte 01 give 133, that is 13.3.
    case 49: return double(((byteAt(data, 2) & 7) << 7) | (byteAt(data, 0) & 63)) / 10.0;
    case 50: return double(((byteAt(data, 2) & 7) << 7) | (byteAt(data, 1) & 63)) / 10.0;
    // Byte 1 reads as 40.0, and each further step adds 0.1.
    case 51: return (int(b) - 1) / 10.0 + 40.0;
    case 47: return decodeErrorRatio(data, false);
    case 48: return decodeErrorRatio(data, true);
    default:
        return QVariant();
    }
}

bool NpValueCodec::canEncode(int code)
{
    // Codes 9 and 47 to 51 decode but cannot be encoded.
    return (code >= 0 && code <= 8) || (code >= 10 && code <= 24) || (code >= 41 && code <= 46)
        || code == 52;
}

QByteArray NpValueCodec::encode(const QString& text, int code, int count, bool* ok)
{
    bool good = false;
    QByteArray out = canEncode(code) ? encodeText(text, code, count, good) : QByteArray();
    // An empty result counts as a failure whatever the helper said.
    good = good && !out.isEmpty();
    if (ok)
        *ok = good;
    return good ? out : QByteArray();
}

bool NpValueCodec::isNumericVariant(const QVariant& value)
{
    switch (int(value.userType())) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Char: case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

QByteArray NpValueCodec::encodeValue(const QVariant& value, int code, int count, bool* ok)
{
    // Numbers for the hex codes are written as their value, not read as hex digits: 255 becomes
    // FF, while the text "255" would read as 0x255.
    if ((code == 19 || code == 20) && isNumericVariant(value)) {
        quint64 v = 0;
        const bool good = count > 0 && textToUnsigned(value.toString(), v);
        if (ok)
            *ok = good;
        return good ? multiBytes(v, count, code == 20) : QByteArray();
    }
    if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float) {
        // QVariant writes small and large reals in exponent form; give the codec plain digits,
        // as many as the value's own precision carries.
        const double x = value.toDouble();
        // Integral reals go as integer text, so 1000000.0 reaches the codec as "1000000".
        if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 9.2e18)
            return encode(QString::number(qint64(x)), code, count, ok);
        // A float keeps seven significant digits, so 0.1f arrives as "0.1" rather than its widened
        // double digits.
        const QString text = value.userType() == QMetaType::Float
            ? QString::number(x, 'g', 7)
            : QString::number(x, 'f', QLocale::FloatingPointShortest);
        return encode(text, code, count, ok);
    }
    return encode(value.toString(), code, count, ok);
}

bool NpValueCodec::scaleForWrite(const QVariant& value, const QVariant& multiplyer,
                                 const QVariant& subtractor, QVariant& raw)
{
    QVariant v = value;
    bool ok = true;
    // Divides by the multiplier and rounds halves up, then adds the subtractor: 12.34 with
    // multiplier 0.01 gives 1234, and subtractor 5 makes 1239. A zero or unreadable multiplier, an
    // unreadable value, or a quotient beyond 9.2e18 gives false and leaves raw as it was.
    if (multiplyer.isValid()) {
        const double m = multiplyer.toDouble(&ok);
        if (!ok || m == 0.0 || !std::isfinite(m))
            return false;
        const double x = value.toDouble(&ok);
        if (!ok || !std::isfinite(x))
            return false;
        const double q = x / m;
        if (!std::isfinite(q) || std::fabs(q) > 9.2e18)
            return false;
        v = qint64(std::floor(q + 0.5));
    }
    if (subtractor.isValid()) {
        const int s = subtractor.toInt(&ok);
        if (!ok)
            return false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok)
            return false;
        v = n + s;
    }
    raw = v;
    return true;
}
