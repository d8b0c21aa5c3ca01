/*
 * Holds an exchange's parameters and payload as QVariant values, plus the transport type the
 * facade uses to pick a transport. type() returns ExchangeMessageType, the only kind
 * processResponse hands back to a pending request's sender.
 */
#include "link/transport_facade/exchangemessage.h"

namespace qel_core {
namespace transport_facade {

ExchangeMessage::~ExchangeMessage() = default;

int ExchangeMessage::type() const
{
    return ExchangeMessageType;
}

QString ExchangeMessage::transportType() const
{
    return m_transportType;
}

void ExchangeMessage::setTransportType(const QString &transportType)
{
    m_transportType = transportType;
}

QVariant ExchangeMessage::parameters() const
{
    return m_parameters;
}

// Neither setter checks the variant, so an invalid QVariant is stored as given.
void ExchangeMessage::setParameters(const QVariant &parameters)
{
    m_parameters = parameters;
}

QVariant ExchangeMessage::data() const
{
    return m_data;
}

void ExchangeMessage::setData(const QVariant &data)
{
    m_data = data;
}

} // namespace transport_facade
} // namespace qel_core
