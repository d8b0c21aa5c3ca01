#pragma once

#include <QString>
#include <QVariant>

namespace qel_core {
namespace network {

// Converts a parameter value between the form a device keeps and the form users read and
// type, and checks what users type.
class ParameterCustomizer
{
public:
    virtual ~ParameterCustomizer() = default;
    virtual bool isValid(const QVariant& value) = 0;
    virtual QString toDisplay(const QVariant& value) = 0;
    virtual QVariant fromDisplay(const QVariant& value) = 0;
};

} // namespace network
} // namespace qel_core
