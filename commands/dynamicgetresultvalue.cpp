/*
 * A read answer is a type code and value pair fixed at construction. The default object has type 0
 * and a null value.
 */
#include "commands/dynamicgetresultvalue.h"

DynamicGetResultValue::DynamicGetResultValue() = default;

DynamicGetResultValue::DynamicGetResultValue(int type, const QVariant& value)
    : m_type(type), m_value(value)
{
}

int DynamicGetResultValue::type() const
{
    return m_type;
}

QVariant DynamicGetResultValue::value() const
{
    return m_value;
}
