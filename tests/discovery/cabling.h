#pragma once

#include <QSharedPointer>
#include <QString>

#include "discovery/npmanager.h"
#include "model/connection.h"
#include "model/tarvexnpdevice.h"

// Cables a connector of one station to a connector of another; each end holds the other.
inline void cableStations(np::network::TarvexNpDevice *a, const QString &connectorA,
    np::network::TarvexNpDevice *b, const QString &connectorB)
{
    QSharedPointer<qel_core::network::Connection> x = a->connection(connectorA);
    QSharedPointer<qel_core::network::Connection> y = b->connection(connectorB);
    x->addConnection(y.data());
    y->addConnection(x.data());
}

// Cables the manager's port to a connector of the station, as the map says "np_manager" - connector.
inline void cableToManager(np::network::NpManager *manager, np::network::TarvexNpDevice *station,
    const QString &connector = QStringLiteral("np_device"))
{
    QSharedPointer<qel_core::network::Connection> own = manager->connection(QStringLiteral("np_manager"));
    QSharedPointer<qel_core::network::Connection> onPort = station->connection(connector);
    own->addConnection(onPort.data());
    onPort->addConnection(own.data());
}
