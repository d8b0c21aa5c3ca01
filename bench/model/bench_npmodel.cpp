// Network model figures: building and wiring a full network (254 stations x 8 modules x 40
// parameters) in the model thread, reads per second from one simulated station on a
// pseudo-terminal, and the time from a station's value change to the alarm report at the map.
// Not a test: run it by hand (bench_npmodel) and read the counters.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include "discovery/iconnectiontypeprocessor.h"
#include "discovery/npmanager.h"
#include "link/ports/comportfactory.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "model/connection.h"
#include "model/map.h"
#include "model/npdevicewiring.h"
#include "model/npnetwork.h"
#include "model/nptparameter.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"
#include "tests/link/npstationprocess.h"
#include "tests/link/nptransportrig.h"
#include "tests/model/modelthread.h"

using namespace np::network;
using qel_core::network::AParameter;
using qel_core::network::ClientReasonType;
using qel_core::network::Connection;
using qel_core::network::Map;

namespace {

// Opens the port it is given: the benchmark's station lives on a pseudo-terminal, not on the
// board's serial device.
class PassThroughConnectionType : public IConnectionTypeProcessor
{
public:
    // The shown port name is returned unchanged; the other two arguments are ignored.
    QString displayText(const QString &portName, const QString &, bool) const override { return portName; }
    // The type string itself is taken as the port name, and the list is ignored, so the
    // "COM\\<pty>" name that LinkRig builds passes through as given.
    QString portName(const QString &type, const QStringList &) const override { return type; }
};

// Reads /proc/self/statm, whose second field is resident pages, and multiplies it by 4 to get KiB
// at 4 KiB per page: a field of 25000 gives 100000 KiB. It returns 0 when the file cannot be
// opened or has fewer than two fields.
long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLong() * 4 : 0;
}

// Builds a visible type-1 parameter named "p<id>" whose read record takes one byte at position 1
// of answers that carry the one-byte header given: id 3 with header 0x13 gives "p3" and the header
// byte 0x13.
QSharedPointer<NpTParameter> telemetry(int id, quint8 header)
{
    QSharedPointer<NpTParameter> p(new NpTParameter);
    p->setName(QStringLiteral("p%1").arg(id));
    p->setId(id);
    p->setType(1);
    p->setVisible(true);
    NpReadInfo read;
    read.header = QByteArray(1, char(header));
    read.position = 1;
    read.length = 1;
    p->setReadInfo(read);
    return p;
}

// Builds 254 devices with 8 blocks of 40 parameters each, 81,280 parameters in all. The time and
// the resident-memory growth are taken around the model-thread work only, and the growth is
// reported per parameter.
void BM_BuildAndWireNetwork(benchmark::State &state)
{
    const int devices = 254, blocks = 8, params = 40;
    for (auto _ : state) {
        ModelThread model;
        PassThroughConnectionType connectionType;
        QSharedPointer<NpNetwork> network;
        const long before = residentKiB();
        QElapsedTimer timer;
        timer.start();
        // Network, devices, blocks and wiring are all created inside the model thread, which owns
        // the model's objects.
        model.run([&] {
            network.reset(new NpNetwork(1, QStringLiteral("net"), 0, &connectionType));
            network->ensureManager();
            for (int d = 1; d <= devices; ++d) {
                auto device = network->newDevice(d, d, QString()).dynamicCast<TarvexNpDevice>();
                for (int b = 0; b < blocks; ++b) {
                    QList<QSharedPointer<AParameter>> list;
                    for (int i = 0; i < params; ++i)
                        list << telemetry(i, quint8(0x10 + i));
                    TarvexNpIdentifier id;
                    // Block identifiers run from 3 to 10 for the 8 blocks.
                    id.id = 3 + b;
                    id.version = 1;
                    NpDeviceWiring::addBlock(device.data(), id, list);
                    NpControlSettings control;
                    control.autoupdate = true;
                    control.valueControl = true;
                    control.minControl = QStringLiteral("10");
                    control.maxControl = QStringLiteral("20");
                    for (const QSharedPointer<AParameter> &p : list)
                        NpDeviceWiring::applyControlSettings(
                            static_cast<qel_core::network::TParameter *>(p.data()), control);
                }
            }
        });
        // The manual time is the build alone; it excludes the statm reads and the teardown.
        const double seconds = timer.elapsed() / 1000.0;
        const long after = residentKiB();
        const double count = double(devices) * blocks * params;
        state.SetIterationTime(seconds);
        state.counters["parameters"] = count;
        state.counters["build_s"] = seconds;
        // The growth in KiB becomes bytes and is shared over all parameters: a growth of 16000 KiB
        // gives 16000 * 1024 / 81280, about 201.6 bytes.
        state.counters["rss_bytes_per_parameter"] = (after - before) * 1024.0 / count;
        // The network is released in the model thread, before that thread's owner leaves scope at
        // the end of the iteration.
        model.run([&] { network.reset(); });
    }
}

// One station on a pty behind the whole link: reads per second and alarm latency.
class LinkRig
{
public:
    // Writes the scenario into the temporary folder and starts the station on a pty with no delay.
    // The port name is "COM\\" followed by the pty path that the station reports as ready. It then
    // builds the map, the network on segment 5, its manager and the device at address 5 in the
    // model thread. It returns false if the file, the station or the transport fails.
    bool start(const QByteArray &scenarioJson)
    {
        QFile scenario(dir.path() + QStringLiteral("/scenario.json"));
        if (!scenario.open(QIODevice::WriteOnly))
            return false;
        scenario.write(scenarioJson);
        scenario.close();
        if (!station.start({"--pty", "--scenario", scenario.fileName(), "--delay", "0"}))
            return false;
        port = QStringLiteral("COM\\") + station.ready().value(QStringLiteral("pty")).toString();
        // The static makes the transport start once per process, so later rigs reuse it; if that
        // first start failed, every later start fails as well.
        static const bool started = startNpTransport({{QStringLiteral("COM"), new ComPortFactory}});
        if (!started)
            return false;
        model.run([this] {
            map = new Map(1, QStringLiteral("map"), QString());
            QObject::connect(
                map, &Map::makeClientReport, map, [this](ClientReasonType reason, QList<QVariant>) {
                    if (reason == qel_core::network::AvaryOnParameterReason
                        || reason == qel_core::network::AvaryOffParameterReason)
                        alarms.fetch_add(1);
                });
            network.reset(new NpNetwork(1, QStringLiteral("net"), 0, &connectionType));
            map->setNetwork(network);
            network->setSegment(QList<quint8>() << 5);
            manager = static_cast<NpManager *>(network->ensureManager().data());
            device = network->newDevice(1, 5, QStringLiteral("station")).dynamicCast<TarvexNpDevice>();
            // The manager's and the device's connections are then linked in both directions, so
            // the device is reached through the manager's transceiver on the pty.
            manager->captureTransceiver(port, false);
            QSharedPointer<Connection> own = manager->connection(QStringLiteral("np_manager"));
            QSharedPointer<Connection> cable = device->connection(QStringLiteral("np_device"));
            cable->addConnection(own.data());
            own->addConnection(cable.data());
        });
        return true;
    }
    // The model objects are dropped in the model thread first, and only then is the station
    // process stopped.
    ~LinkRig()
    {
        model.run([this] {
            network.reset();
            device.reset();
            params.clear();
            delete map;
        });
        station.stop();
    }
    bool online()
    {
        bool on = false;
        model.run([&] { on = device->isOnline(); });
        return on;
    }
    // Polls every 20 ms until the device is online or the time runs out, and checks once more at
    // the end, so the result is the state at return and not the loop's.
    bool waitOnline(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!online() && t.elapsed() < ms)
            QThread::msleep(20);
        return online();
    }

    QTemporaryDir dir;
    NpStationProcess station;
    ModelThread model;
    PassThroughConnectionType connectionType;
    QString port;
    Map *map = nullptr;
    QSharedPointer<NpNetwork> network;
    QSharedPointer<TarvexNpDevice> device;
    NpManager *manager = nullptr;
    QList<QSharedPointer<NpTParameter>> params;
    std::atomic<int> alarms {0};
    std::atomic<int> reads {0};
};

// Serves block 3 of station 5 with 20 values and wires matching parameters to it. For 10 s it
// keeps requesting updates and counts the answers reported as successful.
void BM_ReadsPerSecondOverPty(benchmark::State &state)
{
    for (auto _ : state) {
        QByteArray table = "{";
        for (int i = 0; i < 20; ++i)
            table += QByteArray(i ? "," : "") + "\"" + QByteArray::number(0x10 + i, 16) + "\": \"0F\"";
        table += "}";
        LinkRig rig;
        if (!rig.start(R"({"stations": [{"address": 5, "attached": true, "table": {"3": )" + table + "}}]}")
            || !rig.waitOnline(20000)) {
            state.SkipWithError("station not reached");
            return;
        }
        rig.model.run([&] {
            QList<QSharedPointer<AParameter>> list;
            for (int i = 0; i < 20; ++i) {
                auto p = telemetry(i, quint8(0x10 + i));
                // Only answers with ok set add to the count.
                QObject::connect(p.data(), &AParameter::responsed, p.data(), [&rig](bool ok) {
                    if (ok)
                        rig.reads.fetch_add(1);
                });
                rig.params << p;
                list << p;
            }
            TarvexNpIdentifier id;
            id.id = 3;
            id.version = 1;
            NpDeviceWiring::addBlock(rig.device.data(), id, list);
        });
        QElapsedTimer timer;
        timer.start();
        // The counter is reset after the wiring, so only the 10 s window counts.
        rig.reads = 0;
        while (timer.elapsed() < 10000) {
            // onUpdateNext is called on every parameter only when the device's polling queue is
            // empty, once per 20 ms turn.
            rig.model.run([&] {
                if (rig.device->pollingQueue().isEmpty())
                    for (const auto &p : rig.params)
                        p->onUpdateNext(10);
            });
            QThread::msleep(20);
        }
        const double seconds = timer.elapsed() / 1000.0;
        state.SetIterationTime(seconds);
        // For example, 3000 answers in 10.0 s give 300 reads per second.
        state.counters["reads_per_s"] = rig.reads.load() / seconds;
    }
}

// Puts one parameter, with header 0x10 in block 3, under value control with bounds 10 and 20. The
// station then changes its value four times, and each change is timed until the map's alarm
// counter moves.
void BM_ValueChangeToAlarmAtMap(benchmark::State &state)
{
    for (auto _ : state) {
        LinkRig rig;
        if (!rig.start(R"({"stations": [{"address": 5, "attached": true, "table": {"3": {"10": "0F"}}}]})")
            || !rig.waitOnline(20000)) {
            state.SkipWithError("station not reached");
            return;
        }
        rig.model.run([&] {
            auto p = telemetry(0, 0x10);
            rig.params << p;
            TarvexNpIdentifier id;
            id.id = 3;
            id.version = 1;
            NpDeviceWiring::addBlock(rig.device.data(), id, {p});
            NpControlSettings control;
            control.autoupdate = true;
            control.valueControl = true;
            control.minControl = QStringLiteral("10");
            control.maxControl = QStringLiteral("20");
            NpDeviceWiring::applyControlSettings(p.data(), control);
            // The device's timer update and the manager's network control are switched on, so the
            // parameter is polled and its control reports reach the map.
            rig.device->onTimerUpdate(true);
            rig.manager->onControlNetwork(true);
        });
        // A fixed 12 s pause comes before the first change.
        QThread::msleep(12000);
        // The two values alternate, so every command differs from the value before it.
        const QByteArray values[] = {"19", "0F", "19", "0F"};
        qint64 total = 0, worst = 0;
        int samples = 0;
        for (const QByteArray &v : values) {
            const int before = rig.alarms.load();
            QElapsedTimer t;
            t.start();
            rig.station.command("set 5 3 10 " + v);
            // Each change waits up to 40 s. A change that raises no alarm is skipped and counts
            // toward neither total nor worst.
            while (rig.alarms.load() == before && t.elapsed() < 40000)
                QThread::msleep(5);
            if (rig.alarms.load() == before)
                continue;
            total += t.elapsed();
            worst = qMax(worst, t.elapsed());
            ++samples;
        }
        rig.model.run([&] { rig.manager->onControlNetwork(false); });
        // The iteration time is the sum of the measured latencies. The mean is that sum over the
        // samples, for example 800 ms over 4 gives 200 ms, and it is -1 when no change was seen.
        state.SetIterationTime(total / 1000.0);
        state.counters["samples"] = samples;
        state.counters["mean_latency_ms"] = samples ? double(total) / samples : -1;
        state.counters["worst_latency_ms"] = double(worst);
    }
}

} // namespace

// Each benchmark runs once and reports only the time it sets itself, in milliseconds.
BENCHMARK(BM_BuildAndWireNetwork)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadsPerSecondOverPty)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueChangeToAlarmAtMap)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Registered by name so that ClientReasonType can be carried through queued signal
    // connections.
    qRegisterMetaType<ClientReasonType>("qel_core::network::ClientReasonType");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The transport facade's instance is released after all benchmarks have run.
    qel_core::transport_facade::TransportSystemFacade::releaseInstance();
    return 0;
}
