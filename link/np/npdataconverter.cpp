/*
 * Decides for each frame whether its content is coded and applies the subclass's encode or decode
 * to a copy, recalculating the CRC because the content changed.
 */
#include "link/np/npdataconverter.h"

namespace np {
namespace data_convertion {

namespace {
constexpr quint8 codedCommandMinimum = 160;
constexpr int broadcastAddress = 255;
constexpr int extendedBase = 0xE00;
constexpr quint8 plainExtension = 2;

quint8 byteOrZero(const QByteArray &bytes, int index)
{
    return index < bytes.size() ? quint8(bytes.at(index)) : 0;
}
} // namespace

NpDataConverter::~NpDataConverter() = default;

bool NpDataConverter::isCoded(int sourceAddress, int destinationAddress, int portAddress,
                              const QByteArray &content)
{
    if (sourceAddress == broadcastAddress && destinationAddress == broadcastAddress)
        return false;
    // With an extended port address, the content stays plain only when byte 0 is 2 and byte 1 is
    // below 160, so any other content, an empty one included, is coded. Below that base, a first
    // byte of 160 or more means coded, and an empty content reads as 0 and stays plain.
    if (portAddress >= extendedBase)
        return !(byteOrZero(content, 0) == plainExtension
                 && byteOrZero(content, 1) < codedCommandMinimum);
    return byteOrZero(content, 0) >= codedCommandMinimum;
}

NpPacket NpDataConverter::encodePacket(const NpPacket &packet) const
{
    NpPacket copy(packet);
    const QByteArray content = copy.content();
    if (isCoded(copy.sourceNetworkAddress(), copy.destinationNetworkAddress(),
                copy.destinationPortAddress(), content)) {
        copy.setContent(encode(content));
        copy.calcCrc();
    }
    return copy;
}

NpPacket NpDataConverter::decodePacket(const NpPacket &packet) const
{
    NpPacket copy(packet);
    const QByteArray content = copy.content();
    // Received frames are judged by their source port, while requests are judged by their
    // destination port.
    if (isCoded(copy.sourceNetworkAddress(), copy.destinationNetworkAddress(),
                copy.sourcePortAddress(), content)) {
        copy.setContent(decode(content));
        copy.calcCrc();
    }
    return copy;
}

} // namespace data_convertion
} // namespace np
