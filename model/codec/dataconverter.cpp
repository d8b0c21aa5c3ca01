/*
 * Implements DataConverter on file-local helpers. toTextByHint sends the integer types to
 * integerByHint and everything else, as bytes, to octetsByHint. octetsByHint also serves the
 * date-and-time kind with a fixed hint, after which the zone is folded into the time. The packing
 * functions share one process-wide byte-order flag guarded by s_byteOrderMutex; packBytes and
 * unpackBytes read it without locking, so each caller takes the mutex around them.
 */
#include "model/codec/dataconverter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtDebug>

namespace {

QMutex s_byteOrderMutex;
// Only ever switched from false to true, by setSwapBytes.
bool s_swapBytes = false;

// The byte layout dateAndTimeBytes writes: two-byte year, month, day, hour, minute, second,
// tenths, then the zone's direction character, hours and minutes.
const char* const kDateAndTimeHint = "2d-1d-1d 1d:1d:1d.1d,1a1d:1d";
// Digits of the largest 32-bit value: more decimal places than that make no sense.
const int kMaxDecimalPlaces = 10;
// Used by both toText and fromText, so text produced for kinds 6 and 8 parses back with the same
// form.
const char* const kDateTimeForm = "d.M.yyyy hh:mm:ss";

QString integerByHint(const QVariant& value, const QString& hint, int type)
{
    if (hint.isEmpty())
        return QString();
    // The value is cut to 32 bits, and b, o and x show that unsigned pattern: -1 with "x" gives
    // "ffffffff".
    const quint32 pattern = quint32(value.toLongLong());
    const QChar kind = hint.at(0);
    if (kind == QLatin1Char('b'))
        return QString::number(pattern, 2);
    if (kind == QLatin1Char('o'))
        return QString::number(pattern, 8);
    if (kind == QLatin1Char('x'))
        return QString::number(pattern, 16);
    if (kind != QLatin1Char('d'))
        return QString();

    // Type 0 reads the pattern as signed, so 0xFFFFFFFF is -1; type 1 keeps 4294967295.
    const qint64 number = type == 0 ? qint64(qint32(pattern)) : qint64(pattern);
    QString digits = QString::number(number < 0 ? -number : number);
    // Only hints of the form "d-n" set a point. Value -1234 with "d-2" gives digits "1234", then
    // "12.34", then "-12.34"; value 5 gives "005", then "0.05".
    if (hint.size() >= 3) {
        bool ok = false;
        const int n = hint.mid(1).toInt(&ok, 10);
        // A hint beyond what the value can have is not followed: the number is shown plainly.
        if (ok && n < 0 && n >= -kMaxDecimalPlaces) {
            // Fixed point as RFC 2579 writes it: at least one digit before the point.
            const int decimals = -n;
            digits = digits.rightJustified(decimals + 1, QLatin1Char('0'));
            digits.insert(digits.size() - decimals, QLatin1Char('.'));
        }
    }
    return number < 0 ? QLatin1Char('-') + digits : digits;
}

QByteArray bytesOf(const QVariant& value)
{
    if (value.userType() == QMetaType::QString)
        return value.toString().toLatin1();
    return value.toByteArray();
}

QString octetsByHint(const QByteArray& bytes, const QString& hint)
{
    QString result;
    int pos = 0;
    int hp = 0;
    while (pos < bytes.size()) {
        if (hp >= hint.size())
            hp = 0;
        int digitsEnd = hp;
        while (digitsEnd < hint.size() && hint.at(digitsEnd).isDigit())
            ++digitsEnd;
        if (digitsEnd == hp)
            break;
        const int length = hint.mid(hp, digitsEnd - hp).toInt();
        if (length <= 0)
            break;
        const QChar format = digitsEnd < hint.size() ? hint.at(digitsEnd) : QChar();
        const int remaining = bytes.size() - pos;
        if (format == QLatin1Char('d') || format == QLatin1Char('o') || format == QLatin1Char('x')) {
            quint32 number = 0;
            // More than four octets, or fewer left than the spec asks for, read as 0 while the
            // position still advances.
            if (length <= 4 && length <= remaining) {
                for (int i = 0; i < length; ++i)
                    number = (number << 8) | quint8(bytes.at(pos + i));
            }
            if (format == QLatin1Char('d')) {
                result += QString::number(number);
            } else if (format == QLatin1Char('o')) {
                result += QString::number(number, 8);
            } else {
                QString hex = QString::number(number, 16);
                // Hex is padded to an even number of digits, so 0x5 shows as "05" and 0x105 as
                // "0105".
                if (hex.size() % 2)
                    hex.prepend(QLatin1Char('0'));
                result += hex;
            }
        } else if (format == QLatin1Char('a')) {
            // A group never reads beyond the value.
            if (bytes.at(pos) != '\0')
                result += QString::fromLatin1(bytes.mid(pos, qMin(length, remaining)));
        } else if (format == QLatin1Char('t')) {
            result += QString::fromUtf8(bytes.mid(pos, qMin(length, remaining)));
        }
        // A group never reaches beyond the value, however long the hint says it is.
        pos += qMin(length, remaining);
        hp = format.isNull() ? digitsEnd : digitsEnd + 1;
        // A separator is written only while bytes remain, so the text never ends in one; an 8-byte
        // date therefore gets no comma and no zone.
        if (hp < hint.size() && !hint.at(hp).isDigit() && pos < bytes.size()) {
            result += hint.at(hp);
            ++hp;
        }
    }
    return result;
}

QString dateAndTimeText(const QByteArray& bytes)
{
    // Only the 8-byte and 11-byte date layouts are accepted; any other size gives an empty string.
    if (bytes.size() != 8 && bytes.size() != 11)
        return QString();
    const QString formatted = octetsByHint(bytes, QLatin1String(kDateAndTimeHint));
    if (formatted.isEmpty())
        return formatted;
    // Only the text before the first point is parsed, so the tenths and the zone are cut off here
    // and handled separately.
    QDateTime dt = QDateTime::fromString(formatted.section(QLatin1Char('.'), 0, 0),
                                         QStringLiteral("yyyy-M-d h:m:s"));
    dt.setTimeSpec(Qt::LocalTime);
    if (!dt.isValid())
        qDebug() << "DC: cannot convert DateTime from string!";
    const QStringList parts = formatted.split(QLatin1Char(','));
    if (parts.size() == 2) {
        const QString zone = parts.at(1);
        // Zone "-3:30" gives hours -3 and minutes 30, negated to -30, so the time moves back three
        // and a half hours.
        const int hours = zone.section(QLatin1Char(':'), 0, 0).toInt();
        int minutes = zone.section(QLatin1Char(':'), 1).toInt();
        if (zone.startsWith(QLatin1Char('-')))
            minutes = -minutes;
        dt = dt.addSecs(qint64(hours) * 3600);
        dt = dt.addSecs(qint64(minutes) * 60);
    }
    return dt.toString(QLatin1String(kDateTimeForm)) + QLatin1Char(',') + parts.last();
}

QVariant dateAndTimeBytes(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    QDateTime dt = QDateTime::fromString(parts.at(0), QLatin1String(kDateTimeForm));
    if (!dt.isValid())
        return QVariant();
    const QDate d = dt.date();
    const QTime t = dt.time();
    QByteArray out;
    out.append(char((d.year() >> 8) & 0xFF));
    out.append(char(d.year() & 0xFF));
    out.append(char(d.month()));
    out.append(char(d.day()));
    out.append(char(t.hour()));
    out.append(char(t.minute()));
    out.append(char(t.second()));
    // Tenths of a second are always written as 0, since the text form carries whole seconds.
    out.append('\0');
    if (parts.size() == 2) {
        const QString zone = parts.at(1);
        // A non-negative zone writes a NUL direction byte, which octetsByHint then shows as
        // nothing. Hours lose their sign, so "-3:30" becomes '-', 3, 30.
        out.append(zone.startsWith(QLatin1Char('-')) ? '-' : '\0');
        QString hours = zone.section(QLatin1Char(':'), 0, 0);
        if (hours.startsWith(QLatin1Char('-')) || hours.startsWith(QLatin1Char('+')))
            hours.remove(0, 1);
        out.append(char(hours.toInt() & 0xFF));
        out.append(char(zone.section(QLatin1Char(':'), 1).toInt() & 0xFF));
    } else {
        // Without a zone three NUL bytes follow, so the result is always 11 bytes.
        out.append(QByteArray(3, '\0'));
    }
    return out;
}

void packBytes(char* buffer, quint64 value, int size)
{
    for (int i = 0; i < size; ++i) {
        // Without the swap, byte 0 is least significant: 0x01020304 in four bytes is 04 03 02 01
        // by default and 01 02 03 04 swapped.
        const int shift = s_swapBytes ? 8 * (size - 1 - i) : 8 * i;
        buffer[i] = char((value >> shift) & 0xFF);
    }
}

quint64 unpackBytes(const char* data, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i) {
        const int shift = s_swapBytes ? 8 * (size - 1 - i) : 8 * i;
        value |= quint64(quint8(data[i])) << shift;
    }
    return value;
}

} // namespace

DataConverter::~DataConverter() = default;

QString DataConverter::toTextByHint(const QVariant& value, const QString& hint, int type)
{
    if (type == 0 || type == 1)
        return integerByHint(value, hint, type);
    return octetsByHint(bytesOf(value), hint);
}

QString DataConverter::toText(const QVariant& value, int type)
{
    switch (type) {
    case 5:
        return QString();
    case 6:
        return dateAndTimeText(value.toByteArray());
    case 7: {
        const QByteArray bytes = value.toByteArray();
        if (bytes.size() != 16)
            return QString();
        // Sixteen bytes are read as an IPv6 address; any other size gives an empty string.
        return QHostAddress(reinterpret_cast<const quint8*>(bytes.constData())).toString();
    }
    case 8:
        return QDateTime::fromSecsSinceEpoch(qint64(value.toULongLong()), Qt::LocalTime)
            .toString(QLatin1String(kDateTimeForm));
    case 9:
        return QString::fromLatin1(value.toByteArray().toHex());
    default:
        return value.toString();
    }
}

QVariant DataConverter::fromText(const QString& text, int type)
{
    switch (type) {
    case 5:
        return QVariant();
    case 6:
        return dateAndTimeBytes(text);
    case 7: {
        QHostAddress address;
        if (!address.setAddress(text))
            return QVariant();
        // An IPv4 text is accepted too and comes back as its IPv4-mapped 16-byte form.
        const Q_IPV6ADDR a = address.toIPv6Address();
        return QByteArray(reinterpret_cast<const char*>(a.c), 16);
    }
    case 8: {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(kDateTimeForm));
        if (!dt.isValid())
            return QVariant();
        return qulonglong(dt.toSecsSinceEpoch());
    }
    case 9:
        return QByteArray::fromHex(text.toLatin1());
    default:
        return text;
    }
}

QByteArray DataConverter::fileMd5(QFile& file)
{
    if (!file.exists())
        return QByteArray();
    bool openedHere = false;
    // A file the caller already holds open for reading stays open, positioned at its end
    // afterwards; a file opened here is closed again.
    if (!file.isOpen() || !file.isReadable()) {
        // A file the caller holds open for writing only is left alone.
        if (file.isOpen() || !file.open(QIODevice::ReadOnly))
            return QByteArray();
        openedHere = true;
    }
    QByteArray result;
    if (file.bytesAvailable() > 0) {
        QCryptographicHash hash(QCryptographicHash::Md5);
        while (!file.atEnd()) {
            // Read in pieces of 256 KiB so a large file is never held whole.
            const QByteArray piece = file.read(262144);
            if (piece.isEmpty())
                break;
            hash.addData(piece);
        }
        result = hash.result().toHex();
    }
    if (openedHere)
        file.close();
    return result;
}

QByteArray DataConverter::md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QByteArray DataConverter::md5Sha1Hex(const QString& text)
{
    // The raw MD5, not its hex text, is what SHA-1 hashes.
    return QCryptographicHash::hash(md5(text.toLatin1()), QCryptographicHash::Sha1).toHex();
}

void DataConverter::setSwapBytes()
{
    QMutexLocker lock(&s_byteOrderMutex);
    s_swapBytes = true;
}

bool DataConverter::swapBytes()
{
    QMutexLocker lock(&s_byteOrderMutex);
    return s_swapBytes;
}

void DataConverter::int32ToBytes(char* buffer, int* length, int value)
{
    if (!buffer)
        return;
    QMutexLocker lock(&s_byteOrderMutex);
    packBytes(buffer, quint32(value), 4);
    if (length)
        *length = 4;
}

bool DataConverter::bytesToInt32(const char* data, int length, int* value)
{
    // The buffer must hold exactly four bytes; a wrong length or a null pointer leaves the value
    // untouched and gives false.
    if (!data || length != 4 || !value)
        return false;
    QMutexLocker lock(&s_byteOrderMutex);
    *value = int(quint32(unpackBytes(data, 4)));
    return true;
}

void DataConverter::int64ToBytes(char* buffer, int* length, qint64 value)
{
    if (!buffer)
        return;
    QMutexLocker lock(&s_byteOrderMutex);
    packBytes(buffer, quint64(value), 8);
    if (length)
        *length = 8;
}

bool DataConverter::bytesToInt64(const char* data, int length, qint64* value)
{
    if (!data || length != 8 || !value)
        return false;
    QMutexLocker lock(&s_byteOrderMutex);
    *value = qint64(unpackBytes(data, 8));
    return true;
}
