#pragma once

#include "link/transport_facade/exchangemessage.h"

namespace qel_core {
namespace transport_facade {

// An exchange-kind message for control traffic: the fields and accessors of ExchangeMessage.
class ControlMessage : public ExchangeMessage
{
public:
    ControlMessage() = default;
    ~ControlMessage() override;
};

} // namespace transport_facade
} // namespace qel_core
