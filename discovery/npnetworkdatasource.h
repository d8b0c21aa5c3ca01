#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include "foundation/constants.h"
#include "model/tarvexnpidentifier.h"

namespace np {
namespace network {

// One link from a connector of the owner to a connector of another object.
struct NpConnectionItem
{
    int objectId = 0; // owner of the peer connector; -1 for the manager
    QString side; // the owner's own connector
    QString foreignSide; // the peer connector
};

// Links by owner id (-1 for the manager). Sorted by id, so links are made in the same order
// on every load.
using NpConnectionItems = QMap<int, QList<NpConnectionItem>>;

// Value-control settings of one parameter, as stored.
struct NpControlItem
{
    bool controlled = false;
    bool autoupdate = false;
    QString severity;
    QString normal;
    QString min;
    QString max;
};

struct NpParameterItem
{
    QString id; // the parameter's name
    bool visible = true;
    bool hasControl = false; // the item had an element taken as its control element
    NpControlItem control;
};

// The stored parameter settings of one module.
struct NpModuleItem
{
    int id = 0;
    int version = 0;
    QList<NpParameterItem> parameters;
};

struct NpDeviceItem
{
    int timeout = 4;
    quint8 address = 0;
    int id = -1;
    QString name;
    QList<NpModuleItem> modules;
    // Only identifiers found in the description archive, in document order.
    QList<TarvexNpIdentifier> identifiers;
    NpConnectionItems connections; // under the device's own id
};

struct NpManagerItem
{
    int timeout = 4;
    quint8 address = 0;
    int update = 30; // seconds
    int reconfigure = 60; // minutes
    bool networkControl = false;
    quint8 connectedDeviceAddress = 1;
    QString interface = DEFAULT_CONNECTION_TYPE; // the manager's port name
    QString port; // the manager's connector name (settings source only)
    NpConnectionItems connections; // under -1
};

// Where the network loader takes the description of one NP network from.
class NpNetworkDataSource
{
public:
    virtual ~NpNetworkDataSource() = default;

    virtual int networkId() = 0;
    virtual QString networkName() = 0;
    // The segment as station-set text.
    virtual QString networkSegment() = 0;
    // Fills the item in place (the caller set its defaults); false when the manager part
    // could not be read completely, and the item is then not to be used.
    virtual bool getManagerInfo(const QString &version, NpManagerItem &item) = 0;
    // Appends one item per device; false when the device part could not be read completely
    // (what was appended is still usable).
    virtual bool deviceItems(const QString &version, QList<NpDeviceItem> &items) = 0;
};

} // namespace network
} // namespace np
