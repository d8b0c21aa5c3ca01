// The NP link under load, end to end: a sender in its own thread -> transport facade -> NP
// transport -> transceiver -> port unit -> the simulated NP station (tests/tools/np_station.py)
// -> back to the sender. The station serves three links at once: a pseudo-terminal (COM), a TCP
// port (IP2COM) and a UDP port (ETHERNET) on loopback; the transport's IP2COM server listens on
// a free port meanwhile. Not a test: it prints figures.
//
//   bench_nptransceiver [--benchmark_filter=...]
//
// Per link kind (0 COM, 1 IP2COM, 2 ETHERNET): the round trip of one request (delay 0 and 200 ms;
// median and 90th percentile as counters) and of a plain echo of the same 9 bytes over the same
// kind of link (bench/link/echo_peer.py, the line's own floor) and of the same request written
// to the station by a plain client (the line and the station without our code); answered requests per second with
// 1, 8 and 32 stations on one port (delay 0, and on COM the 200 ms every NP request of the manager
// carries); and, last, what each idle open port's thread and the IP2COM server's thread cost:
// CPU ms and context switches (wake-ups) per second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QThread>

#include "link/np/nptransport.h"
#include "link/ports/comportfactory.h"
#include "link/ports/ethernetfactory.h"
#include "link/ports/ip2comfactory.h"
#include "link/ports/serialportenumerator.h"
#include "link/transport_facade/exchangemessage.h"
#include "link/transport_facade/requestsender.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "tests/link/npstationprocess.h"
#include "tests/link/udpports.h"

using namespace qel_core::transport_facade;

namespace {

constexpr int stationCount = 32;
constexpr int answerWaitMs = 15000;
constexpr int kindCount = 3;
const char *const kindNames[kindCount] = {"COM", "IP2COM", "ETHERNET"};
const QString stationHost = QStringLiteral("127.0.0.1");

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
    QString ports[kindCount];
    TransportSystemFacade *facade = nullptr;
    NpTransport *transport = nullptr;
    SerialPortEnumerator *registry = nullptr;
    QThread senderThread;
    BenchSender *sender = nullptr;
    // The echo peer and its ready line.
    QProcess echo;
    QJsonObject echoReady;
};

Link *g_link = nullptr;

TransportMessageSharedPointer makeRequest(int kind, int command, quint8 destination, char payload, int delay)
{
    NpControlInfo ci;
    ci.command = command;
    ci.portName = g_link->ports[kind];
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

void submit(int kind, int command, quint8 destination, char payload, int delay)
{
    g_link->facade->submitRequest(makeRequest(kind, command, destination, payload, delay), g_link->sender);
}

quint16 readyPort(const QJsonObject &ready, const QString &key)
{
    // The station gives "HOST:PORT" for its UDP link and a number for TCP; the echo peer numbers.
    const QJsonValue value = ready.value(key);
    return quint16(value.isString() ? value.toString().section(QLatin1Char(':'), 1).toUInt() : value.toInt());
}

bool startEcho()
{
    g_link->echo.setStandardErrorFile(QProcess::nullDevice());
    g_link->echo.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(KAVRIX_BENCH_DIR "/echo_peer.py"), QStringLiteral("--host"), stationHost});
    if (!g_link->echo.waitForStarted(15000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!g_link->echo.canReadLine() && waited.elapsed() < 15000)
        g_link->echo.waitForReadyRead(100);
    const QByteArray line = g_link->echo.readLine().trimmed();
    if (!line.startsWith("READY "))
        return false;
    g_link->echoReady = QJsonDocument::fromJson(line.mid(6)).object();
    return true;
}

bool setUpLink()
{
    g_link = new Link;
    QStringList args {QStringLiteral("--pty"), QStringLiteral("--tcp"), stationHost + QStringLiteral(":0"),
        QStringLiteral("--udp"), stationHost + QStringLiteral(":0")};
    for (int s = 1; s <= stationCount; ++s)
        args << QStringLiteral("--station") << QString::number(s);
    g_link->station.setLifetime(1800);
    // The station's frame log, for a look at the timing on the line: KAVRIX_BENCH_STATION_LOG=FILE.
    const QString log = qEnvironmentVariable("KAVRIX_BENCH_STATION_LOG");
    g_link->station.setLogPath(log.isEmpty() ? QStringLiteral("/dev/null") : log);
    if (!g_link->station.start(args)) {
        fprintf(stderr, "station: no READY line\n");
        return false;
    }
    if (!startEcho()) {
        fprintf(stderr, "echo peer: no READY line\n");
        return false;
    }
    g_link->ports[0] = QStringLiteral("COM\\") + g_link->station.ptyPath();
    g_link->ports[1] = QStringLiteral("IP2COM\\%1:%2").arg(stationHost).arg(g_link->station.tcpPort());
    g_link->ports[2] = QStringLiteral("ETHERNET\\") + stationHost;

    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<NpControlInfo>("NpControlInfo");
    g_link->registry = new SerialPortEnumerator;
    g_link->registry->addFactory(QStringLiteral("COM"), new ComPortFactory);
    g_link->registry->addFactory(QStringLiteral("IP2COM"), new Ip2ComFactory);
    auto *ethernet = new EthernetFactory;
    ethernet->setLocalPortRange(freeUdpPortBlock(4), 4);
    ethernet->setPeerPort(readyPort(g_link->station.ready(), QStringLiteral("udp")));
    g_link->registry->addFactory(QStringLiteral("ETHERNET"), ethernet);
    g_link->transport = new NpTransport(1);
    g_link->transport->setIp2ComServerPort(0);
    g_link->transport->startTransport();
    g_link->transport->setPortEnumerator(g_link->registry);
    g_link->facade = new TransportSystemFacade;
    g_link->facade->start();
    g_link->facade->registerTransport(g_link->transport);
    g_link->senderThread.start();
    g_link->sender = new BenchSender;
    g_link->sender->moveToThread(&g_link->senderThread);
    for (int kind = 0; kind < kindCount; ++kind) {
        submit(kind, 101, 0, 0, 0);
        // The open is answered 104; it is not counted as a failure of the exchanges below.
        if (!g_link->sender->answers.tryAcquire(1, answerWaitMs)
            || !g_link->transport->tranceiver(g_link->ports[kind])) {
            fprintf(stderr, "the port %s did not open\n", qPrintable(g_link->ports[kind]));
            return false;
        }
    }
    QMutexLocker locker(&g_link->sender->mutex);
    g_link->sender->failures = 0;
    g_link->sender->stationsAnswered.clear();
    return true;
}

// Median and 90th percentile of the samples (ms) as counters.
void reportSpread(benchmark::State &state, std::vector<double> samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p90_ms"] = samples[samples.size() * 9 / 10];
}

void roundTrip(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const int delay = int(state.range(1));
    state.SetLabel(kindNames[kind]);
    char payload = 0x10;
    std::vector<double> samples;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        submit(kind, 0, 1, payload, delay);
        payload = char(0x10 + (payload + 1) % 32);
        if (!g_link->sender->answers.tryAcquire(1, answerWaitMs)) {
            state.SkipWithError("no answer");
            return;
        }
        samples.push_back(clock.nsecsElapsed() / 1e6);
    }
    reportSpread(state, samples);
    state.counters["failures"] = g_link->sender->failures;
}

// A descriptor of a plain link of a kind to a peer that printed `ready`: the pty's slave side in
// raw mode, a connected TCP socket, or a connected UDP socket; -1 when it cannot be made.
int openPlainLink(int kind, const QJsonObject &ready)
{
    if (kind == 0) {
        const QByteArray path = ready.value(QStringLiteral("pty")).toString().toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            return -1;
        termios tio {};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
        return fd;
    }
    const int fd = ::socket(AF_INET, kind == 1 ? SOCK_STREAM : SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(readyPort(ready, QLatin1String(kind == 1 ? "tcp" : "udp")));
    address.sin_addr.s_addr = htonl(0x7F000001);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Round trips of `out` over a plain link without our code, each ended when `complete` says the
// bytes back are whole.
template <typename Complete>
void plainRoundTrips(benchmark::State &state, int fd, const QByteArray &out, Complete complete)
{
    std::vector<double> samples;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        if (::write(fd, out.constData(), size_t(out.size())) != ssize_t(out.size())) {
            state.SkipWithError("write failed");
            break;
        }
        QByteArray back;
        char buffer[256];
        while (!complete(back)) {
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, answerWaitMs) <= 0)
                break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            back.append(buffer, int(n));
        }
        if (!complete(back)) {
            state.SkipWithError("nothing came back");
            break;
        }
        samples.push_back(clock.nsecsElapsed() / 1e6);
    }
    ::close(fd);
    reportSpread(state, samples);
}

// The line's own floor: 9 bytes (the size of a request frame) out and back through the echo peer.
void echoRoundTrip(benchmark::State &state)
{
    const int kind = int(state.range(0));
    state.SetLabel(kindNames[kind]);
    const int fd = openPlainLink(kind, g_link->echoReady);
    if (fd < 0) {
        state.SkipWithError("no echo link");
        return;
    }
    const QByteArray frame("\x30\x02\x01\x01\x31\x10\x00\x55\x66", 9);
    plainRoundTrips(state, fd, frame, [&](const QByteArray &back) { return back.size() >= frame.size(); });
}

// The line and the station without our code: the request frame that roundTrip() makes the
// transport send, written by a plain client on a link of its own to the same station process, up
// to the station's whole answer frame. IP2COM and ETHERNET only (the station's pty is the
// transport's).
void stationRoundTrip(benchmark::State &state)
{
    const int kind = int(state.range(0));
    state.SetLabel(kindNames[kind]);
    const int fd = openPlainLink(kind, g_link->station.ready());
    if (fd < 0) {
        state.SkipWithError("no link to the station");
        return;
    }
    NpPacket request;
    request.setDestinationNetworkAddress(1);
    request.setDestinationPortAddress(3);
    request.setPayload(QByteArray(1, 0x10));
    QByteArray out = request.toByteArray();
    // A UDP datagram carries n + 1 (two bytes, low first) and 0x33 before the n bytes of a frame.
    const int lead = kind == 2 ? 3 : 0;
    if (kind == 2)
        out.prepend(QByteArray(1, char((out.size() + 1) & 0xFF)) + char((out.size() + 1) >> 8) + char(0x33));
    plainRoundTrips(state, fd, out, [lead](const QByteArray &back) {
        return back.size() >= lead + 2 && back.size() >= lead + (quint8(back.at(lead + 1)) & 0x1F) + 7;
    });
}

void answeredPerSecond(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const int stations = int(state.range(1));
    const int delay = int(state.range(2));
    state.SetLabel(kindNames[kind]);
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
            submit(kind, 0, quint8(s), payload++, delay);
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
        submit(kind, 0, quint8(station), payload, delay);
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

// Context switches of a thread of this process so far, voluntary and not; -1 when unknown.
qint64 contextSwitches(qint64 tid)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.contains("ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

// Run in the thread itself: its CPU clock and its kernel thread id.
void threadIdentity(QObject *inThread, clockid_t &clock, qint64 &tid)
{
    QMetaObject::invokeMethod(
        inThread,
        [&] {
            pthread_getcpuclockid(pthread_self(), &clock);
            tid = gettid();
        },
        Qt::BlockingQueuedConnection);
}

// range(0): a link kind, or kindCount for the IP2COM server's thread (listening, no client).
void idlePortCpu(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const QString port = kind < kindCount ? g_link->ports[kind] : NpTransport::ip2ComServerName;
    state.SetLabel(kind < kindCount ? kindNames[kind] : "ip2com_server");
    const QPointer<NpTranceiver> t = g_link->transport->tranceiver(port);
    if (!t) {
        state.SkipWithError("port not open");
        return;
    }
    clockid_t portClock {};
    qint64 tid = 0;
    threadIdentity(t.data(), portClock, tid);
    double portMs = 0;
    double processMs = 0;
    double wallMs = 0;
    qint64 switches = 0;
    for (auto _ : state) {
        const double port0 = threadCpuMs(portClock);
        const double proc0 = threadCpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const qint64 switches0 = contextSwitches(tid);
        QThread::msleep(1000);
        portMs += threadCpuMs(portClock) - port0;
        processMs += threadCpuMs(CLOCK_PROCESS_CPUTIME_ID) - proc0;
        switches += contextSwitches(tid) - switches0;
        wallMs += 1000;
    }
    state.counters["port_thread_cpu_ms_per_s"] = portMs * 1000 / wallMs;
    state.counters["port_thread_wakeups_per_s"] = switches * 1000 / wallMs;
    state.counters["process_cpu_ms_per_s"] = processMs * 1000 / wallMs;
}

} // namespace

BENCHMARK(roundTrip)
    ->ArgNames({"kind", "delay"})
    ->ArgsProduct({{0, 1, 2}, {0}})
    ->Args({0, 200})
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(echoRoundTrip)->ArgName("kind")->DenseRange(0, 2)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(stationRoundTrip)->ArgName("kind")->DenseRange(1, 2)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(answeredPerSecond)
    ->ArgNames({"kind", "stations", "delay"})
    ->ArgsProduct({{0, 1, 2}, {1, 8, 32}, {0}})
    ->Iterations(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(answeredPerSecond)
    ->ArgNames({"kind", "stations", "delay"})
    ->ArgsProduct({{0}, {1, 8, 32}, {200}})
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(idlePortCpu)->ArgName("kind")->DenseRange(0, kindCount)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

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
    g_link->echo.write("quit\n");
    g_link->echo.waitForFinished(3000);
    return rc;
}

#include "bench_nptransceiver.moc"
