// End to end over a real link: the model in its own thread "thread_KavrixMapManager", the NP
// manager capturing an IP2COM port through the port registry, the transport facade and the NP
// transport, and the simulated NP station answering on loopback TCP.

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QtTest>

#include "discovery/connectiontypeprocessor.h"
#include "discovery/npmanager.h"
#include "link/ports/comportfactory.h"
#include "link/ports/ip2comfactory.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "model/clientreportindex.h"
#include "model/connection.h"
#include "model/map.h"
#include "model/npdevicewiring.h"
#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "npfixture.h"
#include "tests/link/npstationprocess.h"
#include "tests/link/nptransportrig.h"

using namespace np::network;
using qel_core::network::ADevice;
using qel_core::network::ClientReasonType;
using qel_core::network::Connection;
using qel_core::network::Map;
namespace report = qel_core::network::report;

namespace {

struct Report
{
    ClientReasonType reason;
    QList<QVariant> values;
};

// Keeps what the map reports, from the model thread.
class ReportLog : public QObject
{
public:
    void add(ClientReasonType reason, const QList<QVariant> &values)
    {
        QMutexLocker lock(&mutex);
        reports.append({reason, values});
    }
    QList<Report> of(ClientReasonType reason) const
    {
        QMutexLocker lock(&mutex);
        QList<Report> out;
        for (const Report &r : reports)
            if (r.reason == reason)
                out.append(r);
        return out;
    }
    // The online states the device reported, in order.
    QList<bool> onlineStates() const
    {
        QList<bool> states;
        for (const Report &r : of(qel_core::network::OnlineChangeDeviceReason))
            states << r.values.at(report::OnlineState).toBool();
        return states;
    }
    bool hasMessage(const QString &text) const
    {
        for (const Report &r : of(qel_core::network::MessageReason))
            if (r.values.value(0).toString() == text)
                return true;
        return false;
    }
    mutable QMutex mutex;
    QList<Report> reports;
};

} // namespace

// The board opens its serial device whatever COM port the settings name; the pty of the
// simulated station is opened as named.
class PassThroughConnectionType : public IConnectionTypeProcessor
{
public:
    QString displayText(const QString &portName, const QString &, bool) const override { return portName; }
    QString portName(const QString &type, const QStringList &) const override { return type; }
};

class TestNpModelEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void deviceIsPolledEndToEnd_data();
    void deviceIsPolledEndToEnd();

private:
    template <typename F> void inModel(F f)
    {
        QMetaObject::invokeMethod(m_context, f, Qt::BlockingQueuedConnection);
    }
    QVariant valueOf(const QSharedPointer<qel_core::network::AParameter> &p)
    {
        QVariant v;
        inModel([&] { v = p->value(false); });
        return v;
    }
    bool online()
    {
        bool on = false;
        inModel([&] { on = m_device->isOnline(); });
        return on;
    }
    void buildModel(IConnectionTypeProcessor *connectionType);

    QThread m_modelThread;
    QObject *m_context = nullptr;
    ConnectionTypeProcessor m_connectionType;
    PassThroughConnectionType m_passThrough;
    ReportLog m_reports;
    Map *m_map = nullptr;
    QSharedPointer<NpNetwork> m_network;
    QSharedPointer<TarvexNpDevice> m_device;
    QSharedPointer<NpTParameter> m_level;
    QSharedPointer<NpMParameter> m_setting;
    QSharedPointer<NpTParameter> m_mute;
    QSharedPointer<NpTParameter> m_mute2;
    NpManager *m_manager = nullptr;
};

void TestNpModelEndToEnd::initTestCase()
{
    qRegisterMetaType<ClientReasonType>("qel_core::network::ClientReasonType");
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<NpControlInfo>("NpControlInfo");
    ADevice::setUpdateDelaySource([] { return 20; });

    QVERIFY(startNpTransport(
        {{QStringLiteral("IP2COM"), new Ip2ComFactory}, {QStringLiteral("COM"), new ComPortFactory}}));

    m_modelThread.setObjectName(QStringLiteral("thread_KavrixMapManager"));
    m_modelThread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_modelThread);
}

void TestNpModelEndToEnd::buildModel(IConnectionTypeProcessor *connectionType)
{
    inModel([this, connectionType] {
        m_map = new Map(1, QStringLiteral("map"), QString());
        QObject::connect(m_map, &Map::makeClientReport, m_map,
            [this](ClientReasonType reason, QList<QVariant> values) { m_reports.add(reason, values); });
        m_network.reset(new NpNetwork(2, QStringLiteral("net"), 0, connectionType));
        m_map->setNetwork(m_network);
        m_network->setSegment(QList<quint8>() << 5);
        m_manager = static_cast<NpManager *>(m_network->ensureManager().data());
        m_manager->setTimeout(1);
        m_manager->setPolling(50);
        m_device = m_network->newDevice(1, 1, QStringLiteral("station")).dynamicCast<TarvexNpDevice>();

        m_level = makeTelemetry(QStringLiteral("level"), QByteArray::fromHex("10"));
        m_setting = makeSettable(
            QStringLiteral("setting"), QByteArray::fromHex("21"), QStringLiteral("0x21,#VALUE"));
        TarvexNpIdentifier id;
        id.id = 3;
        id.version = 1;
        id.name = QStringLiteral("module");
        NpDeviceWiring::addBlock(m_device.data(), id, {m_level, m_setting});
        // A module the station does not answer once it ignores unknown requests.
        m_mute = makeTelemetry(QStringLiteral("mute"), QByteArray::fromHex("30"));
        m_mute2 = makeTelemetry(QStringLiteral("mute2"), QByteArray::fromHex("31"));
        TarvexNpIdentifier silentModule;
        silentModule.id = 4;
        silentModule.version = 1;
        silentModule.name = QStringLiteral("silent module");
        NpDeviceWiring::addBlock(m_device.data(), silentModule, {m_mute, m_mute2});
        NpControlSettings control;
        control.valueControl = true;
        control.autoupdate = true;
        control.severity = 3;
        control.minControl = QStringLiteral("10");
        control.maxControl = QStringLiteral("20");
        NpDeviceWiring::applyControlSettings(m_level.data(), control);
        NpControlSettings plain;
        plain.autoupdate = true;
        NpDeviceWiring::applyControlSettings(m_setting.data(), plain);
    });
}

void TestNpModelEndToEnd::cleanup()
{
    inModel([this] {
        if (m_manager)
            m_manager->onControlNetwork(false);
        m_manager = nullptr;
        m_network.reset();
        m_device.reset();
        m_level.reset();
        m_setting.reset();
        m_mute.reset();
        m_mute2.reset();
        delete m_map;
        m_map = nullptr;
    });
    QMutexLocker lock(&m_reports.mutex);
    m_reports.reports.clear();
}

void TestNpModelEndToEnd::cleanupTestCase()
{
    delete m_context;
    m_context = nullptr;
    m_modelThread.quit();
    m_modelThread.wait();
    qel_core::transport_facade::TransportSystemFacade::releaseInstance();
}

void TestNpModelEndToEnd::deviceIsPolledEndToEnd_data()
{
    QTest::addColumn<bool>("pty");
    QTest::newRow("COM port on a pty") << true;
    QTest::newRow("IP2COM on loopback") << false;
}

void TestNpModelEndToEnd::deviceIsPolledEndToEnd()
{
    QFETCH(bool, pty);
    QTemporaryDir dir;
    QFile scenario(dir.path() + QStringLiteral("/scenario.json"));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    scenario.write(R"({"stations": [{"address": 5, "attached": true,
                       "table": {"3": {"10": "0F", "21": "05"}}}]})");
    scenario.close();
    NpStationProcess station;
    QString port;
    if (pty) {
        QVERIFY(station.start({"--pty", "--scenario", scenario.fileName()}));
        port = QStringLiteral("COM\\") + station.ready().value(QStringLiteral("pty")).toString();
        buildModel(&m_passThrough);
    } else {
        QVERIFY(station.start({"--tcp", "127.0.0.1:0", "--scenario", scenario.fileName()}));
        port = QStringLiteral("IP2COM\\127.0.0.1:%1").arg(station.tcpPort());
        buildModel(&m_connectionType);
    }
    // Capture the port and cable the station to it: the manager reads the station address.
    QString captured;
    inModel([&] { captured = m_manager->captureTransceiver(port, false); });
    QCOMPARE(captured, port);
    // Capturing the captured port again changes nothing.
    inModel([&] { captured = m_manager->captureTransceiver(port, false); });
    QCOMPARE(captured, port);
    inModel([this] {
        QSharedPointer<Connection> own = m_manager->connection(QStringLiteral("np_manager"));
        QSharedPointer<Connection> cable = m_device->connection(QStringLiteral("np_device"));
        cable->addConnection(own.data());
        own->addConnection(cable.data());
    });
    QTRY_VERIFY_WITH_TIMEOUT(
        m_reports.hasMessage(QStringLiteral("Получен адрес подключенной станции:5")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(online(), 20000);
    int hops = 0;
    inModel([&] { hops = m_device->hopDistance(); });
    QCOMPARE(hops, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_reports.of(qel_core::network::OnlineChangeDeviceReason).isEmpty(), 10000);
    const QList<QVariant> onlineValues
        = m_reports.of(qel_core::network::OnlineChangeDeviceReason).first().values;
    QCOMPARE(onlineValues.at(report::OnlineDeviceId).toInt(), 1);
    QCOMPARE(onlineValues.at(report::OnlineState).toBool(), true);
    QCOMPARE(onlineValues.at(report::OnlineNetworkId).toInt(), 2);
    QCOMPARE(onlineValues.at(report::OnlineMapName).toString(), QStringLiteral("map"));

    // The guarantee cycle after coming online reads both parameters.
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(m_level).toInt(), 15, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(m_setting).toInt(), 5, 20000);

    // Periodic polling: a value outside the limits raises the alarm, back inside clears it.
    inModel([this] { m_manager->onControlNetwork(true); });
    QVERIFY(station.command("set 5 3 10 19").startsWith("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_reports.of(qel_core::network::AvaryOnParameterReason).isEmpty(), 30000);
    const QList<QVariant> on = m_reports.of(qel_core::network::AvaryOnParameterReason).first().values;
    QCOMPARE(on.at(report::AlarmSeverity).toInt(), 3);
    QCOMPARE(on.at(report::AlarmRawValue).toInt(), 25);
    QCOMPARE(on.at(report::AlarmTitle).toString(), QStringLiteral("level"));
    QCOMPARE(on.at(report::AlarmBlockId).toInt(), 3);
    QCOMPARE(on.at(report::AlarmNetworkId).toInt(), 2);
    QCOMPARE(on.at(report::AlarmMapName).toString(), QStringLiteral("map"));
    QVERIFY(station.command("set 5 3 10 0E").startsWith("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_reports.of(qel_core::network::AvaryOffParameterReason).isEmpty(), 30000);
    QCOMPARE(m_reports.of(qel_core::network::AvaryOffParameterReason)
                 .first()
                 .values.at(report::AlarmRawValue)
                 .toInt(),
        14);

    // Polling off; a trap from the station updates the value.
    inModel([this] { m_manager->onControlNetwork(false); });
    QVERIFY(station.command("trap 5 3 1011").startsWith("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(m_level).toInt(), 17, 10000);

    // A write reaches the station and is read back.
    inModel([this] { m_setting->setNewValueNext(7); });
    QTRY_COMPARE_WITH_TIMEOUT(station.command("get 5 3 21"), QByteArray("ok 07"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(m_setting).toInt(), 7, 10000);
    inModel([this] { QCOMPARE(m_device->npBlocks().first()->pendingWrites().size(), 0); });

    // Stopping the requests drops the queued presence check, which takes the device offline
    // until the next cycle's check answers.
    inModel([this] { m_manager->onControlNetwork(true); });
    QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);
    QTRY_VERIFY(m_reports.onlineStates().endsWith(true));

    // A silent module: its reads time out, the transceiver then drops what is still queued
    // for the station (the presence check too, refused), so the device is offline until the
    // next cycle's presence check answers. This is intended; the test measures it. The device
    // may be offline for a moment only: its reports show it, where a look at it could miss it.
    const int changes = m_reports.onlineStates().size();
    QVERIFY(station.command("unknown silent").startsWith("ok"));
    QElapsedTimer muted;
    muted.start();
    inModel([this] {
        // Five time-outs in a row flush the station's queue: two reads of three tries.
        m_mute->setAutoupdate(true);
        m_mute2->setAutoupdate(true);
        m_device->onTimerUpdate(true);
    });
    QTRY_VERIFY_WITH_TIMEOUT(m_reports.onlineStates().size() > changes, 30000);
    QCOMPARE(m_reports.onlineStates().at(changes), false);
    const qint64 wentOffline = muted.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(m_reports.onlineStates().size() > changes + 1, 30000); // online again
    qInfo("silent module: device offline %lld ms after the module's read, online again %lld ms later",
        wentOffline, muted.elapsed() - wentOffline);
    inModel([this] {
        m_mute->setAutoupdate(false);
        m_mute2->setAutoupdate(false);
    });
    QVERIFY(station.command("unknown echo").startsWith("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);

    // A silenced station takes the device offline (its time-outs also flush the queue).
    QVERIFY(station.command("misbehave 5 silent 0").startsWith("ok"));
    QElapsedTimer silence;
    silence.start();
    QTRY_VERIFY_WITH_TIMEOUT(!online(), 60000);
    const qint64 offlineAfter = silence.elapsed();
    qInfo("device offline %lld ms after the station went silent", offlineAfter);
    QTRY_VERIFY_WITH_TIMEOUT(m_reports.of(qel_core::network::OnlineChangeDeviceReason).size() >= 2, 10000);
    QCOMPARE(m_reports.of(qel_core::network::OnlineChangeDeviceReason)
                 .last()
                 .values.at(report::OnlineState)
                 .toBool(),
        false);

    // The converter's connection goes away: the manager reports the lost connection and
    // retries. (A pty whose other side closes leaves the serial unit open, so only the
    // IP2COM row has a link that ends.)
    if (pty)
        return;
    station.stop();
    QTRY_VERIFY_WITH_TIMEOUT(m_reports.hasMessage(QStringLiteral("Потеряно соединение ") + port), 20000);
    bool restoring = false;
    inModel([&] { restoring = m_manager->isRestoring(); });
    QVERIFY(restoring);
}

QTEST_GUILESS_MAIN(TestNpModelEndToEnd)
#include "tst_npmodel_e2e.moc"
