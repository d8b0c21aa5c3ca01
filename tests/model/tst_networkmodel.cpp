// Map, connectors, network and manager bases, the NP network's table and lookups, the NP
// manager's time-outs, source address and hop walk, and the connection-type processor.

#include <QAtomicInt>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "discovery/connectiontypeprocessor.h"
#include "discovery/npmanager.h"
#include "link/transport_facade/exchangemessage.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "logcollector.h"
#include "npfixture.h"
#include "recordingtransport.h"
#include "model/connection.h"
#include "model/map.h"
#include "model/npnetwork.h"
#include "model/nptparameter.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"

using namespace np::network;
using qel_core::network::ADevice;
using qel_core::network::AManager;
using qel_core::network::ANetwork;
using qel_core::network::ClientReasonType;
using qel_core::network::Connection;
using qel_core::network::Map;

namespace {
// Qt's own warnings while it lives, from any thread ("Timers cannot be stopped from another thread").
class QtWarnings
{
public:
    // Clears the shared list under the lock before installing the handler, so records from an
    // earlier instance are not seen; the previous handler is kept to be restored in the
    // destructor.
    QtWarnings()
    {
        QMutexLocker lock(&state().mutex);
        state().records.clear();
        m_previous = qInstallMessageHandler(&QtWarnings::record);
    }
    ~QtWarnings() { qInstallMessageHandler(m_previous); }
    QStringList records() const
    {
        QMutexLocker lock(&state().mutex);
        return state().records;
    }

private:
    struct State
    {
        QMutex mutex;
        QStringList records;
    };
    // The handler is a plain function with no object, so it reaches its storage through this
    // function-local static, whose first initialisation is thread-safe.
    static State &state()
    {
        static State s;
        return s;
    }
    // Keeps warnings and worse; debug and info messages are dropped. The lock is needed because Qt
    // may call the handler from any thread, and the previous handler is not called, so recorded
    // messages are not printed.
    static void record(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        QMutexLocker lock(&state().mutex);
        state().records << message;
    }
    QtMessageHandler m_previous = nullptr;
};

// Runs a call in the object's thread and waits for it.
template <typename Call>
void inThreadOf(QObject *object, Call call)
{
    // A blocking queued call deadlocks if the object lives in the calling thread, so this is used
    // only with objects moved to another thread.
    QMetaObject::invokeMethod(object, call, Qt::BlockingQueuedConnection);
}

void link(ADevice *a, const char *ca, ADevice *b, const char *cb)
{
    // Links the named connectors of two devices in both directions, since addConnection records
    // only one side.
    QSharedPointer<Connection> x = a->connection(QString::fromLatin1(ca));
    QSharedPointer<Connection> y = b->connection(QString::fromLatin1(cb));
    x->addConnection(y.data());
    y->addConnection(x.data());
}
} // namespace

class TestNetworkModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Gives the test thread the name also given to the model thread in
        // devicesFollowTheNetworkThread, and registers the reason type under its qualified name so
        // it can travel in QVariant.
        QThread::currentThread()->setObjectName(QStringLiteral("thread_KavrixMapManager"));
        qRegisterMetaType<ClientReasonType>("qel_core::network::ClientReasonType");
    }

    void mapIds()
    {
        Map empty(1, QStringLiteral("map"), QString());
        // A map without a network hands out ids counting up from 2.
        QCOMPARE(empty.newId(), 2);
        QCOMPARE(empty.newId(), 3);
        Map map(1, QStringLiteral("map"), QString());
        QSharedPointer<NpNetwork> network(new NpNetwork(1, QStringLiteral("n"), 0, nullptr));
        map.setNetwork(network);
        // With a network attached, newId returns 2 on each call instead of counting.
        QCOMPARE(map.newId(), 2);
        QCOMPARE(map.newId(), 2);
        // Setting a null network is ignored and the old network stays.
        map.setNetwork(QSharedPointer<ANetwork>());
        QCOMPARE(map.network(), network.staticCast<ANetwork>());
    }

    void reportsClimbWithNetworkIdThenNameAndTime()
    {
        Map map(1, QStringLiteral("map"), QString());
        QSharedPointer<NpNetwork> network(new NpNetwork(7, QStringLiteral("n"), 0, nullptr));
        map.setNetwork(network);
        QSignalSpy netSpy(network.data(), &ANetwork::makeClientsReport);
        QSignalSpy mapSpy(&map, &Map::makeClientReport);
        // A report climbs: the network emits makeClientsReport with its id 7, and the map emits
        // makeClientReport with three values, its name at index 1 and a timestamp at index 2.
        // QTRY_COMPARE waits for the map's signal.
        network->objectClientReport(qel_core::network::MessageReason, {});
        QTRY_COMPARE(mapSpy.size(), 1);
        QCOMPARE(netSpy.first().at(1).toList(), QList<QVariant>() << 7);
        const QList<QVariant> values = mapSpy.first().at(1).toList();
        QCOMPARE(values.size(), 3);
        QCOMPARE(values.at(1).toString(), QStringLiteral("map"));
        QVERIFY(QDateTime::fromString(values.at(2).toString(), "yyyy-MM-dd hh:mm:ss").isValid());
        // The network's own check messages carry only their text.
        netSpy.clear();
        NpManager *manager = static_cast<NpManager *>(network->ensureManager().data());
        auto d = npDevice(*network, 1, 1);
        // Joining the manager's connector to a device is refused here, and the network emits one
        // report holding only the message text.
        QVERIFY(!network->canConnect(manager->connection("np_manager").data(), d->connection("np_a").data()));
        QCOMPARE(netSpy.size(), 1);
        QCOMPARE(netSpy.first().at(1).toList(),
            QList<QVariant>() << QStringLiteral("Сначала требуется выбрать интерфейс!"));
        QSignalSpy modified(&map, &Map::modified);
        // Deleting a device marks the map modified until resetModified clears it.
        network->deleteDevice(1);
        QVERIFY(map.isModified());
        map.resetModified();
        QVERIFY(!map.isModified());
    }

    void connectorPeers()
    {
        LogCollector log;
        Connection c, p1, p2;
        QSignalSpy changed(&c, &Connection::connectionChanged);
        // A null peer and removing an unknown peer emit nothing and each log one line.
        c.addConnection(nullptr);
        c.removeConnection(&p1);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(log.records().filter("Invalid object cannot be added to current connector.").size(), 1);
        QCOMPARE(log.records().filter("Invalid object cannot be removed from current connector.").size(), 1);
        c.addConnection(&p1);
        c.addConnection(&p2);
        QCOMPARE(changed.size(), 2);
        // A connector holds one peer: adding p2 replaces p1, and each add emits connectionChanged.
        QCOMPARE(c.connectedObjects().size(), 1);
        QCOMPARE(c.connectedObjects().first().data(), static_cast<QObject *>(&p2));
        {
            Connection gone;
            // The peer is destroyed at the end of this block, and the connector then lists no
            // peers.
            c.addConnection(&gone);
        }
        QVERIFY(c.connectedObjects().isEmpty());
    }

    void pathSearch()
    {
        NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
        auto a = npDevice(network, 1, 1);
        auto b = npDevice(network, 2, 2);
        auto c = npDevice(network, 3, 3);
        link(a.data(), "np_a", b.data(), "np_b");
        QVERIFY(a->isConnectedTo(b.data()));
        QVERIFY(b->isConnectedTo(a.data()));
        // A device counts as connected to itself.
        QVERIFY(a->isConnectedTo(a.data()));
        QVERIFY(!a->isConnectedTo(c.data()));
        // Links are kept per side: clearing a's side stops a reaching b, while b still reaches a.
        a->connection("np_a")->removeAll();
        QVERIFY(!a->isConnectedTo(b.data()));
        QVERIFY(b->isConnectedTo(a.data()));
    }

    void ringOfStationsEnds()
    {
        NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
        auto a = npDevice(network, 1, 1);
        auto b = npDevice(network, 2, 2);
        auto c = npDevice(network, 3, 3);
        auto off = npDevice(network, 4, 4);
        link(a.data(), "np_a", b.data(), "np_b");
        link(b.data(), "np_a", c.data(), "np_b");
        link(c.data(), "np_a", a.data(), "np_b");
        // The search ends on a ring of three stations, still finds c, and does not reach the
        // unlinked device.
        QVERIFY(!a->isConnectedTo(off.data()));
        QVERIFY(a->isConnectedTo(c.data()));
        // The radio connectors of two stations in the ring cannot be joined.
        QVERIFY(!network.canConnect(a->connection("np_radio").data(), c->connection("np_radio").data()));
    }

    void managerPeriods()
    {
        NpManager manager(nullptr);
        QSignalSpy modified(&manager, &AManager::modified);
        QSignalSpy startReconfigure(&manager, &AManager::startReconfigureTimer);
        // Setting 4 emits no modified signal and leaves network control off; setting 100 is cut to
        // 60, emits modified twice and turns control on.
        manager.setUpdatePeriod(4);
        QCOMPARE(modified.size(), 0);
        QVERIFY(!manager.networkControl());
        manager.setUpdatePeriod(100);
        QCOMPARE(manager.updatePeriod(), 60);
        QCOMPARE(modified.size(), 2);
        QVERIFY(manager.networkControl());
        // The reconfigure period is kept between 30 and 14400, and setting the current value does
        // not restart its timer.
        manager.setReconfigurePeriod(10);
        QCOMPARE(manager.reconfigurePeriod(), 30);
        const int starts = startReconfigure.size();
        manager.setReconfigurePeriod(30);
        QCOMPARE(startReconfigure.size(), starts);
        manager.setReconfigurePeriod(20000);
        QCOMPARE(manager.reconfigurePeriod(), 14400);
        QSignalSpy clear(&manager, &NpManager::clearDeviceRequests);
        // Period 0 turns control off and emits clearDeviceRequests once.
        manager.setUpdatePeriod(0);
        QCOMPARE(manager.updatePeriod(), 0);
        QVERIFY(!manager.networkControl());
        QCOMPARE(clear.size(), 1);
        QSignalSpy ticks(&manager, &AManager::updateOnTimer);
        // With control off, the guarantee tick sends nothing and the ordinary tick emits
        // updateOnTimer(false) once.
        manager.onGuaranteeUpdate();
        manager.onTimer();
        QCOMPARE(ticks.size(), 1);
        QCOMPARE(ticks.first().first().toBool(), false);
    }

    // Command 19 sets the period from an SNMP worker thread while the update timer runs.
    void updatePeriodFromAnotherThread()
    {
        // Records Qt warnings while the manager's timers live in another thread, so a timer
        // stopped from the wrong thread fails the final comparison.
        QtWarnings warnings;
        QThread model;
        model.start();
        auto *manager = new NpManager(nullptr);
        manager->moveToThreadWithTimers(&model);
        // Control is turned on inside the model thread so its timers start there; the period is
        // then changed from this thread.
        inThreadOf(manager, [manager] { manager->onControlNetwork(true); });
        manager->setUpdatePeriod(10);
        QCOMPARE(manager->updatePeriod(), 10);
        QVERIFY(manager->networkControl());
        manager->setUpdatePeriod(0);
        QVERIFY(!manager->networkControl());
        // The manager is deleted in its own thread, then the thread is stopped and joined before
        // checking for warnings.
        inThreadOf(manager, [manager] { delete manager; });
        model.quit();
        model.wait();
        QCOMPARE(warnings.records(), QStringList());
    }

    void controlWithoutReconfigurePeriod()
    {
        NpManager manager(nullptr);
        // With reconfigure period 0, turning control on starts the guarantee and update timers but
        // not the reconfigure timer.
        manager.setReconfigurePeriod(0);
        QSignalSpy guarantee(&manager, &AManager::startGuaranteeUpdateTimer);
        QSignalSpy update(&manager, &AManager::startUpdateTimer);
        QSignalSpy reconfigure(&manager, &AManager::startReconfigureTimer);
        QSignalSpy modified(&manager, &AManager::modified);
        manager.onControlNetwork(true);
        // A second call with the same state changes nothing, so each count stays at 1.
        manager.onControlNetwork(true);
        QCOMPARE(guarantee.size(), 1);
        QCOMPARE(update.size(), 1);
        QCOMPARE(reconfigure.size(), 0);
        QCOMPARE(modified.size(), 1);
        QSignalSpy ticks(&manager, &AManager::updateOnTimer);
        // With control on, the guarantee tick emits updateOnTimer(true).
        manager.onGuaranteeUpdate();
        QCOMPARE(ticks.size(), 1);
        QCOMPARE(ticks.first().first().toBool(), true);
    }

    void networkName()
    {
        NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
        QSignalSpy updated(&network, &ANetwork::updated);
        QSignalSpy modified(&network, &ANetwork::networkModified);
        // Setting the same name emits nothing; a new name emits updated and networkModified once
        // each.
        network.setName(QStringLiteral("n"));
        QCOMPARE(updated.size(), 0);
        network.setName(QStringLiteral("m"));
        QCOMPARE(updated.size(), 1);
        QCOMPARE(modified.size(), 1);
        QCOMPARE(network.name(), QStringLiteral("m"));
        QCOMPARE(network.protocol(), QStringLiteral("NP"));
    }

    void deviceBaseSetters()
    {
        TarvexNpDevice device(1, QString());
        // An empty name is replaced by the default text with a trailing space.
        QCOMPARE(device.name(), QStringLiteral("Безымянное "));
        // Intervals below 50 are stored as 0.
        device.setPollingInterval(49);
        QCOMPARE(device.pollingInterval(), 0);
        device.setPollingInterval(50);
        QCOMPARE(device.pollingInterval(), 50);
        QSignalSpy reports(&device, &ADevice::makeClientsReport);
        // Setting an offline device offline again sends no report.
        device.setOnline(false);
        QCOMPARE(reports.size(), 0);
        // Without a presence answer nothing is sent for a device without blocks.
        QSignalSpy updated(&device, &ADevice::deviceUpdated);
        // A hop distance of -1 does not emit deviceUpdated; changing it to 2 emits it once.
        device.setHopDistance(-1);
        QCOMPARE(updated.size(), 0);
        device.setHopDistance(2);
        QCOMPARE(updated.size(), 1);
        QSignalSpy sent(&device, &TarvexNpDevice::dataToTransport);
        device.setHopDistance(2);
        device.readDeviceAddress();
        QCOMPARE(sent.size(), 0);
    }

    void devicesFollowTheNetworkThread()
    {
        QThread model;
        model.setObjectName(QStringLiteral("thread_KavrixMapManager"));
        model.start();
        auto *network = new NpNetwork(1, QStringLiteral("n"), 0, nullptr);
        network->moveToThread(&model);
        // A device created for a network in the model thread lives in that thread, and so do its
        // one timer, every connector and its ping parameter.
        QSharedPointer<ADevice> device = network->newDevice(1, 1, QString());
        QCOMPARE(device->thread(), &model);
        const QList<QTimer *> timers = device->findChildren<QTimer *>();
        QCOMPARE(timers.size(), 1);
        QCOMPARE(timers.first()->thread(), &model);
        for (const QSharedPointer<Connection> &connector : device->connections())
            QCOMPARE(connector->thread(), &model);
        QCOMPARE(device->pingParameter()->thread(), &model);
        QSharedPointer<AManager> manager = network->ensureManager();
        // The manager's own connector also follows the network's thread.
        QCOMPARE(manager->connection(QStringLiteral("np_manager"))->thread(), &model);
        QMetaObject::invokeMethod(
            network,
            [&] {
                // The shared pointers are released and the network deleted inside the model thread
                // before the thread stops.
                device.reset();
                manager.reset();
                delete network;
            },
            Qt::BlockingQueuedConnection);
        model.quit();
        model.wait();
    }

    // The network let go in another thread than the model's (a processor's pointer at a close of
    // the maps or at teardown): its manager and devices, whose timers run, end in the model's thread.
    void networkDroppedFromAnotherThread()
    {
        QtWarnings warnings;
        QThread model;
        model.start();
        QSharedPointer<NpNetwork> network(new NpNetwork(1, QStringLiteral("n"), 0, nullptr));
        network->moveToThread(&model);
        // QPointer becomes null when each part is destroyed; the destroyed handlers record the
        // thread each part ends in.
        QList<QPointer<QObject>> parts;
        QMutex mutex;
        QSet<QThread *> endedIn;
        inThreadOf(network.data(), [&] {
            QSharedPointer<AManager> manager = network->ensureManager();
            parts << manager.data();
            // Control is turned on and every device starts polling, so each part has running
            // timers when the network is dropped.
            manager->onControlNetwork(true);
            for (int i = 1; i <= 3; ++i) {
                QSharedPointer<ADevice> device = network->newDevice(i, i, QString());
                parts << device.data();
                emit device->startPolling();
            }
            for (const QPointer<QObject> &part : qAsConst(parts))
                connect(part.data(), &QObject::destroyed, [&] {
                    QMutexLocker lock(&mutex);
                    endedIn.insert(QThread::currentThread());
                });
        });
        // The last reference is dropped here in the test thread; QTRY_VERIFY waits until every
        // part has gone.
        network.reset();
        for (const QPointer<QObject> &part : qAsConst(parts))
            QTRY_VERIFY(part.isNull());
        model.quit();
        model.wait();
        // Every part must end in the model thread, with no Qt warnings recorded.
        QCOMPARE(endedIn, QSet<QThread *> {&model});
        QCOMPARE(warnings.records(), QStringList());
    }

    void addressOnlyWithManager()
    {
        NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
        auto loose = network.newDevice(1, 5, QString()).dynamicCast<TarvexNpDevice>();
        // Without a manager a new device keeps network address 0; once a manager exists it gets
        // the address asked for.
        QCOMPARE(loose->networkAddress(), quint8(0));
        network.ensureManager();
        auto managed = network.newDevice(2, 5, QString()).dynamicCast<TarvexNpDevice>();
        QCOMPARE(managed->networkAddress(), quint8(5));
    }

    void deviceTableLimits()
    {
        LogCollector log;
        NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
        network.ensureManager();
        // An explicit id is kept; id 0 takes the next id, 8.
        QCOMPARE(network.newDevice(7, QVariant(), "a")->id(), 7);
        QCOMPARE(network.newDevice(0, QVariant(), "b")->id(), 8);
        // An address of 300 comes back as 44, its value modulo 256.
        QCOMPARE(npDevice(network, 9, 300)->networkAddress(), quint8(44));
        // Devices created without an address take the first free ones, 1, 2 and 3, in creation
        // order.
        QCOMPARE(network.npDevice(7)->networkAddress(), quint8(1));
        QCOMPARE(network.npDevice(8)->networkAddress(), quint8(2));
        QCOMPARE(
            network.newDevice(0, QString(), "e").dynamicCast<TarvexNpDevice>()->networkAddress(), quint8(3));
        while (network.devices().size() < 253)
            QVERIFY(network.newDevice(0, QVariant(), QString()));
        QVERIFY(network.newDevice(0, QVariant(), QString()));
        QCOMPARE(network.devices().size(), 254);
        // The table holds at most 254 devices; the next is refused, logged once, and
        // firstFreeAddress then returns 0.
        QVERIFY(!network.newDevice(0, QVariant(), QString()));
        QCOMPARE(log.records()
                     .filter("NpNetwork::newDevice|Exceeded maximum number of np devices in network.")
                     .size(),
            1);
        QCOMPARE(network.firstFreeAddress(), quint8(0));
        // Table order is id order.
        const QList<QSharedPointer<ADevice>> all = network.devices();
        for (int i = 1; i < all.size(); ++i)
            QVERIFY(all.at(i - 1)->id() < all.at(i)->id());
        QSignalSpy modified(&network, &ANetwork::networkModified);
        // An unknown id returns false, logs a line and emits nothing; an existing id returns true
        // and emits networkModified once.
        QVERIFY(!network.deleteDevice(100000));
        QCOMPARE(modified.size(), 0);
        QCOMPARE(log.records().filter("Trying to delete device id=100000").size(), 1);
        QVERIFY(network.deleteDevice(7));
        QCOMPARE(modified.size(), 1);
    }

    void lookups()
    {
        NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
        auto d = npDevice(network, 1, 5);
        // Builds a station at address 5 holding block 3, version 2 with parameter 4, so
        // parameter() can find it by those four numbers.
        QSharedPointer<TarvexNpBlock> block(new TarvexNpBlock);
        TarvexNpIdentifier id;
        id.id = 3;
        id.version = 2;
        block->setIdentifier(id);
        QSharedPointer<NpTParameter> p(new NpTParameter);
        p->setId(4);
        NpReadInfo read;
        read.header = QByteArray(1, 0x10);
        p->setReadInfo(read);
        block->addParameter(p);
        d->addBlock(block);
        QCOMPARE(network.deviceByAddress(5), d);
        QCOMPARE(
            network.parameter(5, 3, 2, 4).data(), static_cast<qel_core::network::AParameter *>(p.data()));
        QVERIFY(!network.parameter(5, 3, 2, 5));
        d->setBlocked(true);
        // Blocking the device hides its parameters from lookup.
        QVERIFY(!network.parameter(5, 3, 2, 4));
        // A segment naming 9 and 5 yields one device, because only address 5 exists.
        network.setSegment(QList<quint8>() << 9 << 5);
        QCOMPARE(network.segmentDevices().size(), 1);
    }

    // The command processors read the manager's link from SNMP threads while the model relinks it.
    void peerListsReadFromAnotherThread()
    {
        NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
        network.ensureManager();
        NpManager *manager = network.npManager().data();
        auto a = npDevice(network, 1, 5);
        auto b = npDevice(network, 2, 6);
        QSharedPointer<Connection> own = manager->connection(QStringLiteral("np_manager"));
        QAtomicInt stop(0);
        QAtomicInt reads(0);
        QAtomicInt wrong(0);
        QThread *reader = QThread::create([&] {
            while (!stop.loadAcquire()) {
                quint8 connector = 9;
                // Each read must see the link unset (0) or set to one of the two stations (5 or
                // 6), never a torn value.
                const quint8 address = manager->getSourceNetworkAddress(&connector);
                if (address != 0 && address != 5 && address != 6)
                    wrong.fetchAndAddRelaxed(1);
                manager->connectionTypeText();
                reads.fetchAndAddRelaxed(1);
            }
        });
        reader->start();
        // The model side links and unlinks the manager to a and b in turn, both directions each
        // round.
        for (int round = 0; round < 1500; ++round) {
            QSharedPointer<Connection> peer = (round % 2 ? a : b)->connection(QStringLiteral("np_device"));
            own->addConnection(peer.data());
            peer->addConnection(own.data());
            own->removeConnection(peer.data());
            peer->removeConnection(own.data());
        }
        stop.storeRelease(1);
        reader->wait();
        delete reader;
        QVERIFY(reads.loadRelaxed() > 0);
        QCOMPARE(wrong.loadRelaxed(), 0);
    }

    // Lookups from another thread while the model thread adds and removes devices.
    void lookupsFromAnotherThread()
    {
        NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
        QAtomicInt stop(0);
        QAtomicInt reads(0);
        // The reader calls every lookup in a loop while this thread fills and empties the table 20
        // times.
        QThread *reader = QThread::create([&] {
            while (!stop.loadAcquire()) {
                network.devices();
                network.deviceByAddress(quint8(reads.loadRelaxed() % 50));
                network.parameter(3, 1, 1, 1);
                network.segmentDevices();
                network.firstFreeAddress();
                reads.fetchAndAddRelaxed(1);
            }
        });
        network.setSegment(QList<quint8>() << 1 << 2 << 3);
        reader->start();
        for (int round = 0; round < 20; ++round) {
            for (int i = 1; i <= 40; ++i)
                network.newDevice(i, i, QString());
            for (int i = 1; i <= 40; ++i)
                network.deleteDevice(i);
        }
        stop.storeRelease(1);
        reader->wait();
        delete reader;
        QVERIFY(reads.loadRelaxed() > 0);
        // The table ends empty once every created device has been deleted.
        QVERIFY(network.devices().isEmpty());
    }

    void deviceTimeouts_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("hops");
        QTest::addColumn<int>("segment");
        QTest::addColumn<bool>("withNetwork");
        QTest::addColumn<int>("expected");
        // The rows for one hop match the formula in requestsThroughTheFacade: segment 9 gives 4000
        // + (2 * 9 / 3) * 1200 = 11200, and segment 1 gives 4000 + 0.
        QTest::newRow("three hops") << 4 << 3 << 1 << true << 7600;
        QTest::newRow("attached, segment 9") << 4 << 1 << 9 << true << 11200;
        QTest::newRow("attached, segment 1") << 4 << 1 << 1 << true << 4000;
        QTest::newRow("no network") << 4 << -1 << 0 << false << 5200;
        QTest::newRow("time-out 0") << 0 << 3 << 0 << true << 4600;
    }

    void deviceTimeouts()
    {
        QFETCH(int, timeout);
        QFETCH(int, hops);
        QFETCH(int, segment);
        QFETCH(bool, withNetwork);
        QFETCH(int, expected);
        NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
        QList<quint8> addresses;
        // Fills the segment with stations at addresses 1 to segment, so its size feeds the
        // time-out.
        for (int i = 1; i <= segment; ++i) {
            npDevice(network, i, i);
            addresses << quint8(i);
        }
        network.setSegment(addresses);
        NpManager manager(nullptr);
        if (withNetwork)
            manager.setNetwork(&network);
        TarvexNpDevice device(100, QStringLiteral("x"));
        device.setTimeout(timeout);
        device.setHopDistance(hops);
        QCOMPARE(manager.deviceTimeout(&device), expected);
    }

    void sourceAddressAndHopWalk()
    {
        LogCollector log;
        NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
        NpManager *manager = static_cast<NpManager *>(network.ensureManager().data());
        // With nothing linked to the manager's connector, the source address falls back to the
        // connected address 42, the connector argument is left as it was, and one line is logged.
        manager->setConnectedDeviceAddress(42);
        quint8 connector = 9;
        QCOMPARE(manager->getSourceNetworkAddress(&connector), quint8(42));
        QCOMPARE(connector, quint8(9));
        QCOMPARE(
            log.records().filter("Can not get connected connectors from main manager connector.").size(), 1);

        // Ring: manager - a(np_b) ; a np_a - b np_b ; b np_a - c np_b ; c np_a - a np_radio? Use d.
        auto a = npDevice(network, 1, 1);
        auto b = npDevice(network, 2, 2);
        auto c = npDevice(network, 3, 3);
        auto zero = npDevice(network, 4, 7);
        zero->deviceInfo().setNetworkAddress(0);
        QSharedPointer<Connection> own = manager->connection("np_manager");
        own->addConnection(a->connection("np_b").data());
        a->connection("np_b")->addConnection(own.data());
        // Once linked to a's np_b, the source is a's address 1 and the connector argument becomes
        // 2.
        QCOMPARE(manager->getSourceNetworkAddress(&connector), quint8(1));
        QCOMPARE(connector, quint8(2));
        link(a.data(), "np_a", b.data(), "np_b");
        link(b.data(), "np_a", c.data(), "np_b");
        link(c.data(), "np_a", a.data(), "np_device");
        link(c.data(), "np_radio", zero.data(), "np_a");
        // Recomputes hop distances from the manager: a is 1 away; b through a's np_a and c through
        // a's np_device are both 2; the station whose address is 0 gets -1 though it is linked to
        // c.
        network.deviceConnectionChanged();
        QCOMPARE(a->hopDistance(), 1);
        QCOMPARE(b->hopDistance(), 2);
        QCOMPARE(c->hopDistance(), 2);
        QCOMPARE(zero->hopDistance(), -1);
    }

    void trapsReachDevicesOfTheSourceAddress()
    {
        LogCollector log;
        NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
        NpManager *manager = static_cast<NpManager *>(network.ensureManager().data());
        manager->setTranceiverName(QStringLiteral("COM\\/dev/null"));
        auto a = npDevice(network, 1, 7);
        auto b = npDevice(network, 2, 8);
        QSharedPointer<qel_core::transport_facade::ExchangeMessage> m(
            new qel_core::transport_facade::ExchangeMessage);
        NpControlInfo control;
        control.command = NpResultDerived;
        control.portName = QStringLiteral("COM\\/dev/null");
        NpPacket packet;
        packet.setSourceNetworkAddress(7);
        packet.setSourcePortAddress(11);
        packet.setPayload(QByteArray(1, char(0x80)));
        m->setParameters(QVariant::fromValue(control));
        m->setData(QVariant::fromValue(packet));
        // A packet on the transceiver's own port from address 7 sets the device at that address
        // online and logs the trap.
        manager->receivedResponseFromTransport(m, 0);
        QVERIFY(a->isOnline());
        QVERIFY(!b->isOnline());
        QCOMPARE(log.records().filter("Gotten trap NpPacket from address: 7").size(), 1);
        control.portName = QStringLiteral("COM\\/dev/other");
        packet.setSourceNetworkAddress(8);
        m->setParameters(QVariant::fromValue(control));
        m->setData(QVariant::fromValue(packet));
        // The same packet from another port is ignored, so b stays offline.
        manager->receivedResponseFromTransport(m, 0);
        QVERIFY(!b->isOnline());
    }

    void requestsThroughTheFacade()
    {
        qel_core::transport_facade::TransportSystemFacade facade;
        // The facade passes requests to the recording transport, which keeps each packet and its
        // control data for the checks below.
        QVERIFY(facade.start());
        auto *transport = new RecordingTransport;
        facade.registerTransport(transport);
        {
            NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
            network.setSegment(QList<quint8>() << 5 << 6 << 7);
            NpManager *manager = static_cast<NpManager *>(network.ensureManager().data());
            manager->setFacade(&facade);
            manager->clearDeviceQueue(5);
            auto d = npDevice(network, 1, 5);
            npDevice(network, 2, 6);
            npDevice(network, 3, 7);
            manager->setTranceiverName(QStringLiteral("COM\\/dev/ttyS9"));
            QSharedPointer<Connection> own = manager->connection("np_manager");
            own->addConnection(d->connection("np_a").data());
            d->connection("np_a")->addConnection(own.data());
            // Cabling a station makes the manager read its address with one broadcast: address 255
            // both ways, ports 15 and 1, a 2000 ms time-out, one try, on the transceiver's port.
            QTRY_COMPARE(transport->count(), 1); // the address read of the cabled station
            QCOMPARE(transport->packetAt(0).payload(), QByteArray::fromHex("FF01"));
            QCOMPARE(transport->packetAt(0).destinationNetworkAddress(), 255);
            QCOMPARE(transport->packetAt(0).sourceNetworkAddress(), 255);
            QCOMPARE(transport->packetAt(0).destinationPortAddress(), 15);
            QCOMPARE(transport->packetAt(0).sourcePortAddress(), 1);
            QCOMPARE(transport->controlAt(0).timeout, 2000);
            QCOMPARE(transport->controlAt(0).deviceInfo.tries(), 1);
            QCOMPARE(transport->controlAt(0).deviceInfo.networkAddress(), quint8(255));
            QCOMPARE(transport->controlAt(0).portName, QStringLiteral("COM\\/dev/ttyS9"));
            QCOMPARE(d->hopDistance(), 1);

            // A ping is queued first, then the polling timer sends it from the cabled station's
            // address 5 to port 11 with priority 0, delay 200 and an answer awaited.
            d->ping();
            QTRY_COMPARE(d->pollingQueue().size(), 1);
            d->onPollingTimer();
            QTRY_COMPARE(transport->count(), 2);
            const NpControlInfo control = transport->controlAt(1);
            const NpPacket packet = transport->packetAt(1);
            QCOMPARE(packet.sourceNetworkAddress(), 5);
            QCOMPARE(packet.sourcePortAddress(), 1);
            QCOMPARE(packet.destinationPortAddress(), 11);
            QCOMPARE(control.priority, quint8(0));
            QCOMPARE(control.delay, 200);
            QVERIFY(control.waitAnswer);
            QCOMPARE(control.command, 0);
            // Hop distance 1 in a segment of 3: 4000 + (2 * 3 / 3) * 1200.
            QCOMPARE(control.timeout, 6400);
            QCOMPARE(control.deviceInfo.networkAddress(), quint8(5));

            // Control off stops the devices, which clear their queues at the port.
            manager->onControlNetwork(true);
            // Turning control off stops the devices, so the loop looks among the later requests
            // for a clear command to address 5.
            manager->onControlNetwork(false);
            QTRY_VERIFY(transport->count() >= 5);
            bool cleared = false;
            for (int i = 2; i < transport->count(); ++i)
                if (transport->controlAt(i).command == NpCommandClear
                    && transport->packetAt(i).destinationNetworkAddress() == 5)
                    cleared = true;
            QVERIFY(cleared);

            // A request from outside the model: sent with the addressed station's settings, its
            // answer comes back as a signal telling whether it arrived.
            QSignalSpy extern_(manager, &NpManager::receivedExternNpResponse);
            NpPacket route;
            route.setDestinationNetworkAddress(6);
            route.setPayload(QByteArray::fromHex("4001"));
            const int before = transport->count();
            // An outside request goes with priority 1 and the settings of station 6, sent from the
            // cabled station's address 5.
            manager->sendExternNpRequest(route, true);
            QTRY_COMPARE(transport->count(), before + 1);
            QCOMPARE(transport->controlAt(before).priority, quint8(1));
            QCOMPARE(transport->controlAt(before).deviceInfo.networkAddress(), quint8(6));
            QCOMPARE(transport->packetAt(before).sourceNetworkAddress(), 5);
            for (int result : {int(NpResultRefused), int(NpResultNotHandled)}) {
                const int sent = transport->count();
                manager->sendExternNpRequest(route, true);
                QTRY_COMPARE(transport->count(), sent + 1);
                // The first outside request is never answered, so only the two answered ones emit;
                // NpResultRefused reports false and NpResultNotHandled reports true.
                transport->answer(sent, result);
            }
            QTRY_COMPARE(extern_.size(), 2);
            QCOMPARE(extern_.at(0).at(1).toBool(), false);
            QCOMPARE(extern_.at(1).at(1).toBool(), true);
        }
        // The network scope ends first, so the manager is gone before the facade stops.
        facade.stop();
    }

    void captureWithNothingLogsOnlyTheAttempt()
    {
        LogCollector log;
        NpManager manager(nullptr);
        // With no port name nothing is captured, the result is empty and only the attempt is
        // logged.
        QCOMPARE(manager.captureTransceiver(QString(), false), QString());
        QCOMPARE(log.records().filter("NpManager::captureTransceiver").size(), 1);
    }

    void connectionTypeText_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("text");
        // Rows show that COM and IP2COM append the device connector's letter, USB omits it, an
        // Ethernet port is shown whole, a lost link appends " (connection lost)", and lower-case
        // kinds are passed through unchanged.
        QTest::newRow("com b") << "COM\\/dev/ttyS2"
                               << "np_b" << true << "COM\\B";
        QTest::newRow("com lost") << "COM\\/dev/ttyS2"
                                  << "np_a" << false << "COM (connection lost)";
        QTest::newRow("usb b") << "USB\\x"
                               << "np_b" << true << "USB";
        QTest::newRow("ethernet") << "ETHERNET\\10.0.0.5"
                                  << "" << true << "ETHERNET\\10.0.0.5";
        QTest::newRow("ip2com b") << "IP2COM\\1.2.3.4"
                                  << "np_b" << true << "IP2COM\\1.2.3.4\\B";
        QTest::newRow("empty") << ""
                               << "" << false << " (connection lost)";
        QTest::newRow("lower case") << "com"
                                    << "" << true << "com";
    }

    void connectionTypeText()
    {
        QFETCH(QString, port);
        QFETCH(QString, device);
        QFETCH(bool, connected);
        QFETCH(QString, text);
        QCOMPARE(ConnectionTypeProcessor().displayText(port, device, connected), text);
    }

    void connectionTypePort_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("port");
        const QStringList ports {"COM\\/dev/ttyS2", "USB\\1", "USB\\2"};
        // "COM" maps to the port "COM\/dev/ttyS2" even with nothing available and when another COM
        // device is named; "USB" picks "USB\2" from the list; a named port, an IP2COM address,
        // lower case and empty text come back as given.
        QTest::newRow("com") << "COM" << QStringList() << "COM\\/dev/ttyS2";
        QTest::newRow("com other") << "COM\\/dev/ttyUSB0" << QStringList() << "COM\\/dev/ttyS2";
        QTest::newRow("usb kind") << "USB" << ports << "USB\\2";
        QTest::newRow("usb named") << "USB\\1" << ports << "USB\\1";
        QTest::newRow("usb absent") << "USB\\3" << QStringList() << "USB\\3";
        QTest::newRow("lower case") << "com" << QStringList() << "com";
        QTest::newRow("ip2com") << "IP2COM\\127.0.0.1:5" << QStringList() << "IP2COM\\127.0.0.1:5";
        QTest::newRow("empty") << "" << QStringList() << "";
    }

    void connectionTypePort()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, available);
        QFETCH(QString, port);
        QCOMPARE(ConnectionTypeProcessor().portName(type, available), port);
    }
};

QTEST_GUILESS_MAIN(TestNetworkModel)
#include "tst_networkmodel.moc"
