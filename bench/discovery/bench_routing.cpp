// Routing-table download figures: N simulated stations in a line on one IP2COM port (every frame
// with the manager's 200 ms send delay and the link's acknowledged transfer), and the router's
// own cost for 254 stations against a transport that answers at once. Reported: total time and
// frames per second, and for the router's own cost the log records of the download (all, and
// those of its direction checks). Not a test: run it by hand (bench_routing) and read the counters.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

#include "discovery/connectiontypeprocessor.h"
#include "discovery/extnprouter.h"
#include "discovery/npmanager.h"
#include "foundation/logsystem.h"
#include "link/ports/ip2comfactory.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"
#include "tests/discovery/cabling.h"
#include "tests/discovery/scriptedtransport.h"
#include "tests/link/npstationprocess.h"
#include "tests/link/nptransportrig.h"
#include "tests/model/modelthread.h"

using namespace np::network;
using qel_core::transport_facade::TransportSystemFacade;

namespace {

// A line of stations 1..n: station 1 on the manager's port, station i's "np_b" to i+1's "np_a".
void buildLine(NpNetwork *network, int n, QList<QSharedPointer<TarvexNpDevice>> &devices)
{
    NpManager *manager = network->npManager().data();
    for (int i = 1; i <= n; ++i)
        devices << network->newDevice(i, i, QString::number(i)).dynamicCast<TarvexNpDevice>();
    cableToManager(manager, devices.first().data());
    for (int i = 0; i + 1 < n; ++i)
        cableStations(
            devices.at(i).data(), QStringLiteral("np_b"), devices.at(i + 1).data(), QStringLiteral("np_a"));
    manager->updateConnectedDevices();
}

struct Download
{
    bool ok = false;
    double seconds = 0; // to the result
    double firstFrameSeconds = 0; // to the first frame: the queue and the tables built
};

// Runs one download within the bound and waits until the router and its thread are gone.
Download download(NpNetwork *network, int boundMs)
{
    QSharedPointer<std::atomic<int>> result(new std::atomic<int>(-1));
    QSharedPointer<std::atomic<qint64>> firstFrame(new std::atomic<qint64>(-1));
    QSharedPointer<QElapsedTimer> timer(new QElapsedTimer);
    auto *router = new ExtNpRouter(network);
    QPointer<ExtNpRouter> alive(router);
    QPointer<QThread> thread(router->thread());
    QEventLoop loop;
    QObject::connect(
        router, &ExtNpRouter::sendPacket, router,
        [timer, firstFrame](NpPacket, bool) {
            qint64 none = -1;
            firstFrame->compare_exchange_strong(none, timer->nsecsElapsed());
        },
        Qt::DirectConnection);
    QObject::connect(
        router, &ExtNpRouter::routingFinished, router, [result](bool ok) { *result = ok ? 1 : 0; },
        Qt::DirectConnection);
    QObject::connect(router, &ExtNpRouter::routingFinished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    timer->start();
    QMetaObject::invokeMethod(router, "onBegin", Qt::QueuedConnection);
    loop.exec();
    Download d;
    d.seconds = timer->nsecsElapsed() / 1e9;
    d.firstFrameSeconds = firstFrame->load() / 1e9;
    d.ok = result->load() == 1;
    QElapsedTimer tail;
    tail.start();
    while ((alive || thread) && tail.elapsed() < 10000) {
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
    return d;
}

void report(benchmark::State &state, int stations, const Download &d)
{
    state.SetIterationTime(d.seconds);
    state.counters["stations"] = stations;
    state.counters["frames"] = stations * 12;
    state.counters["total_s"] = d.seconds;
    state.counters["frames_per_s"] = stations * 12 / d.seconds;
    state.counters["first_frame_s"] = d.firstFrameSeconds;
}

// One download into a line of n stations in the model's thread; setUp prepares the manager.
void routeLine(benchmark::State &state, int n, IConnectionTypeProcessor *connectionType, int boundMs,
    const std::function<void(NpManager *)> &setUp)
{
    ModelThread model;
    QSharedPointer<NpNetwork> network;
    QList<QSharedPointer<TarvexNpDevice>> devices;
    model.run([&] {
        network.reset(new NpNetwork(1, QStringLiteral("NpNetwork"), 0, connectionType));
        setUp(static_cast<NpManager *>(network->ensureManager().data()));
        buildLine(network.data(), n, devices);
    });
    const Download d = download(network.data(), boundMs);
    model.run([&] {
        devices.clear();
        network.reset();
    });
    if (d.ok)
        report(state, n, d);
    else
        state.SkipWithError("download failed");
}

void BM_RoutingOverSimulatedStations(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        QFile scenario(dir.path() + QStringLiteral("/scenario.json"));
        scenario.open(QIODevice::WriteOnly);
        QByteArray stations;
        for (int i = 1; i <= n; ++i)
            stations += QByteArray(i > 1 ? "," : "") + "{\"address\": " + QByteArray::number(i)
                + (i == 1 ? ", \"attached\": true}" : "}");
        scenario.write("{\"stations\": [" + stations + "]}");
        scenario.close();
        NpStationProcess station;
        station.setLifetime(1800);
        station.setLogPath(QStringLiteral("/dev/null"));
        if (!station.start({"--tcp", "127.0.0.1:0", "--scenario", scenario.fileName()})) {
            state.SkipWithError("station not started");
            return;
        }
        const QString port = QStringLiteral("IP2COM\\127.0.0.1:%1").arg(station.tcpPort());
        ConnectionTypeProcessor connectionType;
        routeLine(state, n, &connectionType, 60000 + n * 12 * 2000, [&port](NpManager *manager) {
            manager->setTimeout(1);
            manager->captureTransceiver(port, false);
        });
    }
}

void BM_RoutingRouterOwnCost(benchmark::State &state)
{
    TransportSystemFacade facade;
    facade.start();
    auto *transport = new ScriptedTransport;
    facade.registerTransport(transport);
    std::atomic<long> records {0};
    std::atomic<long> directionRecords {0};
    LogSystem *log = LogSystem::instance();
    const QMetaObject::Connection counting = QObject::connect(
        log, &LogSystem::acceptedMessage, log,
        [&records, &directionRecords](const Message &m) {
            ++records;
            if (m.who() == QLatin1String("ExtNpRouter::checkDirection"))
                ++directionRecords;
        },
        Qt::DirectConnection);
    for (auto _ : state) {
        transport->reset(ScriptedTransport::Echo);
        routeLine(
            state, 254, nullptr, 600000, [&facade](NpManager *manager) { manager->setFacade(&facade); });
    }
    QObject::disconnect(counting);
    state.counters["log_records"] = double(records);
    state.counters["direction_check_records"] = double(directionRecords);
    facade.stop();
}
} // namespace

BENCHMARK(BM_RoutingOverSimulatedStations)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoutingRouterOwnCost)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<NpPacket>("NpPacket");
    startNpTransport({{QStringLiteral("IP2COM"), new Ip2ComFactory}});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    TransportSystemFacade::releaseInstance();
    return 0;
}
