#pragma once

#include "model/parametercustomizer.h"

namespace qel_core {
namespace network {

// A MAC address kept by the device as 6 bytes in reversed order, shown as six hexadecimal
// pairs.
class MacCustomizer : public ParameterCustomizer
{
public:
    bool isValid(const QVariant& value) override;
    QString toDisplay(const QVariant& value) override;
    QVariant fromDisplay(const QVariant& value) override;
};

} // namespace network
} // namespace qel_core
