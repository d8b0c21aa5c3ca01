#pragma once

#include "npstationprocess.h"
#include "tranceiverprobe.h"

#include <QtTest>

// The transceiver scenarios every port kind runs against the simulated station at address 5:
// each request is answered exactly once, with the result the station's behaviour calls for.
namespace stationscenarios {

inline QStringList names()
{
    return {QStringLiteral("presence"), QStringLiteral("tableRead"), QStringLiteral("retryAfterSilence"),
            QStringLiteral("noAnswer"), QStringLiteral("trap"), QStringLiteral("splitAnswer"),
            QStringLiteral("garbageBefore"), QStringLiteral("twoInARow")};
}

// One scenario; failures are reported through QtTest (check QTest::currentTestFailed()).
inline void run(const QString& scenario, NpStationProcess& station, TranceiverProbe& probe)
{
    using Id = qel_core::transport_facade::TransportMessageId;
    if (scenario == QLatin1String("presence")) {
        const Id id = probe.submit(5, 11, QByteArray::fromHex("80"));
        QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(id).size(), 1, 10000);
        QCOMPARE(probe.repliesFor(id).first().command, 0);
        QCOMPARE(probe.repliesFor(id).first().packet.payload(), QByteArray::fromHex("80"));
        QCOMPARE(probe.repliesFor(id).first().packet.sourceNetworkAddress(), 5);
    } else if (scenario == QLatin1String("tableRead")) {
        QCOMPARE(station.command("set 5 3 10 0102"), QByteArray("ok"));
        const Id id = probe.submit(5, 3, QByteArray::fromHex("10"));
        QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(id).size(), 1, 10000);
        QCOMPARE(probe.repliesFor(id).first().command, 0);
        QCOMPARE(probe.repliesFor(id).first().packet.payload(), QByteArray::fromHex("100102"));
    } else if (scenario == QLatin1String("retryAfterSilence")) {
        QCOMPARE(station.command("misbehave 5 silent 1"), QByteArray("ok"));
        const Id id = probe.submit(5, 11, QByteArray::fromHex("80"), 1000, 3);
        QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(id).size(), 1, 10000);
        QCOMPARE(probe.repliesFor(id).first().command, 0);
        // The first try went unanswered; a slow answer under load may cost one try more.
        QVERIFY(station.stats().value(QStringLiteral("rx_5")).toInt() >= 2);
    } else if (scenario == QLatin1String("noAnswer")) {
        QCOMPARE(station.command("misbehave 5 silent 0"), QByteArray("ok"));
        const Id id = probe.submit(5, 11, QByteArray::fromHex("80"), 300, 2);
        QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(id).size(), 1, 10000);
        QCOMPARE(probe.repliesFor(id).first().command, 1);
        QCOMPARE(station.stats().value(QStringLiteral("rx_5")).toInt(), 2);
        QTest::qWait(500);
        QCOMPARE(probe.repliesFor(id).size(), 1);
    } else if (scenario == QLatin1String("trap")) {
        // A UDP converter learns where to send only from a first request.
        const Id id = probe.submit(5, 11, QByteArray::fromHex("80"));
        QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(id).size(), 1, 10000);
        QVERIFY(station.command("trap 5 3 1001 0").startsWith("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(0).size(), 1, 10000);
        const TranceiverProbe::Reply trap = probe.repliesFor(0).first();
        QCOMPARE(trap.command, 10);
        QCOMPARE(trap.packet.sourceNetworkAddress(), 5);
        QCOMPARE(trap.packet.payload(), QByteArray::fromHex("1001"));
    } else if (scenario == QLatin1String("splitAnswer")) {
        QCOMPARE(station.command("misbehave 5 split 1 3"), QByteArray("ok"));
        const Id id = probe.submit(5, 11, QByteArray::fromHex("80"));
        QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(id).size(), 1, 10000);
        QCOMPARE(probe.repliesFor(id).first().command, 0);
        QCOMPARE(probe.repliesFor(id).first().packet.payload(), QByteArray::fromHex("80"));
    } else if (scenario == QLatin1String("garbageBefore")) {
        QCOMPARE(station.command("misbehave 5 garbage 1"), QByteArray("ok"));
        const Id id = probe.submit(5, 11, QByteArray::fromHex("80"));
        QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(id).size(), 1, 10000);
        QCOMPARE(probe.repliesFor(id).first().command, 0);
    } else if (scenario == QLatin1String("twoInARow")) {
        QCOMPARE(station.command("set 5 3 20 AA"), QByteArray("ok"));
        const Id a = probe.submit(5, 3, QByteArray::fromHex("20"));
        const Id b = probe.submit(5, 11, QByteArray::fromHex("80"));
        QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(b).size(), 1, 10000);
        QCOMPARE(probe.repliesFor(a).size(), 1);
        QCOMPARE(probe.repliesFor(a).first().packet.payload(), QByteArray::fromHex("20AA"));
        QCOMPARE(probe.repliesFor(b).first().packet.payload(), QByteArray::fromHex("80"));
    } else {
        QFAIL("unknown scenario");
    }
}

// The rows of a stationScenarios_data(): one per scenario.
inline void addRows()
{
    QTest::addColumn<QString>("scenario");
    for (const QString& name : names())
        QTest::newRow(qPrintable(name)) << name;
}

// One scenario through a transceiver on the unit; the station's frame log is shown when it failed.
inline void runOnUnit(const QString& scenario, NpStationProcess& station, SerialPortUnit* unit)
{
    {
        TranceiverProbe probe(unit);
        run(scenario, station, probe);
    }
    if (QTest::currentTestFailed())
        qWarning().noquote() << station.logText();
}

} // namespace stationscenarios
