#pragma once

#include <QDomDocument>
#include <QString>

namespace np {
namespace network {

// The identifier of one module of an NP station, filled by the device builder.
class TarvexNpIdentifier
{
public:
    int moduleId = -1;
    int version = -1;
    int extra = -1; // kept from the module list; not used by the block
    int field = 1; // second sort key of a device's blocks
    QString text;
    QString name; // the module's name
    QDomDocument description; // the module's description document
};

} // namespace network
} // namespace np
