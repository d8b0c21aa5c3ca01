// The NP link under load, end to end: a sender in its own thread -> transport facade -> NP
// transport -> transceiver -> COM unit on a pseudo-terminal -> the simulated NP station
// (tests/tools/np_station.py) -> back to the sender. Not a test: it prints figures.
//
//   bench_nptransceiver [--benchmark_filter=...]
//
// Round trip of one request (delay 0 and 200 ms), answered requests per second with 1, 8 and 32
// stations on one port (delay 0, and the 200 ms every NP request of the manager carries), and the
// CPU time an idle open port costs per second (its read poll).
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include "link/np/nptransport.h"
#include "link/ports/comportfactory.h"
#include "link/ports/serialportenumerator.h"
#include "link/transport_facade/exchangemessage.h"
#include "link/transport_facade/requestsender.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "tests/link/npstationprocess.h"

using namespace qel_core::transport_facade;

namespace {

constexpr int stationCount = 32;
constexpr int answerWaitMs = 15000;

class BenchSender : public RequestSender
{
    Q_OBJECT
public:
    BenchSender()
    {
        connect(
            this, &RequestSender::receiveResponseSignal, this, &BenchSender::onAnswer, Qt::QueuedConnection);
    }

    QSemaphore answers;
    QMutex mutex;
    QList<int> stationsAnswered; // destinations of the answers, in order
    int failures = 0;

public slots:
    void onAnswer(TransportMessageSharedPointer message, TransportMessageId)
    {
        auto exchange = message.staticCast<ExchangeMessage>();
        const NpControlInfo ci = exchange->parameters().value<NpControlInfo>();
        {
            QMutexLocker locker(&mutex);
            if (ci.command != 0)
                ++failures;
            stationsAnswered.append(ci.deviceInfo.networkAddress());
        }
        answers.release();
    }
};

struct Link
{
    NpStationProcess station;
    QString port;
    TransportSystemFacade *facade = nullptr;
    NpTransport *transport = nullptr;
    SerialPortEnumerator *registry = nullptr;
    ComPortFactory *factory = nullptr;
    QThread senderThread;
    BenchSender *sender = nullptr;
    bool ready = false;
};

Link *g_link = nullptr;

TransportMessageSharedPointer makeRequest(int command, quint8 destination, char payload, int delay)
{
    NpControlInfo ci;
    ci.command = command;
    ci.portName = g_link->port;
    ci.timeout = 3000;
    ci.delay = delay;
    ci.deviceInfo.setNetworkAddress(destination);
    NpPacket packet;
    packet.setDestinationNetworkAddress(destination);
    packet.setDestinationPortAddress(3);
    packet.setPayload(QByteArray(1, payload));
    auto *message = new ExchangeMessage;
    message->setTransportType(QStringLiteral("NP"));
    message->setParameters(QVariant::fromValue(ci));
    message->setData(QVariant::fromValue(packet));
    return TransportMessageSharedPointer(message);
}

void submit(int command, quint8 destination, char payload, int delay)
{
    g_link->facade->submitRequest(makeRequest(command, destination, payload, delay), g_link->sender);
}

bool setUpLink()
{
    g_link = new Link;
    QStringList args {QStringLiteral("--pty")};
    for (int s = 1; s <= stationCount; ++s)
        args << QStringLiteral("--station") << QString::number(s);
    g_link->station.setLifetime(900);
    g_link->station.setLogPath(QStringLiteral("/dev/null"));
    if (!g_link->station.start(args)) {
        fprintf(stderr, "station: no READY line\n");
        return false;
    }
    g_link->port = QStringLiteral("COM\\") + g_link->station.ptyPath();

    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<NpControlInfo>("NpControlInfo");
    g_link->registry = new SerialPortEnumerator;
    g_link->factory = new ComPortFactory;
    g_link->registry->addFactory(QStringLiteral("COM"), g_link->factory);
    g_link->transport = new NpTransport(0);
    g_link->transport->startTransport();
    g_link->transport->setPortEnumerator(g_link->registry);
    g_link->facade = new TransportSystemFacade;
    g_link->facade->start();
    g_link->facade->registerTransport(g_link->transport);
    g_link->senderThread.start();
    g_link->sender = new BenchSender;
    g_link->sender->moveToThread(&g_link->senderThread);
    submit(101, 0, 0, 0);
    // The open is answered 104; it is not counted as a failure of the exchanges below.
    if (!g_link->sender->answers.tryAcquire(1, answerWaitMs)
        || !g_link->transport->tranceiver(g_link->port)) {
        fprintf(stderr, "the port %s did not open\n", qPrintable(g_link->port));
        return false;
    }
    QMutexLocker locker(&g_link->sender->mutex);
    g_link->sender->failures = 0;
    g_link->sender->stationsAnswered.clear();
    return true;
}

void roundTrip(benchmark::State &state)
{
    const int delay = int(state.range(0));
    char payload = 0x10;
    for (auto _ : state) {
        submit(0, 1, payload, delay);
        payload = char(0x10 + (payload + 1) % 32);
        if (!g_link->sender->answers.tryAcquire(1, answerWaitMs)) {
            state.SkipWithError("no answer");
            return;
        }
    }
    state.counters["failures"] = g_link->sender->failures;
}

void answeredPerSecond(benchmark::State &state)
{
    const int stations = int(state.range(0));
    const int delay = int(state.range(1));
    constexpr int perStation = 2; // keeps each station's queue busy between answers
    {
        QMutexLocker locker(&g_link->sender->mutex);
        g_link->sender->stationsAnswered.clear();
        g_link->sender->failures = 0;
    }
    int consumed = 0;
    char payload = 0x10;
    for (int s = 1; s <= stations; ++s)
        for (int k = 0; k < perStation; ++k)
            submit(0, quint8(s), payload++, delay);
    for (auto _ : state) {
        if (!g_link->sender->answers.tryAcquire(1, answerWaitMs)) {
            state.SkipWithError("no answer");
            return;
        }
        int station = 1;
        {
            QMutexLocker locker(&g_link->sender->mutex);
            station = g_link->sender->stationsAnswered.value(consumed++, 1);
        }
        payload = char(0x10 + (payload + 1) % 64);
        submit(0, quint8(station), payload, delay);
    }
    // Drain the requests still in flight so the next run starts clean.
    for (int i = 0; i < stations * perStation; ++i)
        g_link->sender->answers.tryAcquire(1, answerWaitMs);
    state.SetItemsProcessed(state.iterations());
    state.counters["failures"] = g_link->sender->failures;
}

double threadCpuMs(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void idlePortCpu(benchmark::State &state)
{
    // The clock of the port's thread, taken inside that thread.
    const QPointer<NpTranceiver> t = g_link->transport->tranceiver(g_link->port);
    if (!t) {
        state.SkipWithError("port not open");
        return;
    }
    clockid_t portClock {};
    QMetaObject::invokeMethod(
        t.data(), [&] { pthread_getcpuclockid(pthread_self(), &portClock); }, Qt::BlockingQueuedConnection);
    double portMs = 0;
    double processMs = 0;
    double wallMs = 0;
    for (auto _ : state) {
        const double port0 = threadCpuMs(portClock);
        const double proc0 = threadCpuMs(CLOCK_PROCESS_CPUTIME_ID);
        QThread::msleep(1000);
        portMs += threadCpuMs(portClock) - port0;
        processMs += threadCpuMs(CLOCK_PROCESS_CPUTIME_ID) - proc0;
        wallMs += 1000;
    }
    state.counters["port_thread_cpu_ms_per_s"] = portMs * 1000 / wallMs;
    state.counters["process_cpu_ms_per_s"] = processMs * 1000 / wallMs;
}

} // namespace

BENCHMARK(roundTrip)->Arg(0)->Arg(200)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(answeredPerSecond)
    ->ArgNames({"stations", "delay"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({32, 0})
    ->Iterations(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(answeredPerSecond)
    ->ArgNames({"stations", "delay"})
    ->Args({1, 200})
    ->Args({8, 200})
    ->Args({32, 200})
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(idlePortCpu)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!setUpLink()) {
        fprintf(stderr, "the simulated station or the port could not be set up\n");
        return 1;
    }
    // The benchmarks run in a thread of their own; the main thread runs the event loop that the
    // transport's check timer and the station process need.
    QThread *runner = QThread::create([] {
        benchmark::RunSpecifiedBenchmarks();
        QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
    });
    runner->start();
    const int rc = app.exec();
    runner->wait();
    delete runner;
    g_link->station.stop();
    return rc;
}

#include "bench_nptransceiver.moc"
