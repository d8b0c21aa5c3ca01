// The routing-table download against the NP manager and the transport facade, with a transport
// that answers as the test says: tables and neighbour records from the cabling, frame order,
// resends, cancel, progress, rings and the cases where nothing is written.

#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <functional>

#include "discovery/extnprouter.h"
#include "discovery/npmanager.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "model/connection.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"
#include "tests/discovery/cabling.h"
#include "tests/discovery/scriptedtransport.h"
#include "tests/model/logcollector.h"

using namespace np::network;
using qel_core::transport_facade::TransportSystemFacade;

namespace {
// Filled from routingFinished, so one entry per emission; a single entry in each list shows that
// the router ended exactly once.
struct Outcome
{
    QList<bool> results;
    QList<int> progressAtEnd;
};

// Uppercase hex with spaces between bytes; for example the bytes 0x01 and 0x1C give "01 1C".
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// 254 table entries from a station's chunks (the first chunk included, which must agree).
QByteArray tableOf(const QList<Sent> &frames)
{
    // Byte 1 of each chunk is the 1-based address it starts at, byte 2 the entry count and bytes 3
    // onward the entries. The neighbour record, with start byte 0xFF, and payloads under 3 bytes
    // are skipped. Later chunks overwrite earlier ones, so the table covers 9 × 28 + 2 = 254
    // addresses.
    QByteArray table(254, '\0');
    for (const Sent &s : frames) {
        const QByteArray p = s.packet.payload();
        if (p.size() < 3 || quint8(p.at(1)) == 0xFF)
            continue;
        const int start = quint8(p.at(1));
        // Start 29 with 28 entries fills indices 28..55 of the table, that is addresses 29..56.
        table.replace(start - 1, quint8(p.at(2)), p.mid(3));
    }
    return table;
}

// Codes by address: "5=0F 2=02 3=02" for the entries that are not 0xFF.
QString reachable(const QByteArray &table)
{
    // Entry i belongs to address i + 1; 0xFF entries are left out, so a table with only index 4
    // set to 0x0F gives "5=0F".
    QStringList out;
    for (int i = 0; i < table.size(); ++i) {
        if (quint8(table.at(i)) != 0xFF)
            out << QStringLiteral("%1=%2")
                       .arg(i + 1)
                       .arg(quint8(table.at(i)), 2, 16, QLatin1Char('0'))
                       .toUpper();
    }
    return out.join(QLatin1Char(' '));
}
} // namespace

class TestExtNpRouter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void lineOfThreeStations();
    void resends_data();
    void resends();
    void cancelUnblocksAndEndsOnce();
    void progressByStation();
    void ringEndsWithShortestWays();
    void nothingToWrite_data();
    void nothingToWrite();
    void withoutGatewayTheFirstChunkStartsAtOne();
    void externRequestWithoutTransportFailsAtOnce();
    void networkDroppedDuringADownloadEndsInItsThread();
    void directionChecksLogTheirOwnStation_data();
    void directionChecksLogTheirOwnStation();

private:
    // The device is named by its address in decimal; id and address are set separately so a test
    // can give them different values.
    QSharedPointer<TarvexNpDevice> station(int id, int address);
    // Runs a router on the network until it is gone; the outcome seen from its own thread.
    void run(Outcome &outcome, std::function<void(ExtNpRouter *)> whileRunning = nullptr);
    // Keeps the transport's frames in send order, filtered by destination network address.
    QList<Sent> framesTo(int address) const;

    ScriptedTransport *m_transport = nullptr;
    QSharedPointer<NpNetwork> m_network;
    NpManager *m_manager = nullptr;
};

void TestExtNpRouter::initTestCase()
{
    qRegisterMetaType<NpPacket>("NpPacket");
    TransportSystemFacade *facade = TransportSystemFacade::instance();
    // The facade is started and the scripted transport registered once for every test; init only
    // resets the transport's replies.
    QVERIFY(facade->start());
    m_transport = new ScriptedTransport;
    facade->registerTransport(m_transport);
}

void TestExtNpRouter::init()
{
    m_transport->reset(ScriptedTransport::Echo);
    // Each test gets a fresh network with no connection-type processor, and a manager made through
    // ensureManager.
    m_network.reset(new NpNetwork(1, QStringLiteral("n"), 0, nullptr));
    m_manager = static_cast<NpManager *>(m_network->ensureManager().data());
}

void TestExtNpRouter::cleanup()
{
    m_manager = nullptr;
    m_network.reset();
    // Delivers pending deferred deletions, so objects released with deleteLater are gone before
    // the next test builds its network.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestExtNpRouter::cleanupTestCase()
{
    TransportSystemFacade::releaseInstance();
}

QSharedPointer<TarvexNpDevice> TestExtNpRouter::station(int id, int address)
{
    return m_network->newDevice(id, address, QString::number(address)).dynamicCast<TarvexNpDevice>();
}

void TestExtNpRouter::run(Outcome &outcome, std::function<void(ExtNpRouter *)> whileRunning)
{
    // Shared with the router's thread, so nothing of this frame is reached after it returns.
    QSharedPointer<Outcome> seen(new Outcome);
    // The lambda takes shared copies of the outcome and this mutex, so neither dies with this
    // stack frame.
    QSharedPointer<QMutex> mutex(new QMutex);
    auto *router = new ExtNpRouter(m_network.data());
    QPointer<ExtNpRouter> alive(router);
    // The thread is captured before the start, so the test can later see it vanish after the
    // router.
    QPointer<QThread> thread(router->thread());
    // A direct connection runs the lambda in the emitting thread, hence the mutex; progress is
    // read at the very moment the router reports its end.
    connect(
        router, &ExtNpRouter::routingFinished, router,
        [seen, mutex, router](bool ok) {
            QMutexLocker lock(mutex.data());
            seen->results << ok;
            seen->progressAtEnd << router->progress();
        },
        Qt::DirectConnection);
    // Queued, so onBegin starts from the router's own event loop while the test goes on to
    // whileRunning.
    QMetaObject::invokeMethod(router, "onBegin", Qt::QueuedConnection);
    if (whileRunning)
        whileRunning(router);
    // The router and then its thread go away by themselves.
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 20000);
    // The copy is made under the lock, in case a late emission is still writing.
    QMutexLocker lock(mutex.data());
    outcome = *seen;
}

QList<Sent> TestExtNpRouter::framesTo(int address) const
{
    QList<Sent> out;
    for (const Sent &s : m_transport->frames()) {
        if (s.packet.destinationNetworkAddress() == address)
            out << s;
    }
    return out;
}

void TestExtNpRouter::lineOfThreeStations()
{
    // X (5) on the agent's port, Y (2) on X's "np_b" through its "np_a", Z (3) on Y's "np_b".
    auto x = station(1, 5);
    auto y = station(2, 2);
    auto z = station(3, 3);
    cableToManager(m_manager, x.data());
    cableStations(x.data(), "np_b", y.data(), "np_a");
    cableStations(y.data(), "np_b", z.data(), "np_a");
    // Works out the hop distances along the cabling: 1, 2 and 3 for the line X-Y-Z.
    m_manager->updateConnectedDevices();
    QCOMPARE(QList<int>({x->hopDistance(), y->hopDistance(), z->hopDistance()}), QList<int>({1, 2, 3}));

    Outcome outcome;
    run(outcome);
    QCOMPARE(outcome.results, QList<bool>() << true);
    QCOMPARE(outcome.progressAtEnd, QList<int>() << 100);
    const QList<Sent> frames = m_transport->frames();
    // Each station gets 12 frames (the first chunk, ten table chunks and the neighbour record), so
    // 3 stations make 36. Sampling every twelfth frame gives the stations in hop order.
    QCOMPARE(frames.size(), 36);
    QStringList order;
    for (int i = 0; i < frames.size(); i += 12)
        order << QString::number(frames.at(i).packet.destinationNetworkAddress());
    QCOMPARE(order,
        QStringList() << "5"
                      << "2"
                      << "3");

    // 0F marks the station itself. The tables show 02 toward stations reached over np_b and 01
    // toward those over np_a; for example Y has X on np_a, so 5=01.
    const QMap<int, QString> tables {{5, "2=02 3=02 5=0F"}, {2, "2=0F 3=02 5=01"}, {3, "2=01 3=0F 5=01"}};
    const QMap<int, QString> neighbours {
        {5, "01 FF 04 FF FF 02 FF"}, {2, "01 FF 04 FF 05 03 FF"}, {3, "01 FF 04 FF 02 FF FF"}};
    // For Y and Z the first chunk holds 28 entries starting at X's address 5, that is addresses
    // 5..32.
    const QMap<int, int> firstStart {{5, 1}, {2, 5}, {3, 5}};
    for (int address : {5, 2, 3}) {
        const QList<Sent> own = framesTo(address);
        QCOMPARE(own.size(), 12);
        const QByteArray table = tableOf(own);
        QCOMPARE(reachable(table), tables.value(address));
        // First the chunk from the gateway's address (1 for the station on the port), then
        // the table from address 1 on, then the neighbour record.
        const QByteArray first = own.first().packet.payload();
        QCOMPARE(quint8(first.at(1)), quint8(firstStart.value(address)));
        QCOMPARE(hex(first.mid(3)), hex(table.mid(firstStart.value(address) - 1, 28)));
        QCOMPARE(first.size(), 3 + 28);
        // Table chunks start at 1, 29, … 253; each carries 28 entries except the tenth, which
        // carries 2.
        for (int i = 1; i <= 10; ++i) {
            const QByteArray chunk = own.at(i).packet.payload();
            QCOMPARE(quint8(chunk.at(0)), quint8(0x01));
            QCOMPARE(quint8(chunk.at(1)), quint8(1 + (i - 1) * 28));
            QCOMPARE(int(chunk.at(2)), i < 10 ? 28 : 2);
        }
        // In the neighbour record, the fifth and sixth bytes hold the addresses cabled on np_a and
        // np_b, with FF where nothing is cabled; Y has 05 and 03.
        QCOMPARE(hex(own.at(11).packet.payload()), neighbours.value(address));
        for (const Sent &s : own) {
            // Every frame, whatever its station, goes to port 15 from network address 5, port 0,
            // waits for an answer, and uses the manager's timeout for the destination device.
            QCOMPARE(s.packet.destinationPortAddress(), 15);
            QCOMPARE(s.packet.sourceNetworkAddress(), 5);
            QCOMPARE(s.packet.sourcePortAddress(), 0);
            QVERIFY(s.packet.cdFlag());
            QVERIFY(s.packet.sureTypeFrFlag());
            QCOMPARE(int(s.control.priority), 1);
            QVERIFY(s.control.waitAnswer);
            QCOMPARE(s.control.timeout, m_manager->deviceTimeout(m_network->deviceByAddress(address).data()));
        }
    }
    // Every device is unblocked again once the download ends.
    for (const auto &d : m_network->npDevices())
        QVERIFY(!d->isBlocked());
}

void TestExtNpRouter::resends_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("wrongAnswers");
    QTest::addColumn<bool>("ok");
    QTest::newRow("good answer to the third resend") << 3 << false << true;
    QTest::newRow("fourth failure aborts") << 4 << false << false;
    QTest::newRow("wrong answers count as failures") << 3 << true << true;
    QTest::newRow("fourth wrong answer aborts") << 4 << true << false;
}

void TestExtNpRouter::resends()
{
    QFETCH(int, failures);
    QFETCH(bool, wrongAnswers);
    QFETCH(bool, ok);
    auto x = station(1, 5);
    x->setHopDistance(1);
    // The second frame fails (or is answered wrongly) that many times.
    QList<ScriptedTransport::Reply> plan {ScriptedTransport::Echo};
    for (int i = 0; i < failures; ++i)
        plan << (wrongAnswers ? ScriptedTransport::Wrong : ScriptedTransport::Fail);
    m_transport->reset(ScriptedTransport::Echo, plan);
    Outcome outcome;
    run(outcome);
    QCOMPARE(outcome.results, QList<bool>() << ok);
    const QList<Sent> frames = m_transport->frames();
    // Three failures followed by success give 12 + 3 = 15 frames. Four failures give the first
    // frame plus 4 sends of the second, that is 5 frames.
    QCOMPARE(frames.size(), ok ? 12 + failures : 1 + failures);
    // The second frame once and then resent: at most four times in all.
    const int sends = ok ? failures + 1 : failures;
    for (int i = 2; i <= sends; ++i)
        QCOMPARE(hex(frames.at(i).packet.payload()), hex(frames.at(1).packet.payload()));
    // After the last resend, the download moves on to the next chunk.
    if (ok)
        QVERIFY(frames.at(sends + 1).packet.payload() != frames.at(1).packet.payload());
    QVERIFY(!x->isBlocked());
}

void TestExtNpRouter::cancelUnblocksAndEndsOnce()
{
    auto x = station(1, 5);
    auto y = station(2, 6);
    x->setHopDistance(1);
    y->setHopDistance(2);
    // Hold leaves answers pending until answerLast, so the router stays on its first frame with
    // both devices blocked.
    m_transport->reset(ScriptedTransport::Hold);
    Outcome outcome;
    run(outcome, [&](ExtNpRouter *router) {
        QTRY_COMPARE(m_transport->frames().size(), 1);
        QVERIFY(x->isBlocked());
        QVERIFY(y->isBlocked());
        // Two cancels must still give a single false result, and the late echo must not send any
        // further frame.
        QMetaObject::invokeMethod(router, "onCancel", Qt::QueuedConnection);
        QMetaObject::invokeMethod(router, "onCancel", Qt::QueuedConnection);
        // A late answer finds the router finished.
        m_transport->answerLast(ScriptedTransport::Echo);
    });
    QCOMPARE(outcome.results, QList<bool>() << false);
    QCOMPARE(m_transport->frames().size(), 1);
    QVERIFY(!x->isBlocked());
    QVERIFY(!y->isBlocked());
}

void TestExtNpRouter::progressByStation()
{
    QList<QSharedPointer<TarvexNpDevice>> line;
    for (int i = 1; i <= 4; ++i) {
        line << station(i, 10 + i);
        line.last()->setHopDistance(i);
    }
    // Four stations at hops 1..4 with 12 frames each, answered one by one; progress sampled at
    // each station's first frame goes 25, 50, 75, 100, which counts the station now being written.
    m_transport->reset(ScriptedTransport::Hold);
    QList<int> progress;
    Outcome outcome;
    run(outcome, [&](ExtNpRouter *router) {
        for (int frame = 0; frame < 48; ++frame) {
            QTRY_COMPARE(m_transport->frames().size(), frame + 1);
            if (frame % 12 == 0)
                progress << router->progress();
            m_transport->answerLast(ScriptedTransport::Echo);
        }
    });
    QCOMPARE(progress, QList<int>({25, 50, 75, 100}));
    QCOMPARE(outcome.results, QList<bool>() << true);
}

void TestExtNpRouter::ringEndsWithShortestWays()
{
    // X (5) on the port; X.b - Y(2).a, Y.b - Z(3).a, Z.b - W(4).a, W.b - X.a.
    auto x = station(1, 5);
    auto y = station(2, 2);
    auto z = station(3, 3);
    auto w = station(4, 4);
    cableToManager(m_manager, x.data());
    cableStations(x.data(), "np_b", y.data(), "np_a");
    cableStations(y.data(), "np_b", z.data(), "np_a");
    cableStations(z.data(), "np_b", w.data(), "np_a");
    cableStations(w.data(), "np_b", x.data(), "np_a");
    m_manager->updateConnectedDevices();
    // In the ring, W is two hops from X through X's np_a, so the hop distances are 1, 2, 3, 2; Z
    // is two hops away either way.
    QCOMPARE(QList<int>({x->hopDistance(), y->hopDistance(), z->hopDistance(), w->hopDistance()}),
        QList<int>({1, 2, 3, 2}));

    Outcome outcome;
    run(outcome);
    QCOMPARE(outcome.results, QList<bool>() << true);
    QStringList order;
    const QList<Sent> frames = m_transport->frames();
    QCOMPARE(frames.size(), 48);
    for (int i = 0; i < frames.size(); i += 12)
        order << QString::number(frames.at(i).packet.destinationNetworkAddress());
    QCOMPARE(order,
        QStringList() << "5"
                      << "2"
                      << "4"
                      << "3");
    // The nearer way wins; at equal length the later direction.
    QCOMPARE(reachable(tableOf(framesTo(5))), QStringLiteral("2=02 3=02 4=01 5=0F"));
    QCOMPARE(reachable(tableOf(framesTo(2))), QStringLiteral("2=0F 3=02 4=02 5=01"));
    QCOMPARE(reachable(tableOf(framesTo(4))), QStringLiteral("2=02 3=01 4=0F 5=02"));
    QCOMPARE(reachable(tableOf(framesTo(3))), QStringLiteral("2=01 3=0F 4=02 5=02"));
    // X's record now names W (04) on np_a as well as Y (02) on np_b.
    QCOMPARE(hex(framesTo(5).last().packet.payload()), QStringLiteral("01 FF 04 FF 04 02 FF"));
    // Z's first chunk still starts at the gateway X's address, 5.
    QCOMPARE(quint8(framesTo(3).first().packet.payload().at(1)), quint8(5));
}

void TestExtNpRouter::nothingToWrite_data()
{
    QTest::addColumn<QString>("network");
    QTest::newRow("no devices") << "empty";
    QTest::newRow("no manager") << "unmanaged";
    QTest::newRow("no hop distance") << "unreached";
    QTest::newRow("not working") << "idle";
}

void TestExtNpRouter::nothingToWrite()
{
    QFETCH(QString, network);
    QSharedPointer<TarvexNpDevice> d;
    if (network == QLatin1String("unmanaged")) {
        // Replaces the network made in init with one on which ensureManager is never called.
        m_network.reset(new NpNetwork(1, QStringLiteral("n"), 0, nullptr));
        d = station(1, 5);
        d->setHopDistance(1);
    } else if (network != QLatin1String("empty")) {
        d = station(1, 5);
        // A hop distance of -1 leaves the station unreached; in the idle case its work state is
        // turned off instead.
        d->setHopDistance(network == QLatin1String("unreached") ? -1 : 1);
        if (network == QLatin1String("idle"))
            d->setWorkState(false);
    }
    // No spy is made in the "empty" case, since there is no device to watch.
    QScopedPointer<QSignalSpy> blocked(
        d ? new QSignalSpy(d.data(), &TarvexNpDevice::blockedChanged) : nullptr);
    Outcome outcome;
    run(outcome);
    QCOMPARE(outcome.results, QList<bool>() << false);
    QCOMPARE(outcome.progressAtEnd, QList<int>() << 0);
    QVERIFY(m_transport->frames().isEmpty());
    if (d) {
        // Devices that were taken are blocked and unblocked again.
        QCOMPARE(blocked->size(), network == QLatin1String("unmanaged") ? 0 : 2);
        QVERIFY(!d->isBlocked());
    }
}

void TestExtNpRouter::withoutGatewayTheFirstChunkStartsAtOne()
{
    // The station at hop distance 1 does not work, so there is no gateway.
    auto x = station(1, 5);
    auto y = station(2, 9);
    cableStations(x.data(), "np_b", y.data(), "np_a");
    x->setHopDistance(1);
    y->setHopDistance(2);
    x->setWorkState(false);
    Outcome outcome;
    run(outcome);
    QCOMPARE(outcome.results, QList<bool>() << true);
    const QList<Sent> frames = framesTo(9);
    QCOMPARE(frames.size(), 12);
    // 0x1C is 28, so the first chunk carries 28 entries from address 1, since there is no gateway
    // address to start from.
    QCOMPARE(hex(frames.first().packet.payload().left(3)), QStringLiteral("01 01 1C"));
    QCOMPARE(reachable(tableOf(frames)), QStringLiteral("5=01 9=0F"));
    // Station 9 has X (05) on np_a and nothing on np_b.
    QCOMPARE(hex(frames.last().packet.payload()), QStringLiteral("01 FF 04 FF 05 FF FF"));
}

void TestExtNpRouter::externRequestWithoutTransportFailsAtOnce()
{
    NpPacket packet;
    packet.setDestinationNetworkAddress(5);
    packet.setPayload(QByteArray::fromHex("010203"));
    QSignalSpy answers(m_manager, &NpManager::receivedExternNpResponse);
    // No facade at all.
    m_manager->setFacade(nullptr);
    // With no facade, the answer comes back at once, before the call returns, flagged false and
    // carrying the request's own payload.
    m_manager->sendExternNpRequest(packet, true);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().at(1).toBool(), false);
    QCOMPARE(hex(answers.first().at(0).value<NpPacket>().payload()), QStringLiteral("01 02 03"));
    // A facade without an NP transport.
    TransportSystemFacade bare;
    QVERIFY(bare.start());
    // A facade that is started but has no NP transport registered fails the same way.
    m_manager->setFacade(&bare);
    m_manager->sendExternNpRequest(packet, true);
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.last().at(1).toBool(), false);
    // The singleton facade goes back to the manager, so the later tests still reach the scripted
    // transport.
    m_manager->setFacade(TransportSystemFacade::instance());
    bare.stop();
}

void TestExtNpRouter::networkDroppedDuringADownloadEndsInItsThread()
{
    auto x = station(1, 5);
    x->setHopDistance(1);
    // The holders are shared, so the destroyed lambdas can record the thread wherever and whenever
    // they run.
    QSharedPointer<QThread *> deviceGone(new QThread *(nullptr));
    QSharedPointer<QThread *> managerGone(new QThread *(nullptr));
    connect(
        x.data(), &QObject::destroyed, x.data(), [deviceGone] { *deviceGone = QThread::currentThread(); },
        Qt::DirectConnection);
    connect(
        m_manager, &QObject::destroyed, m_manager, [managerGone] { *managerGone = QThread::currentThread(); },
        Qt::DirectConnection);
    m_transport->reset(ScriptedTransport::Hold);
    Outcome outcome;
    run(outcome, [&](ExtNpRouter *router) {
        QTRY_COMPARE(m_transport->frames().size(), 1);
        // The router now holds the last references to the device and the manager.
        x.reset();
        m_manager = nullptr;
        m_network.reset();
        // Once the test has dropped its references, the device must still be alive, held only by
        // the running router.
        QVERIFY(!*deviceGone);
        QMetaObject::invokeMethod(router, "onCancel", Qt::QueuedConnection);
    });
    QCOMPARE(outcome.results, QList<bool>() << false);
    QTRY_VERIFY(*deviceGone && *managerGone);
    // Both the device and the manager must be destroyed in the test's thread, where they were
    // created, and not in the router's thread.
    QCOMPARE(*deviceGone, QThread::currentThread());
    QCOMPARE(*managerGone, QThread::currentThread());
}

void TestExtNpRouter::directionChecksLogTheirOwnStation_data()
{
    QTest::addColumn<int>("stations");
    QTest::newRow("3") << 3;
    QTest::newRow("12") << 12;
}

// A station's check of a direction logs what that station shows (its connectors and the neighbour
// on the direction), not every step of the walk beyond it: the records grow with the stations,
// not with their square (a download to a full network filled the day's log at once).
void TestExtNpRouter::directionChecksLogTheirOwnStation()
{
    QFETCH(int, stations);
    // A line: station 1 on the agent's port, station i's "np_b" to station i+1's "np_a".
    QList<QSharedPointer<TarvexNpDevice>> line;
    for (int i = 1; i <= stations; ++i) {
        line << station(i, i);
        if (i == 1)
            cableToManager(m_manager, line.last().data());
        else
            cableStations(line.at(i - 2).data(), "np_b", line.last().data(), "np_a");
    }
    m_manager->updateConnectedDevices();
    LogCollector log;
    Outcome outcome;
    run(outcome);
    QCOMPARE(outcome.results, QList<bool>() << true);
    const QString who = QStringLiteral("ExtNpRouter::checkDirection|");
    // Waits until three checks per station have logged "Stopped".
    QTRY_COMPARE_WITH_TIMEOUT(log.records().filter(who + "Stopped").size(), 3 * stations, 20000);
    const QStringList records = log.records().filter(who);
    const QRegularExpression named(QStringLiteral("for addr=(\\d+)"));
    QString checked;
    for (const QString &r : records) {
        // A record without "for addr=" captures an empty string and fails the check; every record
        // must name the address whose check started last.
        const QString address = named.match(r).captured(1);
        if (r.startsWith(who + "Started"))
            checked = address;
        QVERIFY2(!address.isEmpty() && address == checked, qPrintable(r));
    }
    // For each station and direction: the start, its four connectors, the end; and the
    // neighbour on "np_a" (all but the first) and on "np_b" (all but the last).
    QCOMPARE(records.size(), 3 * stations * 6 + 2 * (stations - 1));
}

QTEST_GUILESS_MAIN(TestExtNpRouter)
#include "tst_extnprouter.moc"
