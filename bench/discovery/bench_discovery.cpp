// Discovery figures against the simulated station over IP2COM on loopback, with the fixture
// np.dat and the manager's default link settings (time-out 4 s, 3 tries):
//  - one station discovered and built: a classic one, a modern one, and a classic one whose
//    multiplexer port stays silent; time, frames the station received, sure exchanges;
//  - a whole-segment reconfiguration of 1, 10 and 50 stations (classic and modern in turn).
// Not a test: run it by hand (bench_discovery) and read the counters.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "discovery/connectiontypeprocessor.h"
#include "discovery/npconfigholder.h"
#include "discovery/npmanager.h"
#include "discovery/tarvexnpdevicebuilder.h"
#include "link/ports/ip2comfactory.h"
#include "model/connection.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"
#include "tests/discovery/npdatfixture.h"
#include "tests/link/npstationprocess.h"
#include "tests/link/nptransportrig.h"
#include "tests/model/modelthread.h"

using namespace np::network;
using qel_core::network::Connection;

namespace {

// The values double as benchmark arguments: BM_DiscoverOneStation registers them with Arg and
// casts state.range(0) back to Kind, so Classic is 0, Modern 1 and ClassicSilentPort 2.
enum Kind { Classic, Modern, ClassicSilentPort };

// Waits with the main thread's events running: the NP transport's time-out check timer lives there.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Builds one station entry of the simulator scenario. Every kind reports modules 0x0F, 0xE20 and
// 0xE30. Modern reports version 0B02 instead of 0302, adds 0xE60 and turns on extensions.
// ClassicSilentPort lists 0xE30 as a silent port. Only address 1 is attached, matching the Rig,
// which cables the manager to its first device alone.
QJsonObject stationOf(int address, Kind kind)
{
    QJsonObject modules{{"0x0F", "0x0102"}, {"0xE20", 1}, {"0xE30", "0x0201"}};
    QJsonObject discovery{{"version", kind == Modern ? "0B02" : "0302"}, {"modules", modules}};
    if (kind == Modern) {
        // QJsonObject holds values, so the module added here does not reach the copy already
        // stored in discovery; the object is inserted again to replace it.
        modules.insert(QStringLiteral("0xE60"), QStringLiteral("0x0103"));
        discovery.insert(QStringLiteral("modules"), modules);
        discovery.insert(QStringLiteral("extensions"), true);
    }
    if (kind == ClassicSilentPort)
        discovery.insert(QStringLiteral("silent_ports"), QJsonArray{0xE30});
    return QJsonObject{{"address", address}, {"attached", address == 1}, {"discovery", discovery}};
}

// The model thread, the network with its manager on the station's port, and the station.
class Rig
{
public:
    // Kind i becomes the station at address i + 1, so n kinds give the segment 1..n. The scenario
    // file is written and the simulator started on it before the model is built on the model
    // thread, which ends with a ping of each device.
    explicit Rig(const QList<Kind> &kinds)
    {
        QJsonArray stations;
        QList<quint8> segment;
        for (int i = 0; i < kinds.size(); ++i) {
            stations.append(stationOf(i + 1, kinds.at(i)));
            segment << quint8(i + 1);
        }
        QFile scenario(dir.filePath(QStringLiteral("scenario.json")));
        scenario.open(QIODevice::WriteOnly);
        scenario.write(QJsonDocument(QJsonObject{{"stations", stations}}).toJson());
        scenario.close();
        station.setLifetime(3600);
        station.setLogPath(QStringLiteral("/dev/null"));
        // Port 0 lets the station take any free port; tcpPort() is read afterwards to name the
        // IP2COM transceiver.
        started = station.start({"--tcp", "127.0.0.1:0", "--scenario", scenario.fileName()});
        const QString port = QStringLiteral("IP2COM\\127.0.0.1:%1").arg(station.tcpPort());
        run([&] {
            network.reset(new NpNetwork(2, QStringLiteral("net"), 0, &connectionType));
            network->setSegment(segment);
            manager = static_cast<NpManager *>(network->ensureManager().data());
            for (quint8 a : segment)
                devices << network->newDevice(a, a, QStringLiteral("s%1").arg(a)).dynamicCast<TarvexNpDevice>();
            // The slot and resultCount() take the same mutex, since the count is read from the
            // benchmark's thread while the slot runs in the model context.
            QObject::connect(manager, &NpManager::reconfigurationFinished, model.context, [this](QString text) {
                QMutexLocker lock(&mutex);
                results << text;
            });
            manager->captureTransceiver(port, false);
            QSharedPointer<Connection> own = manager->connection(QStringLiteral("np_manager"));
            // Only the first device is cabled to the manager, linked in both directions.
            QSharedPointer<Connection> cable = devices.first()->connection(QStringLiteral("np_device"));
            cable->addConnection(own.data());
            own->addConnection(cable.data());
            for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(devices))
                d->ping();
        });
    }
    // Releases the transceiver by capturing an empty port and drops the devices and the network on
    // the model thread, before the member destructors stop that thread; the device builder is
    // released as well.
    ~Rig()
    {
        run([this] {
            manager->captureTransceiver(QString(), false);
            devices.clear();
            network.reset();
            TarvexNpDeviceBuilder::release();
        });
    }

    template <typename F> void run(F f) { model.run(f); }

    // Polls every 50 ms whether all devices are online, reading them on the model thread; true on
    // the first poll where they all are, false once ms have passed, so 30000 ms allows about 600
    // polls.
    bool waitOnline(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            bool all = true;
            run([&] {
                for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(devices))
                    all = all && d->isOnline();
            });
            if (all)
                return true;
            pause(50);
        }
        return false;
    }

    // Reconfigures the whole segment; the seconds it took, or -1 when it did not end in time.
    double reconfigure(int ms)
    {
        // The end is detected by a new reconfigurationFinished text, whatever it says, so the
        // count is taken before the request is sent.
        const int before = resultCount();
        QElapsedTimer t;
        t.start();
        // The slot is looked up by name at run time, so it must keep this name; the queued call
        // runs it from the manager's event queue.
        run([this] { QMetaObject::invokeMethod(manager, "onReconfigureDevice", Qt::QueuedConnection); });
        while (resultCount() == before) {
            if (t.elapsed() > ms)
                return -1;
            pause(5);
        }
        // Polling every 5 ms, the figure can run up to about 5 ms past the real end.
        return t.nsecsElapsed() / 1e9;
    }

    int resultCount()
    {
        QMutexLocker lock(&mutex);
        return results.size();
    }

    int blocks()
    {
        int n = 0;
        run([&] {
            for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(devices))
                n += d->npBlocks().size();
        });
        return n;
    }

    QTemporaryDir dir;
    NpStationProcess station;
    bool started = false;
    ModelThread model;
    // Declared before network, so it is destroyed after it; the network is given its address.
    ConnectionTypeProcessor connectionType;
    QSharedPointer<NpNetwork> network;
    NpManager *manager = nullptr;
    QList<QSharedPointer<TarvexNpDevice>> devices;
    QMutex mutex;
    QStringList results;
};

void report(benchmark::State &state, Rig &rig, double seconds, int stations)
{
    // Frames and rx_C1 exchanges are totals for the whole run, so they are divided by the station
    // count: 40 frames on 10 stations give frames_per_station 4.
    const QJsonObject stats = rig.station.stats();
    const int frames = stats.value(QStringLiteral("rx_frames")).toInt();
    const int sure = stats.value(QStringLiteral("rx_C1")).toInt();
    // Needed with UseManualTime: the reported time is the reconfiguration alone, without starting
    // the station or waiting for it to come online.
    state.SetIterationTime(seconds);
    state.counters["seconds"] = seconds;
    state.counters["s_per_station"] = seconds / stations;
    state.counters["frames_per_station"] = double(frames) / stations;
    state.counters["sure_per_station"] = double(sure) / stations;
    // Every frame waits 200 ms at the head of the send queue before it is written.
    state.counters["send_delay_share"] = frames * 0.2 / seconds;
    state.counters["blocks"] = rig.blocks();
}

void BM_DiscoverOneStation(benchmark::State &state)
{
    const Kind kind = Kind(state.range(0));
    for (auto _ : state) {
        // A fresh Rig each iteration gives a new station process and model; with Iterations(1)
        // there is one.
        Rig rig({kind});
        if (!rig.started || !rig.waitOnline(30000)) {
            state.SkipWithError("station not reached");
            break;
        }
        rig.station.command("reset");
        const double seconds = rig.reconfigure(120000);
        if (seconds < 0) {
            state.SkipWithError("discovery did not end");
            break;
        }
        report(state, rig, seconds, 1);
    }
}

void BM_ReconfigureSegment(benchmark::State &state)
{
    const int n = int(state.range(0));
    QList<Kind> kinds;
    for (int i = 0; i < n; ++i)
        kinds << (i % 2 ? Modern : Classic);
    for (auto _ : state) {
        Rig rig(kinds);
        if (!rig.started || !rig.waitOnline(120000)) {
            state.SkipWithError("stations not reached");
            break;
        }
        rig.station.command("reset");
        // Allows 1,800,000 ms, that is 30 minutes, for the whole segment.
        const double seconds = rig.reconfigure(1800000);
        if (seconds < 0) {
            state.SkipWithError("reconfiguration did not end");
            break;
        }
        report(state, rig, seconds, n);
    }
}

} // namespace

BENCHMARK(BM_DiscoverOneStation)
    ->ArgName("kind")
    ->Arg(Classic)
    ->Arg(Modern)
    ->Arg(ClassicSilentPort)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReconfigureSegment)
    ->ArgName("stations")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    NpConfigHolder *holder = NpConfigHolder::instance();
    NpDatFixture::pointAt(*holder);
    holder->init();
    // The transport is registered under the name IP2COM, the prefix of the port the Rig captures;
    // with no descriptions or no transport the program ends with 1 before any benchmark runs.
    if (holder->descriptionFiles().isEmpty() || !startNpTransport({{QStringLiteral("IP2COM"), new Ip2ComFactory}}))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    qel_core::transport_facade::TransportSystemFacade::releaseInstance();
    NpConfigHolder::release();
    return 0;
}
