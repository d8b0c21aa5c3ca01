#pragma once

namespace qel_core {
namespace network {

// Empty polymorphic second base of managers and devices.
class Coordinates
{
public:
    virtual ~Coordinates() = default;
};

} // namespace network
} // namespace qel_core
