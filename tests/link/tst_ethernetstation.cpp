// The ETHERNET port against the simulated station as a UDP converter. The station binds a free
// port of its own loopback address and the factory a free block of local ports, so runs that
// share the machine do not meet.
#include "link/np/nppacket.h"
#include "link/ports/ethernetfactory.h"
#include "link/ports/ethernetunit.h"
#include "link/ports/serialportenumerator.h"
#include "stationscenarios.h"
#include "udpports.h"

#include <QPointer>
#include <QUdpSocket>
#include <QtTest>

#include <vector>

namespace {
const QString kStationAddress = QStringLiteral("127.0.0.5");
const QString kPortName = QStringLiteral("ETHERNET\\127.0.0.5");

bool waitGone(const QPointer<SerialPortUnit>& unit, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (unit && !deadline.hasExpired())
        QTest::qWait(10);
    return unit.isNull();
}

quint16 localPortOf(SerialPortUnit* unit)
{
    return qobject_cast<EthernetUnit*>(unit)->localPort();
}

// The station as a UDP converter at addresses 1 to 8 on a free port of its loopback address; the
// port it got, 0 when it did not start.
quint16 startConverter(NpStationProcess& station)
{
    if (!station.start(QStringList{QStringLiteral("--udp"), kStationAddress + QStringLiteral(":0")}
                       + stationscenarios::stationArguments()))
        return 0;
    return quint16(station.ready().value(QStringLiteral("udp")).toString().section(QLatin1Char(':'), 1).toUInt());
}
} // namespace

class TestEthernetStation : public QObject
{
    Q_OBJECT
private slots:
    void boardLocalPorts();
    void stationScenarios_data();
    void stationScenarios();
    void otherHostIsIgnored();
};

void TestEthernetStation::boardLocalPorts()
{
    // The board's range is 65000 to 65099; the same rules on a free block of the same size.
    const quint16 base = freeUdpPortBlock(EthernetFactory::LOCAL_PORT_COUNT);
    QVERIFY(base);
    EthernetFactory factory;
    factory.setLocalPortRange(base, EthernetFactory::LOCAL_PORT_COUNT);
    QPointer<SerialPortUnit> first = factory.createPort(QStringLiteral("ETHERNET\\127.0.0.1"));
    QVERIFY(first);
    QCOMPARE(localPortOf(first), base);
    QCOMPARE(qobject_cast<EthernetUnit*>(first.data())->peerPort(), quint16(65000));
    QPointer<SerialPortUnit> second = factory.createPort(QStringLiteral("ETHERNET\\127.0.0.2"));
    QVERIFY(second);
    QCOMPARE(localPortOf(second), quint16(base + 1));
    first->release();
    QVERIFY(waitGone(first));
    QPointer<SerialPortUnit> third = factory.createPort(QStringLiteral("ETHERNET\\127.0.0.3"));
    QVERIFY(third);
    QCOMPARE(localPortOf(third), base);

    // Up to 100 live units, then none.
    std::vector<QPointer<SerialPortUnit>> units{second, third};
    for (int i = 0; units.size() < 100; ++i) {
        QPointer<SerialPortUnit> unit = factory.createPort(QStringLiteral("ETHERNET\\10.1.%1.%2").arg(i / 200).arg(i % 200 + 1));
        QVERIFY2(unit, qPrintable(QString::number(units.size())));
        units.push_back(unit);
    }
    QSet<quint16> ports;
    for (const auto& unit : units)
        ports.insert(localPortOf(unit));
    QCOMPARE(ports.size(), 100);
    QCOMPARE(*std::min_element(ports.begin(), ports.end()), base);
    QCOMPARE(*std::max_element(ports.begin(), ports.end()), quint16(base + 99));
    QVERIFY(!factory.createPort(QStringLiteral("ETHERNET\\10.2.0.1")));
    for (const auto& unit : units)
        unit->release();
    for (const auto& unit : units)
        QVERIFY(waitGone(unit));
}

void TestEthernetStation::stationScenarios_data()
{
    stationscenarios::addRows(true);
}

void TestEthernetStation::stationScenarios()
{
    QFETCH(QString, scenario);
    NpStationProcess station;
    const quint16 converterPort = startConverter(station);
    QVERIFY(converterPort);
    const quint16 base = freeUdpPortBlock(2);
    QVERIFY(base);
    SerialPortEnumerator registry;
    EthernetFactory factory;
    factory.setLocalPortRange(base, 2);
    factory.setPeerPort(converterPort);
    registry.addFactory(QStringLiteral("ETHERNET"), &factory);
    QPointer<SerialPortUnit> unit = registry.capturePort(kPortName);
    QVERIFY(unit);
    stationscenarios::runOnUnit(scenario, station, unit);
    QMetaObject::invokeMethod(unit.data(), "release", Qt::AutoConnection);
    QVERIFY(waitGone(unit));
}

void TestEthernetStation::otherHostIsIgnored()
{
    NpStationProcess station;
    const quint16 converterPort = startConverter(station);
    QVERIFY(converterPort);
    const quint16 base = freeUdpPortBlock(2);
    QVERIFY(base);
    EthernetFactory factory;
    factory.setLocalPortRange(base, 2);
    factory.setPeerPort(converterPort);
    QPointer<SerialPortUnit> unit = factory.createPort(kPortName);
    QVERIFY(unit);
    TranceiverProbe probe(unit);
    const auto id = probe.submit(5, 11, QByteArray::fromHex("80"));
    QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(id).size(), 1, 10000);

    // A well-formed trap of station 7 from another host, to the port the unit sends from.
    NpPacket forged;
    forged.setDestinationNetworkAddress(0);
    forged.setSourceNetworkAddress(7);
    forged.setDestinationPortAddress(3);
    forged.setSourcePortAddress(3);
    forged.setPayload(QByteArray::fromHex("1001"));
    QUdpSocket intruder;
    QVERIFY(intruder.bind(QHostAddress(QStringLiteral("127.0.0.6")), 0));
    intruder.writeDatagram(EthernetUnit::wrap(forged.toByteArray()), QHostAddress::LocalHost, localPortOf(unit));
    // The same frame from the converter's address is delivered.
    QVERIFY(station.command("trap 5 3 1002 0").startsWith("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(0).size(), 1, 10000);
    QTest::qWait(300);
    QCOMPARE(probe.repliesFor(0).size(), 1);
    QCOMPARE(probe.repliesFor(0).first().packet.sourceNetworkAddress(), 5);
    QCOMPARE(probe.repliesFor(0).first().packet.payload(), QByteArray::fromHex("1002"));
    unit->release();
    QVERIFY(waitGone(unit));
}

QTEST_GUILESS_MAIN(TestEthernetStation)
#include "tst_ethernetstation.moc"
