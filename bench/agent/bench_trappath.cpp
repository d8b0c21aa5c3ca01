// The trap path from the client report to the datagram, as the map manager runs it: a burst in
// which every parameter of 50 stations raises an alarm at once (the alarm check, the report,
// trap production, the strategy and sender, the SNMP agent's notification) to a UDP receiver on
// loopback. Prints traps per second and the latency from report to datagram, then the memory
// before and after 10,000 more traps (alarms raised and cleared in turn).
// Usage: bench_trappath [parameters-per-station] [form 1|2] [traps for the memory check]

#include "agent/parametertrapsender1strategy.h"
#include "agent/parametertrapsender2strategy.h"
#include "agent/tarvexsnmpagentx.h"
#include "agent/trapproduction.h"
#include "agent/trapsenderstrategy.h"
#include "foundation/constants.h"
#include "foundation/logsystem.h"
#include "foundation/settingsglobal.h"
#include "link/np/npcontrolinfo.h"
#include "link/transport_facade/exchangemessage.h"
#include "model/codec/dataconverter.h"
#include "model/map.h"
#include "model/npdevicewiring.h"
#include "model/npnetwork.h"
#include "model/nptparameter.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"
#include "tests/tools/storagesettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace np::network;
using Clock = std::chrono::steady_clock;

namespace {

// The stations use network addresses 1 to 50, one per device.
const int STATIONS = 50;
// The frame header byte that every parameter's read info matches; the payload byte after it begins
// the parameter values.
const quint8 HEADER = 0x10;
// The module id of every station's block, and also the frame's source port.
const int MODULE = 3;


// Counts datagrams in its own thread and keeps their arrival times.
class Receiver : public QObject
{
public:
    // Moves itself to its own thread, then makes and binds the socket there while the caller
    // blocks, so the socket lives in the receiver's thread and bound is set before return.
    bool start()
    {
        moveToThread(&m_thread);
        m_thread.start();
        bool bound = false;
        QMetaObject::invokeMethod(this, [this, &bound] {
            m_socket = new QUdpSocket(this);
            // Port 0 lets the system pick a free loopback port, which port() reads back.
            bound = m_socket->bind(QHostAddress(QHostAddress::LocalHost), 0);
            connect(m_socket, &QUdpSocket::readyRead, this, [this] {
                while (m_socket->hasPendingDatagrams()) {
                    // The datagram content is thrown away; only the count and the arrival times
                    // matter.
                    m_socket->receiveDatagram(65536);
                    QMutexLocker lock(&m_mutex);
                    // Times stop being kept after m_keep datagrams, but the count keeps growing.
                    if (m_times.size() < m_keep)
                        m_times.push_back(Clock::now());
                    ++m_count;
                }
            });
        }, Qt::BlockingQueuedConnection);
        return bound;
    }
    void stop()
    {
        // The socket is deleted in its own thread before that thread stops.
        QMetaObject::invokeMethod(this, [this] { delete m_socket; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // Valid only after a successful start().
    quint16 port() const { return m_socket->localPort(); }
    // Arrival times are kept for the first datagrams only, so that the memory check sees no growth of its own.
    void keepTimes(size_t count) { m_keep = count; }
    size_t count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_count;
    }
    std::vector<Clock::time_point> times() const
    {
        QMutexLocker lock(&m_mutex);
        return m_times;
    }

private:
    QThread m_thread;
    QUdpSocket* m_socket = nullptr;
    mutable QMutex m_mutex;
    std::vector<Clock::time_point> m_times;
    size_t m_keep = 0;
    size_t m_count = 0;
};

// Resident set size in KiB from /proc/self/status, or -1 where that file can't be read or has no
// VmRSS line.
long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Delivers one value to every parameter of a station's block as an NP trap frame would.
void deliver(TarvexNpBlock& block, quint8 station, int parameters, quint8 value)
{
    NpPacket frame;
    frame.setSourceNetworkAddress(station);
    frame.setSourcePortAddress(MODULE);
    // The payload is the header byte, then one byte per parameter, all the same value; e.g. 3
    // parameters with value 25 give 0x10 25 25 25.
    frame.setPayload(QByteArray(1, char(HEADER)) + QByteArray(parameters, char(value)));
    QSharedPointer<qel_core::transport_facade::ExchangeMessage> message(new qel_core::transport_facade::ExchangeMessage);
    message->setTransportType(QStringLiteral("NP"));
    message->setParameters(QVariant::fromValue(NpControlInfo()));
    message->setData(QVariant::fromValue(frame));
    // Handed straight to the block as a received response, with no transport in between.
    block.onReceiveResponse(message, 0);
}

bool waitFor(const Receiver& receiver, size_t count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Runs the main thread's event loop while waiting, so work queued in this thread keeps
    // running.
    while (receiver.count() < count && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return receiver.count() >= count;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The defaults are 16 parameters per station, form 1 and 10,000 traps; an argument that is not
    // a number reads as 0.
    const int perStation = argc > 1 ? QByteArray(argv[1]).toInt() : 16;
    const int form = argc > 2 ? QByteArray(argv[2]).toInt() : 1;
    const size_t more = argc > 3 ? QByteArray(argv[3]).toULong() : 10000;
    QThread::currentThread()->setObjectName(QStringLiteral("thread_KavrixMapManager"));
    qel_core::network::registerClientReasonType();
    DataConverter::setSwapBytes();

    QTemporaryDir dir;
    StorageSettings settings(dir.filePath(QStringLiteral("settings.xml")));
    SettingsGlobal::instance()->load(settings.settingsName());
    // Stores the chosen form as the parameter trap source, which TrapSenderStrategy reads at every
    // trap.
    SettingsGlobal::instance()->setValue(QString::number(form), TrapSenderStrategy::PARAMETER_SOURCE_KEY,
                                         TrapSenderStrategy::SETTINGS_BRANCH, settings.settingsName());

    Receiver receiver;
    if (!receiver.start()) {
        std::fprintf(stderr, "cannot bind the receiver\n");
        return 1;
    }
    // A separate agent, not the singleton, sending its traps to the receiver's port on loopback.
    TarvexSnmpAgentx agent;
    agent.setStateFolder(dir.filePath(QStringLiteral("agent")));
    agent.setTrapPort(receiver.port());
    agent.updateTrapAddresses({QStringLiteral("127.0.0.1")});
    if (!agent.start(QHostAddress::LocalHost, 0, APPLICATION_NAME, QStringLiteral("2.2.0"), PRODUCT_OID, {}, 1,
                     QStringLiteral("public"), QStringLiteral("private"))) {
        std::fprintf(stderr, "cannot start the SNMP agent\n");
        return 1;
    }

    // Both forms are registered, and the stored setting picks which one sends.
    TrapSenderStrategy strategy(TrapSenderStrategy::PARAMETER_SOURCE_KEY, &settings);
    strategy.add(QSharedPointer<ParameterTrapSender1Strategy>::create(&agent));
    strategy.add(QSharedPointer<ParameterTrapSender2Strategy>::create(&agent));

    // 50 stations at addresses 1..50, each with one block of telemetry parameters that alarm above 20.
    qel_core::network::Map map(1, QStringLiteral("map"), QString());
    QSharedPointer<NpNetwork> network(new NpNetwork(2, QStringLiteral("NpNetwork"), 0, nullptr));
    map.setNetwork(network);
    QList<QSharedPointer<TarvexNpBlock>> blocks;
    for (int s = 1; s <= STATIONS; ++s) {
        // Both the device id and the network address are s.
        auto device = network->newDevice(s, s, QString::number(s)).dynamicCast<TarvexNpDevice>();
        // A very long polling interval, so the run is driven only by the delivered frames.
        device->setPollingInterval(100000000);
        QList<QSharedPointer<qel_core::network::AParameter>> parameters;
        for (int p = 0; p < perStation; ++p) {
            QSharedPointer<NpTParameter> t(new NpTParameter);
            t->setName(QStringLiteral("p%1").arg(p));
            t->setId(p);
            t->setType(1);
            t->setFormat(0);
            NpReadInfo read;
            read.header = QByteArray(1, char(HEADER));
            // Parameter p reads the one byte at payload position 1+p, right after the header.
            read.position = 1 + p;
            read.length = 1;
            t->setReadInfo(read);
            NpControlSettings control;
            control.valueControl = true;
            control.severity = 4;
            // With severity 4 and a max of 20, value 25 raises an alarm and 15 clears it.
            control.maxControl = QStringLiteral("20");
            NpDeviceWiring::applyControlSettings(t.data(), control);
            parameters << t;
        }
        TarvexNpIdentifier id;
        id.id = MODULE;
        id.version = 1;
        blocks << NpDeviceWiring::addBlock(device.data(), id, parameters);
        device->setOnline(true);
    }

    // Trap production as the map manager wires it; the report times of the burst are kept for the latency.
    const size_t burst = size_t(STATIONS) * size_t(perStation);
    // Arrival times are kept for exactly the burst, e.g. 50 stations by 16 parameters gives 800,
    // the same bound that applies to reported below.
    receiver.keepTimes(burst);
    std::vector<Clock::time_point> reported;
    QObject::connect(network.data(), &qel_core::network::ANetwork::makeClientsReport, network.data(),
                     [&](qel_core::network::ClientReasonType reason, QList<QVariant> values) {
                         // Only the alarm reports of the burst get a timestamp; reports of every
                         // reason still go to produce.
                         if (reported.size() < burst
                             && (reason == qel_core::network::AvaryOnParameterReason
                                 || reason == qel_core::network::AvaryOffParameterReason))
                             reported.push_back(Clock::now());
                         // There is no station strategy, so online changes are logged but send no
                         // trap.
                         trapproduction::produce(reason, values, *network, nullptr, &strategy);
                     });
    // Lets start-up work queued in the event loop run before the timing begins.
    QCoreApplication::processEvents();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    const auto started = Clock::now();
    // Value 25 is above the limit of 20, so every parameter raises an alarm.
    for (int s = 0; s < STATIONS; ++s)
        deliver(*blocks.at(s), quint8(s + 1), perStation, 25);
    if (!waitFor(receiver, burst, 60000)) {
        std::fprintf(stderr, "burst: only %zu of %zu traps arrived\n", receiver.count(), burst);
        return 1;
    }
    const std::vector<Clock::time_point> arrived = receiver.times();
    std::vector<double> latency;
    // Pairs the i-th report with the i-th datagram, which holds when the datagrams arrive in
    // report order.
    for (size_t i = 0; i < burst && i < reported.size(); ++i)
        latency.push_back(ms(arrived.at(i) - reported.at(i)));
    std::sort(latency.begin(), latency.end());
    const double total = ms(arrived.at(burst - 1) - started);
    std::printf("form %d, burst of %zu alarms (%d stations x %d parameters)\n", form, burst, STATIONS, perStation);
    std::printf("  burst to last datagram: %.1f ms, %.0f traps/s\n", total, burst * 1000.0 / total);
    // The median is at index n/2 and p99 at n*99/100, e.g. 800 samples give the indexes 400 and
    // 792.
    std::printf("  report to datagram: median %.2f ms, p99 %.2f ms, max %.2f ms\n", latency.at(latency.size() / 2),
                latency.at(latency.size() * 99 / 100), latency.back());

    // Memory: 10,000 traps more (by default), the stations' alarms cleared and raised in turn.
    const long before = rssKiB();
    size_t expected = burst;
    const auto longStarted = Clock::now();
    // Rounds alternate 15, which clears, and 25, which raises, so every delivery changes the alarm
    // state and sends one trap per parameter.
    for (int round = 0; expected < burst + more; ++round) {
        const quint8 value = round % 2 == 0 ? 15 : 25;
        // Stops once the extra traps are due: 16 per station gives 625 deliveries and exactly
        // 10,000 traps, while 15 per station overshoots to 10,005.
        for (int s = 0; s < STATIONS && expected < burst + more; ++s) {
            deliver(*blocks.at(s), quint8(s + 1), perStation, value);
            expected += size_t(perStation);
            // Waits after each station, so all of one delivery's traps are counted before the next
            // delivery.
            if (!waitFor(receiver, expected, 60000)) {
                std::fprintf(stderr, "only %zu of %zu traps arrived\n", receiver.count(), expected);
                return 1;
            }
        }
    }
    const double longMs = ms(Clock::now() - longStarted);
    // Arrival times are no longer kept at this point, so the receiver adds no growth of its own to
    // the difference.
    const long after = rssKiB();
    std::printf("  %zu traps more in %.0f ms (%.0f traps/s); resident memory %ld KiB before, %ld KiB after (%+ld KiB)\n",
                expected - burst, longMs, (expected - burst) * 1000.0 / longMs, before, after, after - before);

    agent.stop();
    receiver.stop();
    return 0;
}
