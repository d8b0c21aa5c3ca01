#pragma once

#include <QByteArray>
#include <QString>

#include "link/np/nppacket.h"

namespace np {
namespace data_convertion {

// Coding of frame contents on the wire. encodePacket/decodePacket decide per frame
// whether the coding applies and work on a copy.
class NpDataConverter
{
public:
    virtual ~NpDataConverter();
    virtual QByteArray encode(const QByteArray &plain) const = 0;
    virtual QByteArray decode(const QByteArray &coded) const = 0;
    virtual QString name() const = 0;

    // A copy of a request about to be written, coded when its destination calls for it.
    NpPacket encodePacket(const NpPacket &packet) const;
    // A copy of a received frame, decoded when its source calls for it.
    NpPacket decodePacket(const NpPacket &packet) const;

    // Whether a frame with this port address (0..15 or 0xE00 + extension byte) and content is coded.
    static bool isCoded(int sourceAddress, int destinationAddress, int portAddress,
                        const QByteArray &content);
};

} // namespace data_convertion
} // namespace np
