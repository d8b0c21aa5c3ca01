// Stations discovered end to end: the model in its own thread "thread_KavrixMapManager", the NP
// manager on an IP2COM port, the transport facade and NP transport, the simulated station with
// three station addresses on loopback TCP, and the fixture np.dat. A whole-segment
// reconfiguration builds the stations from their descriptions; the devices then poll them.

#include <QMutex>
#include <QtTest>

#include "discovery/connectiontypeprocessor.h"
#include "discovery/npconfigholder.h"
#include "discovery/npmanager.h"
#include "discovery/tarvexnpdevicebuilder.h"
#include "npdatfixture.h"
#include "link/ports/ip2comfactory.h"
#include "model/connection.h"
#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"
#include "tests/link/npstationprocess.h"
#include "tests/link/nptransportrig.h"
#include "tests/model/modelthread.h"

using namespace np::network;
using qel_core::network::ADevice;
using qel_core::network::AParameter;
using qel_core::network::Connection;

namespace {
// Station 5: a classic main unit with ТУТС, power unit and multiplexer; station 6: a modern
// main unit with extensions whose block lists name ТУТС and module 0xE60; station 7: a classic
// main unit with additional channel 0, which has no description.
const char *const Scenario = R"({"stations": [
  {"address": 5, "attached": true, "table": {"11": {"21": "54"}},
   "discovery": {"version": "0302", "modules": {"0x0F": "0x0102", "0xE20": 1, "0xE30": "0x0201"}}},
  {"address": 6, "table": {"11": {"31": "40"}, "0xE30": {"3001": "02"}},
   "discovery": {"version": "0B02", "extensions": true,
                 "modules": {"0x0F": "0x0102", "0xE60": "0x0103", "0xE20": 1, "0xE30": "0x0201"}}},
  {"address": 7, "discovery": {"version": "0302", "modules": {"0x0A": "0x0101"}}}]})";

// What the manager reports, kept from the model thread.
struct Reports
{
    // Guards all three lists: the slots connected in segmentIsDiscoveredAndPolled append from the
    // model thread, while the test thread polls through results() and hasMessage() and reads
    // progress directly under this same lock.
    QMutex mutex;
    QList<QPair<int, QString>> progress;
    QStringList finished;
    QStringList messages;

    // Returns a copy made under the lock, so the QTRY loops in the test thread can poll the count
    // while the model thread keeps appending one text per finished reconfiguration.
    QStringList results()
    {
        QMutexLocker lock(&mutex);
        return finished;
    }
    // Compares whole strings, so a loss or restore message must match its prefix plus the full
    // port name exactly.
    bool hasMessage(const QString &text)
    {
        QMutexLocker lock(&mutex);
        return messages.contains(text);
    }
};
} // namespace

class TestDiscoveryEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void segmentIsDiscoveredAndPolled();

private:
    // Every touch of the network, manager and devices goes through here; the helpers read locals
    // filled inside f right after the call, so they rely on f having run by the time this returns.
    template <typename F> void inModel(F f) { m_model->run(f); }
    // Builds one "id/version:count" word per block, in hex, joined by spaces; a block with id 0xb,
    // version 2 and 10 parameters gives "b/2:10", and a device without blocks gives an empty
    // string.
    QString blocksOf(int index);
    // Looks the name up in every block of the device; if several blocks have it, the last one
    // found wins, and the QVariant stays invalid when none has it.
    QVariant valueOf(int index, const char *parameter);
    // True only when each device reports online; with no devices it stays true.
    bool allOnline();

    QScopedPointer<ModelThread> m_model;
    // m_network is built with a pointer to this member, so it is declared ahead of the network and
    // outlives it.
    ConnectionTypeProcessor m_connectionType;
    QSharedPointer<NpNetwork> m_network;
    // Taken from the shared pointer that ensureManager returns; cleanupTestCase clears it before
    // the network is reset.
    NpManager *m_manager = nullptr;
    QList<QSharedPointer<TarvexNpDevice>> m_devices;
    Reports m_reports;
};

void TestDiscoveryEndToEnd::initTestCase()
{
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<NpControlInfo>("NpControlInfo");
    ADevice::setUpdateDelaySource([] { return 20; });
    NpConfigHolder *holder = NpConfigHolder::instance();
    // The holder must point at the fixture before init, and at least one description file must
    // load; otherwise the reconfiguration has nothing to build blocks from.
    NpDatFixture::pointAt(*holder);
    QVERIFY(holder->init());
    QVERIFY(!holder->descriptionFiles().isEmpty());
    // Registers the IP2COM factory under the name that starts the port strings "IP2COM\\host:port"
    // used by the test.
    QVERIFY(startNpTransport({{QStringLiteral("IP2COM"), new Ip2ComFactory}}));
    m_model.reset(new ModelThread);
}

void TestDiscoveryEndToEnd::cleanupTestCase()
{
    // Teardown runs in the model thread, in this order: stop control, release the port with an
    // empty name, then drop the devices, network and builder. Only after that does the model
    // thread go, followed by the facade and the config holder, which reverses initTestCase.
    inModel([this] {
        if (m_manager) {
            m_manager->onControlNetwork(false);
            m_manager->captureTransceiver(QString(), false);
        }
        m_manager = nullptr;
        m_devices.clear();
        m_network.reset();
        TarvexNpDeviceBuilder::release();
    });
    m_model.reset();
    qel_core::transport_facade::TransportSystemFacade::releaseInstance();
    NpConfigHolder::release();
}

QString TestDiscoveryEndToEnd::blocksOf(int index)
{
    QStringList out;
    inModel([&] {
        for (const QSharedPointer<TarvexNpBlock> &b : m_devices.at(index)->npBlocks())
            out << QString::number(b->id(), 16) + QLatin1Char('/') + QString::number(b->version(), 16) + QLatin1Char(':')
                    + QString::number(b->parameters().size());
    });
    return out.join(QLatin1Char(' '));
}

QVariant TestDiscoveryEndToEnd::valueOf(int index, const char *parameter)
{
    QVariant v;
    inModel([&] {
        for (const QSharedPointer<TarvexNpBlock> &b : m_devices.at(index)->npBlocks()) {
            const QSharedPointer<AParameter> p = b->findParameter(QLatin1String(parameter));
            if (p)
                v = p->value(false);
        }
    });
    return v;
}

bool TestDiscoveryEndToEnd::allOnline()
{
    bool online = true;
    inModel([&] {
        for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(m_devices))
            online = online && d->isOnline();
    });
    return online;
}

void TestDiscoveryEndToEnd::segmentIsDiscoveredAndPolled()
{
    // The directory lives until the end of the test, because the restarted station reads the same
    // scenario file.
    QTemporaryDir dir;
    QFile scenario(dir.filePath(QStringLiteral("scenario.json")));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    scenario.write(Scenario);
    scenario.close();
    NpStationProcess station;
    // Port 0 lets the station pick a free port; tcpPort() then reports it for the port name and
    // for the restart later on.
    QVERIFY(station.start({"--tcp", "127.0.0.1:0", "--scenario", scenario.fileName()}));
    const QString port = QStringLiteral("IP2COM\\127.0.0.1:%1").arg(station.tcpPort());

    inModel([this] {
        m_network.reset(new NpNetwork(2, QStringLiteral("net"), 0, &m_connectionType));
        // The segment lists the three addresses that a whole-segment reconfiguration walks.
        m_network->setSegment(QList<quint8>() << 5 << 6 << 7);
        m_manager = static_cast<NpManager *>(m_network->ensureManager().data());
        m_manager->setTimeout(1);
        m_manager->setPolling(50);
        // Each device gets its address as id too, and a name like "s5".
        for (int address : {5, 6, 7})
            m_devices << m_network->newDevice(address, address, QStringLiteral("s%1").arg(address))
                             .dynamicCast<TarvexNpDevice>();
        // The receiver is the model thread's context object, so these lambdas run in that thread
        // whatever thread the manager emits from.
        connect(m_manager, &NpManager::reconfigurationProgress, m_model->context, [this](qint8 percent, QString text) {
            QMutexLocker lock(&m_reports.mutex);
            m_reports.progress << qMakePair(int(percent), text);
        });
        connect(m_manager, &NpManager::reconfigurationFinished, m_model->context, [this](QString text) {
            QMutexLocker lock(&m_reports.mutex);
            m_reports.finished << text;
        });
        connect(m_manager, &NpManager::makeClientsReport, m_model->context,
            [this](qel_core::network::ClientReasonType, QList<QVariant> values) {
                QMutexLocker lock(&m_reports.mutex);
                // Only the first reported value is kept, as text; hasMessage matches against it.
                m_reports.messages << values.value(0).toString();
            });
    });
    QString captured;
    // A capture succeeds when it hands back the same port name.
    inModel([&] { captured = m_manager->captureTransceiver(port, false); });
    QCOMPARE(captured, port);
    inModel([this] {
        // Cables the manager's "np_manager" connection and the first device's "np_device"
        // connection both ways, then pings each device so all three are online before
        // reconfiguration starts.
        QSharedPointer<Connection> own = m_manager->connection(QStringLiteral("np_manager"));
        QSharedPointer<Connection> cable = m_devices.first()->connection(QStringLiteral("np_device"));
        cable->addConnection(own.data());
        own->addConnection(cable.data());
        for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(m_devices))
            d->ping();
    });
    QTRY_VERIFY_WITH_TIMEOUT(allOnline(), 30000);

    // Queued, so onReconfigureDevice runs later from the model thread's event loop rather than
    // inside this inModel call.
    inModel([this] { QMetaObject::invokeMethod(m_manager, "onReconfigureDevice", Qt::QueuedConnection); });
    // One finished text per completed reconfiguration. The first one carries the manager's message
    // for station 7, whose module 0x0A version 0x101 has no description in the fixture.
    QTRY_COMPARE_WITH_TIMEOUT(m_reports.results().size(), 1, 90000);
    QCOMPARE(m_reports.results().first(),
        QStringLiteral("Не найден файл описания для id = 0xa и версией = 0x101. device: 7"));
    // Blocks and their parameter counts from the fixture's descriptions.
    QCOMPARE(blocksOf(0), QStringLiteral("b/2:10 f/102:1 e20/1:1 e30/201:1"));
    // Dropping the first word leaves station 6's blocks after the main one; the main block's
    // parameter count is not fixed here, so only its id and version are checked below.
    QCOMPARE(blocksOf(1).section(QLatin1Char(' '), 1), QStringLiteral("f/102:1 e60/103:1 e20/1:1 e30/201:1"));
    QVERIFY(blocksOf(1).startsWith(QStringLiteral("b/b02:")));
    // Station 7 ends with no blocks at all, because its only module has no description.
    QCOMPARE(blocksOf(2), QString());
    int extension = 0;
    bool reconfiguring = true;
    inModel([&] {
        extension = m_devices.at(1)->extensionMode();
        reconfiguring = m_manager->isReconfiguring();
    });
    QCOMPARE(extension, 2);
    QVERIFY(!reconfiguring);
    {
        QMutexLocker lock(&m_reports.mutex);
        // Progress must have more than ten reports, start at 0 with the extension-reading text,
        // and keep every percent within 0..100.
        QVERIFY(m_reports.progress.size() > 10);
        QCOMPARE(m_reports.progress.first(), qMakePair(0, QStringLiteral("Чтение расширений")));
        for (const QPair<int, QString> &p : qAsConst(m_reports.progress))
            QVERIFY(p.first >= 0 && p.first <= 100);
    }

    // The built devices poll their stations (the main units' temperatures update by themselves);
    // a read of station 6's multiplexer goes to the extended port.
    inModel([this] { m_manager->onControlNetwork(true); });
    // 0x54 and 0x40 are the values the scenario's tables give stations 5 and 6, so these reads can
    // only pass once polling reaches the stations.
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(0, "temperature").toInt(), 0x54, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(1, "temperature").toInt(), 0x40, 30000);
    inModel([this] {
        for (const QSharedPointer<TarvexNpBlock> &b : m_devices.at(1)->npBlocks()) {
            // Asks for the next update of station 6's mux_state; the expected 2 is the "02" in
            // that station's 0xE30 table.
            if (const QSharedPointer<AParameter> p = b->findParameter(QStringLiteral("mux_state")))
                p->onUpdateNext(10);
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(1, "mux_state").toInt(), 2, 30000);

    // Station 5 loses its multiplexer and asks to be rebuilt: its block goes, the rest stays.
    QVERIFY(station.command("module 5 0xE30").startsWith("ok"));
    // Only device 0 is rebuilt. Its finished text is empty, and its e30 block is gone while the
    // other three blocks stay.
    inModel([this] { m_devices.first()->startReconfigure(); });
    QTRY_COMPARE_WITH_TIMEOUT(m_reports.results().size(), 2, 60000);
    QCOMPARE(m_reports.results().last(), QString());
    QCOMPARE(blocksOf(0), QStringLiteral("b/2:10 f/102:1 e20/1:1"));

    // The converter goes away and comes back on the same port: the manager reports the loss,
    // captures the port again on a tick of its restore timer and reads the station's address.
    const quint16 tcpPort = station.tcpPort();
    station.stop();
    QTRY_VERIFY_WITH_TIMEOUT(m_reports.hasMessage(QStringLiteral("Потеряно соединение ") + port), 20000);
    NpStationProcess again;
    QVERIFY(again.start({"--tcp", QStringLiteral("127.0.0.1:%1").arg(tcpPort), "--scenario", scenario.fileName()}));
    QTRY_VERIFY_WITH_TIMEOUT(m_reports.hasMessage(QStringLiteral("Восстановлено соединение ") + port), 30000);
    // The new station's log shows that the manager read its address after restoring the
    // connection.
    QTRY_VERIFY_WITH_TIMEOUT(again.logText().contains(QStringLiteral("address read")), 20000);
    bool restoring = true;
    inModel([&] { restoring = m_manager->isRestoring(); });
    QVERIFY(!restoring);
}

QTEST_GUILESS_MAIN(TestDiscoveryEndToEnd)
#include "tst_discovery_e2e.moc"
