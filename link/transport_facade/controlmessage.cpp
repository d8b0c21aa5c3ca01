#include "link/transport_facade/controlmessage.h"

namespace qel_core {
namespace transport_facade {

ControlMessage::~ControlMessage() = default;

} // namespace transport_facade
} // namespace qel_core
