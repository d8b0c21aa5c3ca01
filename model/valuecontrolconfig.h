#pragma once

namespace qel_core {
namespace network {

class TParameter;

// The alarm check a block runs on a telemetry parameter after each new value: an enumerated
// parameter is in alarm when its value differs from the normal value, any other one when its
// scaled value lies outside its limits.
class ValueControlConfig
{
public:
    virtual ~ValueControlConfig();

    void check(TParameter* parameter) const;
};

} // namespace network
} // namespace qel_core
