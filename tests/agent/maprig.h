#pragma once

// A map manager of its own (not the process-wide one) on board settings in a temporary folder,
// holding the map "map" with an NP network that has a manager without a port; the test adds the
// stations it needs in the model's thread.

#include "boardsettings.h"
#include "discovery/connectiontypeprocessor.h"
#include "mapmanagerlife.h"
#include "model/map.h"
#include "model/networkbuilder.h"
#include "model/networkloader.h"
#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"

#include <QDomElement>
#include <QFile>
#include <QtTest>

class NpNetworkBuilder : public qel_core::network::NetworkBuilder
{
public:
    QSharedPointer<qel_core::network::ANetwork> build(int id, const QString &name, int, QObject *) override
    {
        static ConnectionTypeProcessor connectionType;
        return QSharedPointer<qel_core::network::ANetwork>(
            new np::network::NpNetwork(id, name, 0, &connectionType));
    }
};

// Every stored network comes back empty, with a manager that has no port.
class ManagedNetworkLoader : public qel_core::network::NetworkLoader
{
public:
    QSharedPointer<qel_core::network::ANetwork> loadNetwork(
        QSharedPointer<qel_core::network::NetworkBuilder> builder, const QDomNode &node,
        const QStringList &) override
    {
        const auto network = builder->build(
            node.toElement().attribute(QStringLiteral("id")).toInt(), QStringLiteral("n"), 0, nullptr);
        network->ensureManager();
        return network;
    }
    void save(QSharedPointer<qel_core::network::ANetwork>, QSharedPointer<QDomDocument>, QDomNode) override {
    }
};

struct Station
{
    int address;
    bool withBlocks;
};

class MapRig
{
public:
    MapRig()
    {
        QFile map(settings.folder() + QStringLiteral("/map.map"));
        if (map.open(QIODevice::WriteOnly))
            map.write("<map saver=\"1.2\"><network type=\"NP\" id=\"3\" name=\"n\"/></map>");
        map.close();
        manager->setFolder(settings.folder());
        manager->setSettings(&settings);
        KavrixMapManager::NetworkType type;
        type.id = KavrixMapManager::NP_NETWORK_TYPE;
        type.name = QStringLiteral("NP");
        manager->addNetworkType(
            type, QSharedPointer<NpNetworkBuilder>::create(), QSharedPointer<ManagedNetworkLoader>::create());
    }
    ~MapRig() { destroy(manager); }

    // Loads the map and adds the stations with the segment; false when the map did not come.
    bool load(const QList<Station> &stations, const QList<quint8> &segment = {5, 6})
    {
        manager->requestInit();
        if (!waitInitialized(manager) || !network())
            return false;
        inModel([&] {
            const auto net = network();
            net->setSegment(segment);
            for (const Station &station : stations) {
                auto device = net->newDevice(0, station.address, QStringLiteral("s%1").arg(station.address))
                                  .dynamicCast<np::network::TarvexNpDevice>();
                if (station.withBlocks)
                    device->addBlock(QSharedPointer<np::network::TarvexNpBlock>::create());
            }
        });
        return true;
    }
    template <typename F> void inModel(F f)
    {
        QMetaObject::invokeMethod(manager, f, Qt::BlockingQueuedConnection);
    }
    QSharedPointer<qel_core::network::ANetwork> network() const
    {
        const auto map = manager->map(KavrixMapManager::MAP_NAME);
        return map ? map->network() : QSharedPointer<qel_core::network::ANetwork>();
    }

    BoardSettings settings;
    KavrixMapManager *manager = new KavrixMapManager;
};
