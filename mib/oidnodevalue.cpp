/*
 * Plain holder of one bound text; the sharing comes from the pointers that refer to it.
 */
#include "mib/oidnodevalue.h"

OidNodeValue::OidNodeValue() = default;

OidNodeValue::~OidNodeValue() = default;

QString OidNodeValue::value() const
{
    return m_value;
}

void OidNodeValue::setValue(const QString& value)
{
    m_value = value;
}
