#pragma once

#include "npstationprocess.h"
#include "tranceiverprobe.h"

#include <QtTest>

// The transceiver scenarios every port kind runs against the simulated station at address 5:
// each request is answered exactly once, with the result the station's behaviour calls for.
// lineNames() are the scenarios of a byte line (not USB, whose report never carries less than a
// message); they need the stations 1 to 8 (stationArguments()).
namespace stationscenarios {

inline QStringList lineNames()
{
    return {QStringLiteral("piecesInOrder"), QStringLiteral("manyInFlight")};
}

// The station arguments of the line scenarios: stations 1 to 8 (5 among them).
inline QStringList stationArguments()
{
    QStringList arguments;
    for (int s = 1; s <= 8; ++s)
        arguments << QStringLiteral("--station") << QString::number(s);
    return arguments;
}

inline QStringList names()
{
    return {QStringLiteral("presence"), QStringLiteral("tableRead"), QStringLiteral("retryAfterSilence"),
            QStringLiteral("noAnswer"), QStringLiteral("trap"), QStringLiteral("splitAnswer"),
            QStringLiteral("garbageBefore"), QStringLiteral("twoInARow")};
}

// Frames that reach the port in many small pieces are still cut whole and in the order they were
// sent: answers the station splits or sends behind garbage, one request after the other, then a
// burst of unsolicited frames with garbage between them, written by the station a few bytes at a time.
inline void runPiecesInOrder(NpStationProcess& station, TranceiverProbe& probe)
{
    using Id = qel_core::transport_facade::TransportMessageId;
    // The first request also tells a UDP converter where to send. The time-outs are long: every
    // frame is answered, so a try more would mean bytes that the port left unread.
    constexpr int timeoutMs = 5000;
    QList<Id> ids{probe.submit(5, 11, QByteArray::fromHex("80"), timeoutMs)};
    QTRY_COMPARE_WITH_TIMEOUT(probe.replies.size(), 1, 10000);
    const QList<QByteArray> modes{"misbehave 5 split 0 6", "misbehave 5 garbage 0"};
    QList<QByteArray> payloads;
    for (const QByteArray& mode : modes) {
        QCOMPARE(station.command(mode), QByteArray("ok"));
        for (int i = 0; i < 4; ++i) {
            payloads.append(QByteArray::fromHex("2A") + char(payloads.size() + 1)); // echoed by the station
            ids.append(probe.submit(5, 3, payloads.last(), timeoutMs));
        }
        QTRY_COMPARE_WITH_TIMEOUT(probe.replies.size(), ids.size(), 30000);
    }
    QCOMPARE(station.stats().value(QStringLiteral("rx_5")).toInt(), ids.size());
    QCOMPARE(station.command("misbehave 5 none"), QByteArray("ok"));
    for (int i = 0; i < probe.replies.size(); ++i) {
        QCOMPARE(probe.replies.at(i).id, ids.at(i));
        QCOMPARE(probe.replies.at(i).command, 0);
        if (i > 0)
            QCOMPARE(probe.replies.at(i).packet.payload(), payloads.at(i - 1));
    }

    // The station builds each frame (and sends it once whole); then all of them again as one burst.
    QByteArray burst;
    for (int i = 1; i <= 5; ++i) {
        const QByteArray reply = station.command("trap 5 3 10" + QByteArray::number(40 + i) + " 0");
        QVERIFY(reply.startsWith("ok "));
        burst += QByteArray::fromHex("00FF1377") + QByteArray::fromHex(reply.mid(3).replace(' ', ""));
    }
    QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(0).size(), 5, 10000);
    for (int at = 0, piece = 1; at < burst.size(); at += piece, piece = piece % 3 + 1)
        QCOMPARE(station.command("raw " + burst.mid(at, piece).toHex()), QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(0).size(), 10, 10000);
    const QList<TranceiverProbe::Reply> unsolicited = probe.repliesFor(0);
    for (int i = 0; i < unsolicited.size(); ++i) {
        QCOMPARE(unsolicited.at(i).packet.sourceNetworkAddress(), 5);
        QCOMPARE(unsolicited.at(i).packet.payload(), QByteArray::fromHex("10") + char(0x41 + i % 5));
    }
}

// Two requests in flight to each of eight stations (1 to 8), each answer followed at once by the
// next request to its station, 400 in all: answers arrive while frames are written, and each is
// read as it comes. The time-outs are long: every frame is answered, so a try more would mean
// bytes that the port left unread.
inline void runManyInFlight(NpStationProcess& station, TranceiverProbe& probe)
{
    constexpr int stations = 8;
    constexpr int total = 400;
    constexpr int timeoutMs = 5000;
    QCOMPARE(station.command("reset"), QByteArray("ok"));
    int submitted = 0;
    const auto submitTo = [&](int destination) {
        probe.submit(quint8(destination), 3, QByteArray(1, char(0x10 + submitted % 64)), timeoutMs, 3, 0);
        ++submitted;
    };
    for (int s = 1; s <= stations; ++s) {
        submitTo(s);
        submitTo(s);
    }
    for (int handled = 0; handled < total; ++handled) {
        QVERIFY(QTest::qWaitFor([&] { return probe.replies.size() > handled; }, 30000));
        const TranceiverProbe::Reply reply = probe.replies.at(handled);
        QCOMPARE(reply.command, 0);
        if (submitted < total)
            submitTo(reply.controlInfo.deviceInfo.networkAddress());
    }
    QCOMPARE(station.counter(QStringLiteral("rx_frames")), total);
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
    } else if (scenario == QLatin1String("piecesInOrder")) {
        runPiecesInOrder(station, probe);
    } else if (scenario == QLatin1String("manyInFlight")) {
        runManyInFlight(station, probe);
    } else {
        QFAIL("unknown scenario");
    }
}

// The rows of a stationScenarios_data(): one per scenario, the line scenarios too when asked.
inline void addRows(bool withLineScenarios = false)
{
    QTest::addColumn<QString>("scenario");
    const QStringList all = withLineScenarios ? names() + lineNames() : names();
    for (const QString& name : all)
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
