/*
 * Registers ReasonType under both spellings, so queued signals written with either name resolve.
 */
#include "model/reasontype.h"

namespace qel_core {
namespace network {

void registerReasonType()
{
    qRegisterMetaType<ReasonType>("ReasonType");
    qRegisterMetaType<ReasonType>("qel_core::network::ReasonType");
}

} // namespace network
} // namespace qel_core
