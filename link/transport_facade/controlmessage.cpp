#include "link/transport_facade/controlmessage.h"

namespace qel_core {
namespace transport_facade {

ControlMessage::~ControlMessage() = default;

int ControlMessage::type() const
{
    return ExchangeMessageType;
}

QString ControlMessage::transportType() const
{
    return m_transportType;
}

void ControlMessage::setTransportType(const QString &transportType)
{
    m_transportType = transportType;
}

QVariant ControlMessage::parameters() const
{
    return m_parameters;
}

void ControlMessage::setParameters(const QVariant &parameters)
{
    m_parameters = parameters;
}

QVariant ControlMessage::data() const
{
    return m_data;
}

void ControlMessage::setData(const QVariant &data)
{
    m_data = data;
}

} // namespace transport_facade
} // namespace qel_core
