/*
 * Implements the discovery message: type() reports DiscoveryMessageType, and values() returns
 * m_values, which a deriving transport fills.
 */
#include "link/transport_facade/discoverymessage.h"

namespace qel_core {
namespace transport_facade {

DiscoveryMessage::~DiscoveryMessage() = default;

int DiscoveryMessage::type() const
{
    return DiscoveryMessageType;
}

void DiscoveryMessage::setTransportType(const QString &transportType)
{
    m_transportType = transportType;
}

QList<QVariant> DiscoveryMessage::values() const
{
    return m_values;
}

} // namespace transport_facade
} // namespace qel_core
