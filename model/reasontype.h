#pragma once

#include <QMetaType>

namespace qel_core {
namespace network {

// First argument of a parameter's parameterStateChanged; the second is a QVariant holding a bool.
enum ReasonType : int {
    AvaryChangedReason = 0,
    VisibleChangedReason = 3,
    AutoupdateChangedReason = 7,
    AvaryRefreshReason = 9
};

// Registers the type for queued connections under "ReasonType" and
// "qel_core::network::ReasonType" (repeatable).
void registerReasonType();

} // namespace network
} // namespace qel_core

Q_DECLARE_METATYPE(qel_core::network::ReasonType)
