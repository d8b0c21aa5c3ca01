/*
 * Stores an error's text, numeric code and transport type. Because type() returns
 * ErrorMessageType, processResponse routes it to the error handler registered for that transport
 * type instead of the trap handler.
 */
#include "link/transport_facade/errormessage.h"

namespace qel_core {
namespace transport_facade {

ErrorMessage::~ErrorMessage() = default;

int ErrorMessage::type() const
{
    return ErrorMessageType;
}

QString ErrorMessage::transportType() const
{
    return m_transportType;
}

void ErrorMessage::setTransportType(const QString &transportType)
{
    m_transportType = transportType;
}

QString ErrorMessage::text() const
{
    return m_text;
}

void ErrorMessage::setText(const QString &text)
{
    m_text = text;
}

int ErrorMessage::code() const
{
    return m_code;
}

// No range is enforced; the code stays 0 until it is set.
void ErrorMessage::setCode(int code)
{
    m_code = code;
}

} // namespace transport_facade
} // namespace qel_core
