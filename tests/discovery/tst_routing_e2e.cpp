// The routing-table download end to end: the model in its own thread, the NP manager on an
// IP2COM port through the port registry, the transport facade and the NP transport, and the
// simulated station hosting three stations on loopback TCP. The frames the station received are
// compared, one by one, with a golden list.

#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

#include "discovery/connectiontypeprocessor.h"
#include "discovery/extnprouter.h"
#include "discovery/npmanager.h"
#include "link/ports/ip2comfactory.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"
#include "tests/discovery/cabling.h"
#include "tests/link/npstationprocess.h"
#include "tests/link/nptransportrig.h"
#include "tests/model/modelthread.h"

using namespace np::network;

namespace {
// "destination frame" of every frame the station received for its routing port.
QStringList routingFramesIn(const QString &log)
{
    // Group 1 captures the frame's hex text and group 2 its destination address, and only lines
    // that carry "ports=F/" match at all.
    static const QRegularExpression frame(QStringLiteral(" rx ([0-9A-F]+) dst=(\\d+) src=\\d+ ports=F/"));
    QStringList out;
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = frame.match(line);
        // A line whose destination field is 255 is skipped. Every other match becomes "dst hex",
        // so a frame "0A1B" sent to station 2 is listed as "2 0A1B", which is the format of the
        // golden lines.
        if (m.hasMatch() && m.captured(2) != QLatin1String("255"))
            out << m.captured(2) + QLatin1Char(' ') + m.captured(1);
    }
    return out;
}
} // namespace

class TestRoutingEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lineOfThreeStationsAsTheStationSeesIt();

private:
    // hops() reads out right after m_model.run returns, so these checks rely on run having
    // executed the lambda in the model thread by then.
    ModelThread m_model;
    ConnectionTypeProcessor m_connectionType;
};

void TestRoutingEndToEnd::initTestCase()
{
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<NpControlInfo>("NpControlInfo");
    // The IP2COM factory has to be registered before captureTransceiver below can open a port
    // string that starts with "IP2COM\".
    QVERIFY(startNpTransport({{QStringLiteral("IP2COM"), new Ip2ComFactory}}));
}

void TestRoutingEndToEnd::cleanupTestCase()
{
    // The facade is released once, after the last test function.
    qel_core::transport_facade::TransportSystemFacade::releaseInstance();
}

void TestRoutingEndToEnd::lineOfThreeStationsAsTheStationSeesIt()
{
    QFile golden(QStringLiteral(KAVRIX_SOURCE_DIR "/tests/discovery/data/routing_line_xyz.golden"));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QStringList expected;
    for (const QString &line : QString::fromLatin1(golden.readAll()).split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            expected << line;
    }
    // Blank lines and lines starting with '#' are dropped, so the count covers frame lines only.
    QCOMPARE(expected.size(), 36);

    QTemporaryDir dir;
    QFile scenario(dir.path() + QStringLiteral("/scenario.json"));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    // The station at address 5 is the attached one; stations 2 and 3 lie beyond it.
    scenario.write(R"({"stations": [{"address": 5, "attached": true}, {"address": 2}, {"address": 3}]})");
    scenario.close();
    NpStationProcess station;
    QVERIFY(station.start({"--tcp", "127.0.0.1:0", "--scenario", scenario.fileName()}));
    const QString port = QStringLiteral("IP2COM\\127.0.0.1:%1").arg(station.tcpPort());

    QSharedPointer<NpNetwork> network;
    QList<QSharedPointer<TarvexNpDevice>> devices;
    m_model.run([&] {
        network.reset(new NpNetwork(1, QStringLiteral("NpNetwork"), 0, &m_connectionType));
        // The segment order matches the scenario: 5 first, then 2 and 3.
        network->setSegment({5, 2, 3});
        auto *manager = static_cast<NpManager *>(network->ensureManager().data());
        manager->setTimeout(1);
        // captureTransceiver returns the port name it captured, so an equal string means the
        // manager holds the station's port.
        QCOMPARE(manager->captureTransceiver(port, false), port);
        // Each pair is (id, address), giving ids 1 to 3 at addresses 5, 2 and 3, each named after
        // its address.
        for (const QPair<int, int> &d : QList<QPair<int, int>> {{1, 5}, {2, 2}, {3, 3}})
            devices << network->newDevice(d.first, d.second, QString::number(d.second))
                           .dynamicCast<TarvexNpDevice>();
        // The manager is cabled to address 5, then np_b of 5 to np_a of 2, then np_b of 2 to np_a
        // of 3, which forms a line.
        cableToManager(manager, devices.at(0).data());
        cableStations(devices.at(0).data(), "np_b", devices.at(1).data(), "np_a");
        cableStations(devices.at(1).data(), "np_b", devices.at(2).data(), "np_a");
    });
    auto hops = [&] {
        QList<int> out;
        m_model.run([&] {
            for (const auto &d : devices)
                out << d->hopDistance();
        });
        return out;
    };
    // Distances 1, 2 and 3 show the model has traced the whole line; the comparison is retried for
    // up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(hops(), QList<int>({1, 2, 3}), 10000);

    QSharedPointer<QList<bool>> results(new QList<bool>);
    // The slot runs in whichever thread emits, because the connection is direct, so the list is
    // guarded by the mutex. Both pointers are captured by value, so the lambda's copies stay valid
    // for as long as it exists.
    QSharedPointer<QMutex> mutex(new QMutex);
    auto *router = new ExtNpRouter(network.data());
    // The QPointer turns null when the router is destroyed, and the wait below takes that as the
    // end of the download.
    QPointer<ExtNpRouter> alive(router);
    connect(
        router, &ExtNpRouter::routingFinished, router,
        [results, mutex](bool ok) {
            QMutexLocker lock(mutex.data());
            *results << ok;
        },
        Qt::DirectConnection);
    // The queued call runs onBegin once the event loop is spun inside the QTRY wait.
    QMetaObject::invokeMethod(router, "onBegin", Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 60000);
    {
        QMutexLocker lock(mutex.data());
        // The signal must have fired exactly once, and with true.
        QCOMPARE(*results, QList<bool>() << true);
    }
    const QStringList received = routingFramesIn(station.logText());
    // The counts are compared before the frames, so a short or long log fails here instead of at
    // an index.
    QCOMPARE(received.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(received.at(i), expected.at(i));
    m_model.run([&] {
        for (const auto &d : devices)
            QVERIFY(!d->isBlocked());
        // Network control is switched off before the devices and the network are dropped, and all
        // of this happens inside the model thread.
        network->npManager()->onControlNetwork(false);
        devices.clear();
        network.reset();
    });
}

// The test needs only a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRoutingEndToEnd)
#include "tst_routing_e2e.moc"
