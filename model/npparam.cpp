/*
 * Static bit and number-text helpers shared by NP parameter classes.
 */
#include "model/npparam.h"

namespace np {
namespace network {

NpParam::~NpParam() = default;

bool NpParam::testBit(int word, int bit)
{
    if (bit < 0 || bit >= 32)
        return false;
    return (quint32(word) >> bit) & 1u;
}

quint8 NpParam::setBit(quint8 byte, int bit, bool on)
{
    // Out-of-range bit numbers give 0, not the byte unchanged.
    if (bit < 0 || bit > 7)
        return 0;
    const quint8 mask = quint8(1u << bit);
    return on ? quint8(byte | mask) : quint8(byte & ~mask);
}

QString NpParam::trimNumberText(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString t = text;
    while (t.endsWith(QChar(0)))
        t.chop(1);
    // Text not starting with '0' loses only its NULs, so "7.500" keeps its trailing zeros.
    if (!t.startsWith(QLatin1Char('0')))
        return t;
    int lead = 0;
    while (lead < t.size() && t.at(lead) == QLatin1Char('0'))
        ++lead;
    t.remove(0, lead);
    // A bare fraction gets its zero back: "000.5" gives ".5", then "0.5".
    if (t.startsWith(QLatin1Char('.')))
        t.prepend(QLatin1Char('0'));
    // Zeros at the end are dropped only after a point: "0100" stays one hundred.
    if (t.contains(QLatin1Char('.'))) {
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
    }
    // All zeros, such as "000", end up empty and give "0".
    if (t.isEmpty())
        return QStringLiteral("0");
    // "00.00" comes out as "0." after trimming, so a zero is appended to give "0.0".
    if (t.endsWith(QLatin1Char('.')))
        t.append(QLatin1Char('0'));
    return t;
}

} // namespace network
} // namespace np
