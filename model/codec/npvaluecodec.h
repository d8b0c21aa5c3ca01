#pragma once

#include "model/codec/basicdatatype.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

// The NP value formats: names and codes, and the conversion between a value and the bytes
// an NP device keeps it in. Pure functions without state; any thread may call them.
class NpValueCodec
{
public:
    // Codes of the named formats; 0 is also the code of an empty or unknown name.
    enum Format : int {
        Plain = 0,
        Bcd = 1,
        NBcd = 2,
        BcdX_X = 3,
        NBcdX_X = 4,
        Bcd_XX = 5,
        NBcd_XX = 6,
        BcdXX_XX = 7,
        NBcdXX_XX = 8,
        Masked = 9,
        AddCode = 10,
        MPlusExp = 11,
        MMinusExp = 12,
        NegMPlusExp = 13,
        NegMMinusExp = 14,
        LMulti = 15,
        HMulti = 16,
        Text = 17,
        BcdText = 18,
        LMultiHex = 19,
        HMultiHex = 20,
        SBcd0 = 21,
        SBcd2 = 22,
        SBcd4 = 23,
        SBcd6 = 24,
        Old5 = 41,
        Old10 = 42,
        Old100 = 43,
        OldT = 44,
        L4Bits = 45,
        H4Bits = 46,
        FmBer = 47,
        FmBer15 = 48,
        PsVolt1 = 49,
        PsVolt2 = 50,
        PsFreq = 51,
        Byte = 52
    };

    // Code of a format name, compared case-insensitively; 0 for an empty or unknown name.
    static int formatCode(const QString& name);
    // The name of a code ("" for 0 and for codes without a name).
    static QString formatName(int code);
    static void parseFormat(const QString& name, qel_core::network::BasicDataType& type, int& code);
    static void parseFormat(const QString& name, int& basicType, int& formatCode);
    static qel_core::network::BasicDataType basicDataType(int code);
    // Formats whose values are shown in exponent notation.
    static bool isExponentFormat(int code);

    // Number of value bytes a parameter cuts out of an answer for the format: 4 for the
    // signed BCD and error-ratio formats, 2 for "bcdxx.xx"/"nbcdxx.xx", 3 for the two
    // power-supply voltages, the read record's length for every other format.
    static int valueLength(int code, int recordLength);

    // The range a format can hold (invalid for formats without one): an int, a double, or
    // the text "0xFFFFFFFFFFFFFFFF" for the multi-byte formats.
    static QVariant minLimit(int code);
    static QVariant maxLimit(int code);

    // The value of the bytes of an answer. `length` is the number of bytes the parameter
    // handed over (used by the formats of variable length), `mask` is used by "masked" only.
    // Formats without a definition, a negative length and "masked" longer than 4 bytes give
    // an invalid QVariant.
    static QVariant decode(const QByteArray& data, int code, int length, quint32 mask);

    // Whether the format can be written at all ("masked", the error ratios, the power-supply
    // values and codes without a format cannot).
    static bool canEncode(int code);

    // The bytes of a write for the value's text. `count` is the number of value bytes the
    // parameter asks for (formats 15 to 17, 19, 20). A format that cannot be written, a text
    // that is not a value of the format, or a value the format cannot hold gives an empty
    // array and *ok false; *ok is true exactly when bytes were produced.
    static QByteArray encode(const QString& text, int code, int count, bool* ok = nullptr);
    // As encode, but a numeric QVariant is taken as the number it holds (so 4660 written to
    // "lmultihex" is the number 4660, not the hexadecimal text "4660"); any other QVariant is
    // taken as its text.
    static QByteArray encodeValue(const QVariant& value, int code, int count, bool* ok = nullptr);

    // The raw number a settable parameter writes for a value in display units: the value
    // divided by the multiplier and rounded to the nearest integer (halves up) when a
    // multiplier is given, then plus the subtractor (as int) when one is given; without
    // either the value unchanged. False (raw untouched) for a multiplier of 0 or one that is
    // not a number, and for a value that is not a number while scaling applies.
    static bool scaleForWrite(const QVariant& value, const QVariant& multiplyer,
                              const QVariant& subtractor, QVariant& raw);

    static bool isNumericVariant(const QVariant& value);
};
