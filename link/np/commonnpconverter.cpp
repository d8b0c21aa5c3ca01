/*
 * Implements the 7-bit coding: encode moves the low bit of each byte after the first into tail
 * bytes, and decode works out the tail count from the coded length alone, then shifts each byte
 * back and puts its bit in again.
 */
#include "link/np/commonnpconverter.h"

namespace np {
namespace data_convertion {

namespace {
constexpr quint8 topBit = 0x80;
constexpr int groupSize = 7;
} // namespace

CommonNpConverter::~CommonNpConverter() = default;

QByteArray CommonNpConverter::encode(const QByteArray &plain) const
{
    const int n = plain.size();
    if (n < 2)
        return plain;
    QByteArray out;
    out.reserve(n + (n - 1 + groupSize - 1) / groupSize);
    out.append(plain.at(0));
    QByteArray tails;
    quint8 tail = 0;
    for (int i = 1; i < n; ++i) {
        const quint8 b = quint8(plain.at(i));
        // A new tail starts after every seven bytes, and the first byte of a group ends up in the
        // tail's highest used bit.
        if (i > 1 && (i - 1) % groupSize == 0) {
            tails.append(char(tail | topBit));
            tail = 0;
        }
        tail = quint8((tail << 1) | (b & 1));
        out.append(char((b >> 1) | topBit));
    }
    tails.append(char(tail | topBit));
    out.append(tails);
    return out;
}

QByteArray CommonNpConverter::decode(const QByteArray &coded) const
{
    const int total = coded.size();
    if (total < 3)
        return coded;
    // Example: 9 plain bytes code to 11 (1 kept, 8 halved, 2 tails); 10 / 8 gives 1, plus one
    // since 11 % 8 is not 1, so there are 2 tails and l is 9.
    const int tailCount = (total - 1) / 8 + (total % 8 == 1 ? 0 : 1);
    const int l = total - tailCount;
    const int groups = (l - 1 + groupSize - 1) / groupSize;
    QByteArray out;
    out.reserve(l);
    out.append(coded.at(0));
    for (int i = 1; i < l; ++i) {
        const int group = (i - 1) / groupSize;
        // The last group may hold fewer than seven bits, so its positions count down to 0 from
        // that group's own end.
        const int position = group == groups - 1 ? l - 1 - i : groupSize - 1 - (i - 1) % groupSize;
        const quint8 tail = group < tailCount ? quint8(coded.at(l + group)) : 0;
        const quint8 bit = (tail >> position) & 1;
        out.append(char(quint8(quint8(coded.at(i)) << 1) | bit));
    }
    return out;
}

QString CommonNpConverter::name() const
{
    return QStringLiteral("CommonNpConverter");
}

} // namespace data_convertion
} // namespace np
