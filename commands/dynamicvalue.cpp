/*
 * A value travels together with named index parts held as strings, and block and parameter indices
 * are parsed out of those parts. fromVariant gives an empty object for any variant that does not
 * hold a DynamicValue.
 */
#include "commands/dynamicvalue.h"

namespace {

const int kLowestAddress = 1;
const int kHighestAddress = 254;

bool number(const QHash<QString, QString>& parts, const char* name, int& out)
{
    const auto it = parts.constFind(QLatin1String(name));
    if (it == parts.cend())
        return false;
    bool ok = false;
    // Base 10 only, so "0x1F" or "12a" fail, while "42" gives 42.
    out = it.value().toInt(&ok, 10);
    return ok;
}

} // namespace

DynamicValue::DynamicValue() = default;

DynamicValue::DynamicValue(const QVariant& value, const QHash<QString, QString>& nodeValues)
    : m_value(value), m_nodeValues(nodeValues)
{
}

DynamicValue::~DynamicValue() = default;

DynamicValue DynamicValue::fromVariant(const QVariant& variant)
{
    return variant.userType() == qMetaTypeId<DynamicValue>() ? variant.value<DynamicValue>() : DynamicValue();
}

QVariant DynamicValue::value() const
{
    return m_value;
}

void DynamicValue::setValue(const QVariant& value)
{
    m_value = value;
}

QHash<QString, QString> DynamicValue::nodeValues() const
{
    return m_nodeValues;
}

void DynamicValue::setNodeValues(const QHash<QString, QString>& nodeValues)
{
    m_nodeValues = nodeValues;
}

bool DynamicValue::parseBlockIndex(int& devId, int& ver, int& addr) const
{
    int address = 0;
    int type = 0;
    int version = 0;
    // All three parts must be present and numeric. The outputs are written only after every check,
    // including the address range, has passed.
    if (!number(m_nodeValues, "addr", address) || !number(m_nodeValues, "dev_id", type)
        || !number(m_nodeValues, "ver", version))
        return false;
    // Addresses 0, 255 and beyond are refused; 1 and 254 pass.
    if (address < kLowestAddress || address > kHighestAddress)
        return false;
    devId = type;
    ver = version;
    addr = address;
    return true;
}

bool DynamicValue::parseParameterIndex(int& devId, int& ver, int& addr, int& paramIdx) const
{
    if (!parseBlockIndex(devId, ver, addr))
        return false;
    // When param_idx is missing, the block outputs are already written and false is returned.
    return number(m_nodeValues, "param_idx", paramIdx);
}
