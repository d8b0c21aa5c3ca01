#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVariant>

// Stateless value conversions shared by the model and the agent: display hints, the extra
// text kinds 5 to 9, digests, and the process-wide byte order of packed integers.
class DataConverter
{
public:
    virtual ~DataConverter();

    // The value as text by an SNMP display hint. Types 0 and 1 are 32-bit integers (hints
    // "d", "d-n", "b", "o", "x"); every other type is taken as a byte string (octet hints
    // such as "1x:" or "2d-1d-1d").
    static QString toTextByHint(const QVariant& value, const QString& hint, int type);
    // Types 5 to 9 (nothing, date and time, IPv6 address, Unix time, hexadecimal bytes);
    // QVariant::toString for every other type.
    static QString toText(const QVariant& value, int type);
    // The reverse of toText for the types 5 to 9; the text itself for every other type. A
    // text that names no date, time or address gives an invalid QVariant.
    static QVariant fromText(const QString& text, int type);

    // Lower-case hexadecimal MD5 of the file's content from its position on; empty for a
    // missing, unreadable or empty file.
    static QByteArray fileMd5(QFile& file);
    static QByteArray md5(const QByteArray& data);
    // Hexadecimal SHA-1 of the raw MD5 of the text's 8-bit form.
    static QByteArray md5Sha1Hex(const QString& text);

    // Byte order of the packing below: least significant byte first until switched, most
    // significant first afterwards. The switch cannot be undone.
    static void setSwapBytes();
    static bool swapBytes();
    static void int32ToBytes(char* buffer, int* length, int value);
    static bool bytesToInt32(const char* data, int length, int* value);
    static void int64ToBytes(char* buffer, int* length, qint64 value);
    static bool bytesToInt64(const char* data, int length, qint64* value);
};
