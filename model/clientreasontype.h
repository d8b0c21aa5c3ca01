#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace qel_core {
namespace network {

// Reason of a client report: one object-kind bit combined with one event bit. Consumers
// compare whole values.
enum ClientReasonType : int {
    NewMapReason = 0x1000001,
    DeleteMapReason = 0x1000002,
    NameChangeMapReason = 0x1000040,
    NewNetworkReason = 0x2000001,
    DeleteNetworkReason = 0x2000002,
    NameChangeNetworkReason = 0x2000040,
    NewDeviceReason = 0x4000001,
    DeleteDeviceReason = 0x4000002,
    NameChangeDeviceReason = 0x4000040,
    AddressChangeDeviceReason = 0x4000100,
    OnlineChangeDeviceReason = 0x4000400,
    NewParameterReason = 0x8000001,
    DeleteParameterReason = 0x8000002,
    SetValueParameterReason = 0x8000004,
    AvaryOnParameterReason = 0x8000008,
    AvaryOffParameterReason = 0x8000010,
    UpdateValueParameterReason = 0x8000020,
    NameChangeParameterReason = 0x8000040,
    MessageReason = 0x800
};

// The enumerator's name for the seventeen named reasons; "unknown" for any other value
// (OnlineChangeDeviceReason and MessageReason included).
QString clientReasonTypeToString(int value);
// The reverse for the same seventeen names, compared case-sensitively; 0 for other texts.
ClientReasonType clientReasonTypeFromString(const QString& text);
// Registers the type for queued connections under "qel_core::network::ClientReasonType".
int registerClientReasonType();

} // namespace network
} // namespace qel_core

Q_DECLARE_METATYPE(qel_core::network::ClientReasonType)
