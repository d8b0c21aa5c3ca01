/*
 * Translates client report reasons to and from their enumerator names by a linear scan of one
 * table. It also registers the enum with Qt's meta-type system so values can travel through queued
 * connections.
 */
#include "model/clientreasontype.h"

namespace qel_core {
namespace network {

namespace {

struct ReasonName
{
    ClientReasonType value;
    const char* name;
};

// Each value and each name appears once, so the first match of either scan is the only one.
const ReasonName kNames[] = {
    {NewMapReason, "NewMapReason"},
    {DeleteMapReason, "DeleteMapReason"},
    {NameChangeMapReason, "NameChangeMapReason"},
    {NewNetworkReason, "NewNetworkReason"},
    {DeleteNetworkReason, "DeleteNetworkReason"},
    {NameChangeNetworkReason, "NameChangeNetworkReason"},
    {NewDeviceReason, "NewDeviceReason"},
    {DeleteDeviceReason, "DeleteDeviceReason"},
    {NameChangeDeviceReason, "NameChangeDeviceReason"},
    {AddressChangeDeviceReason, "AddressChangeDeviceReason"},
    {NewParameterReason, "NewParameterReason"},
    {DeleteParameterReason, "DeleteParameterReason"},
    {SetValueParameterReason, "SetValueParameterReason"},
    {AvaryOnParameterReason, "AvaryOnParameterReason"},
    {AvaryOffParameterReason, "AvaryOffParameterReason"},
    {UpdateValueParameterReason, "UpdateValueParameterReason"},
    {NameChangeParameterReason, "NameChangeParameterReason"},
};

} // namespace

QString clientReasonTypeToString(int value)
{
    for (const ReasonName& r : kNames) {
        if (int(r.value) == value)
            return QString::fromLatin1(r.name);
    }
    return QStringLiteral("unknown");
}

ClientReasonType clientReasonTypeFromString(const QString& text)
{
    for (const ReasonName& r : kNames) {
        if (text == QLatin1String(r.name))
            return r.value;
    }
    // No enumerator is 0, so a caller can tell a failed lookup by comparing with 0.
    return ClientReasonType(0);
}

int registerClientReasonType()
{
    // The name given here must match the spelling in the signal signatures for queued delivery to
    // find the type.
    return qRegisterMetaType<ClientReasonType>("qel_core::network::ClientReasonType");
}

} // namespace network
} // namespace qel_core
