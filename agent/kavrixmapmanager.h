#pragma once

#include "foundation/imapstore.h"
#include "model/clientreasontype.h"

#include <QAtomicPointer>
#include <QDomElement>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>

class IConnectionTypeProcessor;
class ISettings;
class ITrapNotifier;
class QThread;
class TrapSenderStrategy;

namespace np {
namespace network {
class NpManager;
class NpNetwork;
}
} // namespace np

namespace qel_core {
namespace network {
class ANetwork;
class Map;
class NetworkBuilder;
class NetworkLoader;
} // namespace network
} // namespace qel_core

// Travels through queued calls by this name.
typedef const char* CONST_CHARS;

// The agent's single owner of the network model, in its own thread "thread_KavrixMapManager": the
// map "map" with the NP network, its manager, devices, blocks and parameters live there. At start-up
// it loads the map from "map.map" in its folder or creates the default map, turns the network's
// client reports into traps, switches network control on and re-captures the port; afterwards it
// rebuilds the default network from the settings on request (reconfigurex), writes the map file on
// request (saveMapToXml) and drops everything when the agent clears.
//
// Every public operation may be called from any thread; slots and invokable methods run in the
// manager's thread (a call made there runs directly).
class KavrixMapManager : public QObject, public IMapStore
{
    Q_OBJECT
public:
    struct NetworkType
    {
        int id = 0;
        QString name;
    };
    static const int NP_NETWORK_TYPE = 2;
    static const QString MAP_NAME;

    static KavrixMapManager* instance();
    // Runs clearSafe in the manager's thread, then deletes the instance there and, called from
    // another thread, waits until that thread has ended; the next instance() makes a new one.
    static void release();

    // Not the singleton: a separate manager with its own thread, e.g. for tests. Delete it with
    // deleteLater; its thread then ends and deletes itself.
    explicit KavrixMapManager(QObject* parent = nullptr);
    ~KavrixMapManager() override;

    // Set-up, before initialisation.
    void setFolder(const QString& folder);
    QString folder() const;
    void setSettings(ISettings* settings);
    void setConnectionTypeProcessor(IConnectionTypeProcessor* processor);
    void setStationTrapStrategy(const QSharedPointer<TrapSenderStrategy>& strategy);
    void setParameterTrapStrategy(const QSharedPointer<TrapSenderStrategy>& strategy);
    // Set once the SNMP agent runs; null first thing when the agent clears.
    void setTrapNotifier(ITrapNotifier* notifier);
    ITrapNotifier* trapNotifier() const;

    // initSafe in the manager's thread: directly there, queued from elsewhere.
    void requestInit();
    // Blocks until initSafe has finished, whatever its outcome.
    void waitInitialized();
    // clearSafe in the manager's thread: directly there, queued from elsewhere.
    void requestClear();
    // Writes the map with the id, or every map for 0; returns once the file is written. False when
    // a file could not be written (logged; the file keeps its former content).
    bool saveMapToXml(qint32 id);
    // The first map of that name; null when there is none.
    QSharedPointer<qel_core::network::Map> map(const QString& name) const;
    // Runs in map() for every map it looks at, in the caller's thread: tests hold a lookup there to
    // show that the maps do not change under it. Set before any other thread looks a map up.
    void setLookupHook(const std::function<void()>& hook);
    bool isModified() const;

    // IMapStore
    bool saveAllMaps() override;
    void resetModified() override;

    // Registers the builder and loader of a network type once; false when the type is registered
    // already or a pointer is null.
    bool addNetworkType(const NetworkType& type, const QSharedPointer<qel_core::network::NetworkBuilder>& builder,
                        const QSharedPointer<qel_core::network::NetworkLoader>& loader);
    // The lowest map id from the counter on that no map holds; the counter stays there.
    int newId();

signals:
    void modified();
    void clientReport(qel_core::network::ClientReasonType reason, QList<QVariant> values);
    void reconfiguredx(bool ok);

public slots:
    // Refills the network of the map "map" from the settings; the outcome is reconfiguredx.
    void reconfigurex();
    void newModified();
    // Forgets every map (the file is left as it is until the next save, which removes it).
    void closeMaps();
    void onMakeClientsReport(qel_core::network::ClientReasonType reason, QList<QVariant> values);

    Q_INVOKABLE void initSafe();
    Q_INVOKABLE void clearSafe();
    Q_INVOKABLE bool saveMapToXmlSafe(qint32 id);

private:
    QList<QSharedPointer<qel_core::network::Map>> mapList() const;
    ISettings* settings() const;
    void registerNpNetworkType();
    void loadStoredMaps();
    void createMap(const QString& fileName, bool load);
    void createMap(const QString& name, const QString& image);
    QSharedPointer<qel_core::network::ANetwork> createNetwork(int type, int segment, const QString& name,
                                                              const QSharedPointer<qel_core::network::Map>& map);
    void connectMapSignals(qel_core::network::Map* map);
    void insertMap(const QSharedPointer<qel_core::network::Map>& map);
    QSharedPointer<qel_core::network::Map> loadMap(const QString& fileName, QStringList tags);
    QSharedPointer<qel_core::network::ANetwork> loadNpNetwork(const QDomElement& element, const QStringList& tags);
    bool saveMap(const QSharedPointer<qel_core::network::Map>& map);
    QString mapFilePath(const QString& name) const;
    QSharedPointer<qel_core::network::NetworkBuilder> builder(int type) const;
    QSharedPointer<qel_core::network::NetworkLoader> loader(int type) const;
    void checkRoutingTable(qel_core::network::ANetwork& network);
    void applyAcknowledgedSettings(const QSharedPointer<np::network::NpNetwork>& network,
                                   np::network::NpManager& manager);
    static void recapturePort(np::network::NpManager& manager);

    QThread* m_thread;
    // Guards the maps, the registries, the folder, the settings and strategy pointers and the notifier.
    mutable QMutex m_mutex;
    // Held for the whole of initSafe; guards the initialised flag.
    QMutex m_initMutex;
    QHash<qint32, QSharedPointer<qel_core::network::Map>> m_maps;
    QHash<int, QSharedPointer<qel_core::network::NetworkBuilder>> m_builders;
    QHash<int, QSharedPointer<qel_core::network::NetworkLoader>> m_loaders;
    QList<NetworkType> m_networkTypes;
    QString m_folder;
    int m_idCounter = 0;
    ISettings* m_settings = nullptr;
    ITrapNotifier* m_trapNotifier = nullptr;
    IConnectionTypeProcessor* m_connectionTypeProcessor = nullptr;
    std::atomic<bool> m_modified {false};
    bool m_initialized = false;
    QSharedPointer<TrapSenderStrategy> m_stationTrapStrategy;
    QSharedPointer<TrapSenderStrategy> m_parameterTrapStrategy;
    std::function<void()> m_lookupHook;

    static QAtomicPointer<KavrixMapManager> s_instance;
    static QMutex s_instanceMutex;
};
