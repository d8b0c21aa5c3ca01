#pragma once

#include "model/parametercustomizer.h"

#include <QString>

namespace qel_core {
namespace network {

class ParameterCustomizerFactory
{
public:
    virtual ~ParameterCustomizerFactory() = default;
    // A new customizer owned by the caller: a MacCustomizer for "snmp_mac" (exact name),
    // otherwise null.
    static ParameterCustomizer* create(const QString& name);
};

} // namespace network
} // namespace qel_core
