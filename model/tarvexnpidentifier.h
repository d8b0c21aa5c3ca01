#pragma once

#include <QDomDocument>
#include <QMetaType>
#include <QString>

namespace np {
namespace network {

// One module of an NP station, as the device builder finds it and a block keeps it. Two
// identifiers are the same module when their id and version are equal.
class TarvexNpIdentifier
{
public:
    int id = -1; // module id; -1: no description was found
    int version = -1;
    int group = -1; // the description's group (-1: none)
    int tag = 1; // second sort key of a device's blocks
    QString file; // the description file inside the description archive
    QString name; // the module's name
    QDomDocument document; // the module's description

    bool operator==(const TarvexNpIdentifier &other) const
    {
        return id == other.id && version == other.version;
    }
    bool operator!=(const TarvexNpIdentifier &other) const { return !(*this == other); }
};

} // namespace network
} // namespace np

Q_DECLARE_METATYPE(np::network::TarvexNpIdentifier)
