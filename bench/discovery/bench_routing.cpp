// Routing-table download figures: N simulated stations in a line on one IP2COM port (every frame
// with the manager's 200 ms send delay and the link's acknowledged transfer), and the router's
// own cost for 254 stations against a transport that answers at once. Reported: total time and
// frames per second. Not a test: run it by hand (bench_routing) and read the counters.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <atomic>

#include "discovery/connectiontypeprocessor.h"
#include "discovery/extnprouter.h"
#include "discovery/npmanager.h"
#include "link/ports/ip2comfactory.h"
#include "link/transport_facade/exchangemessage.h"
#include "link/transport_facade/transport.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"
#include "tests/discovery/cabling.h"
#include "tests/link/npstationprocess.h"
#include "tests/link/nptransportrig.h"
#include "tests/model/modelthread.h"

using namespace np::network;
using qel_core::transport_facade::ExchangeMessage;
using qel_core::transport_facade::TransportMessageId;
using qel_core::transport_facade::TransportMessageSharedPointer;
using qel_core::transport_facade::TransportSystemFacade;

namespace {

// Answers every routing frame at once with its echo.
class EchoTransport : public qel_core::transport_facade::Transport
{
public:
    QString transportType() const override { return QStringLiteral("NP"); }
    void dropMonitoringFilters() override { }
    void addMonitoringFilters(const QStringList &, const QString &) override { }
    void removeMonitoringFilters(const QStringList &, const QString &) override { }
    void processMessageTemplate(TransportMessageSharedPointer message, TransportMessageId id) override
    {
        auto exchange = message.dynamicCast<ExchangeMessage>();
        const NpControlInfo control = exchange->parameters().value<NpControlInfo>();
        const NpPacket request = exchange->data().value<NpPacket>();
        if (control.command != NpCommandSend || request.destinationNetworkAddress() == 255)
            return;
        NpPacket answer;
        answer.setSourceNetworkAddress(quint8(request.destinationNetworkAddress()));
        answer.setDestinationNetworkAddress(quint8(request.sourceNetworkAddress()));
        answer.setSourcePortAddress(uint(request.destinationPortAddress()));
        answer.setPayload(request.payload());
        QSharedPointer<ExchangeMessage> m(new ExchangeMessage);
        m->setTransportType(QStringLiteral("NP"));
        NpControlInfo result;
        result.command = NpResultAnswer;
        m->setParameters(QVariant::fromValue(result));
        m->setData(QVariant::fromValue(answer));
        emit sendResponse(m, id);
    }
};

// A line of stations 1..n: station 1 on the manager's port, station i's "np_b" to i+1's "np_a".
void buildLine(NpNetwork *network, int n, QList<QSharedPointer<TarvexNpDevice>> &devices)
{
    NpManager *manager = network->npManager().data();
    for (int i = 1; i <= n; ++i)
        devices << network->newDevice(i, i, QString::number(i)).dynamicCast<TarvexNpDevice>();
    cableToManager(manager, devices.first().data());
    for (int i = 0; i + 1 < n; ++i)
        cableStations(devices.at(i).data(), QStringLiteral("np_b"), devices.at(i + 1).data(), QStringLiteral("np_a"));
    manager->updateConnectedDevices();
}

// Runs one download; false when it failed or did not end within the bound.
bool download(NpNetwork *network, int boundMs, double &seconds)
{
    std::atomic<int> result {-1};
    auto *router = new ExtNpRouter(network);
    QPointer<ExtNpRouter> alive(router);
    QObject::connect(router, &ExtNpRouter::routingFinished, router, [&result](bool ok) { result = ok ? 1 : 0; },
        Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(router, "onBegin", Qt::QueuedConnection);
    while (result.load() < 0 && timer.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    seconds = timer.nsecsElapsed() / 1e9;
    while (alive && timer.elapsed() < boundMs + 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result.load() == 1;
}

void report(benchmark::State &state, int stations, double seconds)
{
    state.SetIterationTime(seconds);
    state.counters["stations"] = stations;
    state.counters["frames"] = stations * 12;
    state.counters["total_s"] = seconds;
    state.counters["frames_per_s"] = stations * 12 / seconds;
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
        ModelThread model;
        ConnectionTypeProcessor connectionType;
        QSharedPointer<NpNetwork> network;
        QList<QSharedPointer<TarvexNpDevice>> devices;
        model.run([&] {
            network.reset(new NpNetwork(1, QStringLiteral("NpNetwork"), 0, &connectionType));
            auto *manager = static_cast<NpManager *>(network->ensureManager().data());
            manager->setTimeout(1);
            manager->captureTransceiver(port, false);
            buildLine(network.data(), n, devices);
        });
        double seconds = 0;
        const bool ok = download(network.data(), 60000 + n * 12 * 2000, seconds);
        model.run([&] {
            devices.clear();
            network.reset();
        });
        if (!ok) {
            state.SkipWithError("download failed");
            return;
        }
        report(state, n, seconds);
    }
}

void BM_RoutingRouterOwnCost(benchmark::State &state)
{
    const int n = 254;
    TransportSystemFacade facade;
    facade.start();
    facade.registerTransport(new EchoTransport);
    for (auto _ : state) {
        ModelThread model;
        QSharedPointer<NpNetwork> network;
        QList<QSharedPointer<TarvexNpDevice>> devices;
        model.run([&] {
            network.reset(new NpNetwork(1, QStringLiteral("NpNetwork"), 0, nullptr));
            static_cast<NpManager *>(network->ensureManager().data())->setFacade(&facade);
            buildLine(network.data(), n, devices);
        });
        double seconds = 0;
        const bool ok = download(network.data(), 600000, seconds);
        model.run([&] {
            devices.clear();
            network.reset();
        });
        if (!ok) {
            state.SkipWithError("download failed");
            return;
        }
        report(state, n, seconds);
    }
    facade.stop();
}
} // namespace

BENCHMARK(BM_RoutingOverSimulatedStations)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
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
