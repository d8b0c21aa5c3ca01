// The NP manager's reconfiguration queue: stations rebuilt one after the other through the
// device builder, progress, the one result of a run, refusals, stops and second starts. The
// builder's questions go nowhere (the manager has no transport facade); a station's search is
// ended by the test as the builder ends it: built (online), or at once when it is offline.

#include <QAtomicInt>
#include <QDomDocument>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "discovery/npmanager.h"
#include "discovery/npnetworkloader.h"
#include "discovery/npxmlnetworkdatasource.h"
#include "discovery/tarvexnpdevicebuilder.h"
#include "link/transport_facade/exchangemessage.h"
#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"
#include "npdatfixture.h"
#include "tests/model/logcollector.h"

using namespace np::network;

namespace {
// The result texts take the station's address as %1, so Offline.arg(6) is the text for the station
// at address 6.
const QString Offline = QStringLiteral("Now reconfigured device is offline. device: %1");
const QString Refused
    = QStringLiteral("Can not start reconfigure device because it is blocked or it is not working! device: %1");
const QString Cancelled = QStringLiteral("Обновление конфигурации устройства отменено. device: %1");
const QString AlreadyFinished = QStringLiteral("Reconfiguration is already finished!");

// Station states of a row: '+' online, '-' offline, 'b' blocked (online).
struct Stations
{
    // Network 1, named "n", with no connection-type processor.
    NpNetwork network{1, QStringLiteral("n"), 0, nullptr};
    NpManager *manager = nullptr;
    QList<QSharedPointer<TarvexNpDevice>> devices;

    explicit Stations(const QString &states)
    {
        manager = static_cast<NpManager *>(network.ensureManager().data());
        // Without a facade the builder's questions go nowhere, so each search is ended by the
        // test.
        manager->setFacade(nullptr);
        QList<quint8> segment;
        for (int i = 0; i < states.size(); ++i) {
            // The station at row position i gets id i + 1 and address 5 + i; "+-+" gives addresses
            // 5, 6 and 7, with 6 offline.
            const quint8 address = quint8(5 + i);
            auto d = network.newDevice(i + 1, address, QStringLiteral("s%1").arg(address)).dynamicCast<TarvexNpDevice>();
            // Only '-' is offline, so a blocked station is online as well.
            d->setOnline(states.at(i) != QLatin1Char('-'));
            d->setBlocked(states.at(i) == QLatin1Char('b'));
            devices << d;
            segment << address;
        }
        // The segment lists the addresses in row order, which is the order a whole-segment run
        // takes them.
        network.setSegment(segment);
    }
};

// The manager's lock, which guards its queue.
struct ManagerLock : NpManager
{
    // Reaches the manager's mutex() as a member pointer through the derived type, so the test can
    // hold the lock that guards the queue.
    static QMutex &of(NpManager *manager) { return (manager->*(&ManagerLock::mutex))(); }
};

TarvexNpDeviceBuilder *builder()
{
    return TarvexNpDeviceBuilder::instance();
}

// Waits until the builder searches the station, then ends its search as built.
bool buildCurrent(const QSharedPointer<TarvexNpDevice> &station)
{
    // Returns false when the builder does not reach that station within 10 s, so a wrong order
    // fails the caller's QVERIFY instead of building another station.
    if (!QTest::qWaitFor([&] { return builder()->isSearching() && builder()->device() == station; }, 10000))
        return false;
    // An empty identifier list with true as the second argument ends the search the way the
    // builder ends a built, online station.
    builder()->createDevice(QList<TarvexNpIdentifier>(), true, false);
    return true;
}

void startWholeSegment(NpManager *manager)
{
    // With no argument the whole segment is queued; the call is queued so it runs once the test
    // waits in the event loop.
    QMetaObject::invokeMethod(manager, "onReconfigureDevice", Qt::QueuedConnection);
}

// Hands the searching builder the station's answer (from its address and main unit) to a
// request of the main unit.
void answerMainUnit(quint8 address, const QByteArray &payload)
{
    // The answer comes from the station's address and from port address 11, as the builder expects
    // of the main unit.
    NpPacket frame;
    frame.setSourceNetworkAddress(address);
    frame.setSourcePortAddress(11);
    frame.setPayload(payload);
    NpControlInfo control;
    // The control's command is NpResultAnswer, so the builder takes the frame as an answer to its
    // request.
    control.command = NpResultAnswer;
    QSharedPointer<qel_core::transport_facade::ExchangeMessage> message(
        new qel_core::transport_facade::ExchangeMessage);
    message->setTransportType(QStringLiteral("NP"));
    message->setParameters(QVariant::fromValue(control));
    message->setData(QVariant::fromValue(frame));
    // Handed straight to the builder with an empty message id, bypassing any transport.
    builder()->receiveResponceFromTransport(message, qel_core::transport_facade::TransportMessageId());
}

// Lists each block of the station as hex id and hex version joined by a slash, blocks separated by
// spaces; an id of 11 with version 2 gives "b/2".
QString blocksOf(const QSharedPointer<TarvexNpDevice> &station)
{
    QStringList out;
    for (const QSharedPointer<TarvexNpBlock> &b : station->npBlocks())
        out << QString::number(b->id(), 16) + QLatin1Char('/') + QString::number(b->version(), 16);
    return out.join(QLatin1Char(' '));
}
} // namespace

class TestReconfigurationQueue : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void progress_data();
    void progress();
    void oneResultPerRun_data();
    void oneResultPerRun();
    void secondStartStopsTheRunningOne();
    void stopWhileIdle();
    void stationAsksForItself();
    void startedAtOnce_data();
    void startedAtOnce();
    void refusedRequests_data();
    void refusedRequests();
    void resultsOfOtherStationsAreIgnored();
    void controlOffCancelsTheStationWithTheBuilder();
    void queueReadFromAnotherThread();
    void reloadDuringARebuild_data();
    void reloadDuringARebuild();
    void removedStationAsksForItself();
};

void TestReconfigurationQueue::cleanup()
{
    TarvexNpDeviceBuilder::release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestReconfigurationQueue::progress_data()
{
    QTest::addColumn<int>("queued");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("builderProgress");
    QTest::addColumn<int>("percent");
    // The percents fit (done * 100 + builder progress) / queued, rounded down: (100 + 50) / 2 = 75
    // and (100 + 10) / 3 = 36; the builder's 0 in the second row is reported as 1.
    QTest::newRow("2 queued, 1 done, 50") << 2 << 1 << 50 << 75;
    QTest::newRow("1 queued, builder at 0") << 1 << 0 << 0 << 1;
    QTest::newRow("3 queued, 1 done, 10") << 3 << 1 << 10 << 36;
    QTest::newRow("4 queued, 3 done, 100") << 4 << 3 << 100 << 100;
}

void TestReconfigurationQueue::progress()
{
    QFETCH(int, queued);
    QFETCH(int, done);
    QFETCH(int, builderProgress);
    QFETCH(int, percent);
    Stations s(QString(queued, QLatin1Char('+')));
    QSignalSpy progress(s.manager, &NpManager::reconfigurationProgress);
    QSignalSpy finished(s.manager, &NpManager::reconfigurationFinished);
    // Nothing runs: nothing is reported.
    s.manager->onUpdateReconfigurationProgress(qint8(builderProgress), QStringLiteral("x"));
    QCOMPARE(progress.size(), 0);
    startWholeSegment(s.manager);
    for (int i = 0; i < done; ++i)
        QVERIFY(buildCurrent(s.devices.at(i)));
    // Waits until the builder has moved on to the station after the done ones, so the percent
    // counts exactly done stations.
    QVERIFY(QTest::qWaitFor([&] { return builder()->device() == s.devices.at(done); }, 10000));
    s.manager->onUpdateReconfigurationProgress(qint8(builderProgress), QStringLiteral("text"));
    // Progress carries the overall percent first and the builder's text second.
    QCOMPARE(progress.last().at(0).toInt(), percent);
    QCOMPARE(progress.last().at(1).toString(), QStringLiteral("text"));
    s.manager->stopReconfigureDevice();
    QTRY_COMPARE(finished.size(), 1);
}

void TestReconfigurationQueue::oneResultPerRun_data()
{
    QTest::addColumn<QString>("states");
    QTest::addColumn<QString>("text");
    QTest::newRow("all built") << "+++" << QString();
    QTest::newRow("second fails, third is built") << "+-+" << Offline.arg(6);
    QTest::newRow("second and third fail") << "+--" << Offline.arg(6) + QLatin1Char('\n') + Offline.arg(7);
    QTest::newRow("first fails") << "-++" << Offline.arg(5);
    QTest::newRow("next is blocked: the run ends there") << "+b+" << Refused.arg(6);
    QTest::newRow("a failure, then a blocked one") << "-b+" << Offline.arg(5) + QLatin1Char('\n') + Refused.arg(6);
    QTest::newRow("first is blocked") << "b++" << Refused.arg(5);
}

void TestReconfigurationQueue::oneResultPerRun()
{
    QFETCH(QString, states);
    QFETCH(QString, text);
    Stations s(states);
    QSignalSpy finished(s.manager, &NpManager::reconfigurationFinished);
    startWholeSegment(s.manager);
    // Either the run is under way, or it has already ended, as it does when its first station is
    // blocked.
    QTRY_VERIFY(s.manager->isReconfiguring() || !finished.isEmpty());
    // The online stations before a blocked one are built in turn.
    for (int i = 0; i < states.size() && states.at(i) != QLatin1Char('b'); ++i) {
        if (states.at(i) == QLatin1Char('+'))
            QVERIFY(buildCurrent(s.devices.at(i)));
    }
    // Offline stations are not waited on: their search ends at once, and the run moves on by
    // itself.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), text);
    // A further 200 ms shows that no second result follows.
    QTest::qWait(200);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!s.manager->isReconfiguring());
    for (int i = 0; i < states.size(); ++i) {
        const QSharedPointer<TarvexNpDevice> &d = s.devices.at(i);
        // The run leaves each station's blocked state as it was: a 'b' station stays blocked and
        // the others end unblocked.
        QCOMPARE(d->isBlocked(), states.at(i) == QLatin1Char('b'));
        // An offline station is rebuilt once it is online again.
        QCOMPARE(d->property("need_rebuild_after_online").toInt(), states.at(i) == QLatin1Char('-') ? 1 : 0);
    }
    // A station after a blocked one is not rebuilt.
    const int blocked = states.indexOf(QLatin1Char('b'));
    // The station after the first blocked one keeps no rebuild mark, because the run stopped at
    // the blocked one.
    if (blocked >= 0 && blocked + 1 < states.size())
        QCOMPARE(s.devices.at(blocked + 1)->property("rebuild"), QVariant());
}

void TestReconfigurationQueue::secondStartStopsTheRunningOne()
{
    LogCollector log;
    Stations s(QStringLiteral("++"));
    QSignalSpy finished(s.manager, &NpManager::reconfigurationFinished);
    startWholeSegment(s.manager);
    QVERIFY(QTest::qWaitFor([&] { return builder()->device() == s.devices.at(0); }, 10000));
    // Starting again while a run is under way cancels the running one and does not begin a new
    // one: a single result, and nothing is rebuilding afterwards.
    startWholeSegment(s.manager);
    QTRY_COMPARE(finished.size(), 1);
    // The cancelled result names the station being searched, at address 5.
    QCOMPARE(finished.first().at(0).toString(), Cancelled.arg(5));
    QVERIFY(log.records().contains(
        QStringLiteral("NpManager::onReconfigureDevice|Reconfiguration of station(s) is not finished!!!")));
    QTest::qWait(200);
    QCOMPARE(finished.size(), 1);
    // The cancelled station is unblocked again and the builder's search has stopped.
    QVERIFY(!s.manager->isReconfiguring());
    QVERIFY(!s.devices.at(0)->isBlocked());
    QVERIFY(!builder()->isSearching());
}

void TestReconfigurationQueue::stopWhileIdle()
{
    Stations s(QStringLiteral("bb"));
    QSignalSpy finished(s.manager, &NpManager::reconfigurationFinished);
    // Stopping one address while nothing runs reports AlreadyFinished at once, with no event loop
    // needed, and unblocks only that station.
    s.manager->stopReconfigureDevice(5);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), AlreadyFinished);
    QVERIFY(!s.devices.at(0)->isBlocked());
    QVERIFY(s.devices.at(1)->isBlocked());
    // Without an address, the stop unblocks the remaining blocked station.
    s.manager->stopReconfigureDevice();
    QVERIFY(!s.devices.at(1)->isBlocked());
}

void TestReconfigurationQueue::stationAsksForItself()
{
    Stations s(QStringLiteral("+++"));
    QSignalSpy finished(s.manager, &NpManager::reconfigurationFinished);
    // Only the asking station, address 6, is queued, not the whole segment.
    s.devices.at(1)->startReconfigure();
    QVERIFY(QTest::qWaitFor([&] { return builder()->device() == s.devices.at(1); }, 10000));
    QVERIFY(s.manager->isReconfiguring());
    QVERIFY(buildCurrent(s.devices.at(1)));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), QString());
    QCOMPARE(s.devices.at(0)->property("rebuild"), QVariant());
    // The asking station's rebuild mark is false after its build, while its neighbour never had
    // one set.
    QCOMPARE(s.devices.at(1)->property("rebuild"), QVariant(false));
}

void TestReconfigurationQueue::startedAtOnce_data()
{
    QTest::addColumn<int>("requester");
    QTest::addColumn<int>("searched");
    QTest::newRow("one station") << 1 << 1;
    QTest::newRow("whole segment") << -1 << 0;
}

void TestReconfigurationQueue::startedAtOnce()
{
    QFETCH(int, requester);
    QFETCH(int, searched);
    Stations s(QStringLiteral("++"));
    QSignalSpy finished(s.manager, &NpManager::reconfigurationFinished);
    // A requester of -1 means no station, so the whole segment runs and its first station is
    // searched; requester 1 searches only the station at index 1.
    s.manager->startReconfiguration(requester < 0 ? nullptr : s.devices.at(requester).data());
    // Under way when the call returns: a stop queued from now on meets it.
    QVERIFY(s.manager->isReconfiguring());
    QVERIFY(builder()->isSearching());
    QCOMPARE(builder()->device(), s.devices.at(searched));
    QVERIFY(s.devices.at(searched)->isBlocked());
    // Queued, so the stop is handled only after this test function returns to the event loop.
    QMetaObject::invokeMethod(s.manager, "stopReconfigureDevice", Qt::QueuedConnection);
    QTRY_COMPARE(finished.size(), 1);
    // The station at index searched has address 5 + searched, and that is the one the cancelled
    // text names.
    QCOMPARE(finished.first().at(0).toString(), Cancelled.arg(5 + searched));
    QVERIFY(!s.manager->isReconfiguring());
    QVERIFY(!s.devices.at(searched)->isBlocked());
}

void TestReconfigurationQueue::refusedRequests_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("text");
    QTest::newRow("station outside the segment")
        << "outside" << "Can not reconfigure device: 9 it is not in the network segment: n" << AlreadyFinished;
    QTest::newRow("blocked station asks for itself") << "blocked" << QString() << Refused.arg(5);
    QTest::newRow("empty segment") << "empty" << "There are no devices for reconfiguration in the network: n"
                                   << AlreadyFinished;
}

void TestReconfigurationQueue::refusedRequests()
{
    QFETCH(QString, request);
    QFETCH(QString, logged);
    QFETCH(QString, text);
    LogCollector log;
    Stations s(QStringLiteral("+"));
    QSignalSpy finished(s.manager, &NpManager::reconfigurationFinished);
    if (request == QLatin1String("outside")) {
        // Id 9 at address 9 sits in the network but not in its segment.
        auto outside = s.network.newDevice(9, 9, QStringLiteral("x")).dynamicCast<TarvexNpDevice>();
        outside->startReconfigure();
    } else if (request == QLatin1String("blocked")) {
        // The station is blocked first, so its own request is refused.
        s.devices.at(0)->setBlocked(true);
        s.devices.at(0)->startReconfigure();
    } else {
        // Emptying the segment leaves a whole-segment run with no stations to rebuild.
        s.network.setSegment(QList<quint8>());
        startWholeSegment(s.manager);
    }
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), text);
    // The blocked row logs nothing that is checked here, so its logged text is empty.
    if (!logged.isEmpty())
        QVERIFY(log.records().contains(QStringLiteral("NpManager::onReconfigureDevice|") + logged));
    QVERIFY(!s.manager->isReconfiguring());
}

void TestReconfigurationQueue::resultsOfOtherStationsAreIgnored()
{
    Stations s(QStringLiteral("++"));
    QSignalSpy finished(s.manager, &NpManager::reconfigurationFinished);
    startWholeSegment(s.manager);
    QVERIFY(QTest::qWaitFor([&] { return builder()->device() == s.devices.at(0); }, 10000));
    // The result carries 2, the id of the second station, while the first station (id 1) is being
    // built, so the manager ignores it and keeps the current search.
    s.manager->onBuilderFinished(false, QVariant(QStringLiteral("stray")), 2);
    QVERIFY(s.manager->isReconfiguring());
    QCOMPARE(builder()->device(), s.devices.at(0));
    QVERIFY(buildCurrent(s.devices.at(0)));
    QVERIFY(buildCurrent(s.devices.at(1)));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), QString());
}

void TestReconfigurationQueue::controlOffCancelsTheStationWithTheBuilder()
{
    Stations s(QStringLiteral("++"));
    QSignalSpy finished(s.manager, &NpManager::reconfigurationFinished);
    // Turning network control on and then off below cancels the search in progress.
    s.manager->onControlNetwork(true);
    startWholeSegment(s.manager);
    QVERIFY(QTest::qWaitFor([&] { return builder()->device() == s.devices.at(0); }, 10000));
    // Turning control off cancels the first station's search, and the builder moves on to the
    // second station.
    s.manager->onControlNetwork(false);
    // The first station's search is cancelled; the run goes on with the second.
    QVERIFY(buildCurrent(s.devices.at(1)));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), Cancelled.arg(5));
}

void TestReconfigurationQueue::queueReadFromAnotherThread()
{
    Stations s(QStringLiteral("+"));
    QSignalSpy finished(s.manager, &NpManager::reconfigurationFinished);
    startWholeSegment(s.manager);
    QVERIFY(QTest::qWaitFor([&] { return builder()->isSearching(); }, 10000));
    NpManager *manager = s.manager;
    const QSharedPointer<QSemaphore> read = QSharedPointer<QSemaphore>::create();
    // Starts at -1, so a reader that never ran cannot be mistaken for one that saw either answer.
    const QSharedPointer<QAtomicInt> seen = QSharedPointer<QAtomicInt>::create(-1);
    QThread *reader = QThread::create([manager, read, seen] {
        // The release store, paired with the acquire load below, carries the reader's answer to
        // the main thread.
        seen->storeRelease(manager->isReconfiguring() ? 1 : 0);
        read->release();
    });
    {
        // While the queue is being changed (its lock held, as the manager holds it for a change),
        // a reader from another thread waits.
        QMutexLocker lock(&ManagerLock::of(manager));
        reader->start();
        // With the queue's lock held, the reader cannot finish within 1 s, which shows
        // isReconfiguring takes that lock.
        QVERIFY(!read->tryAcquire(1, 1000));
    }
    // After the lock is let go, the reader finishes and sees the run still under way.
    QVERIFY(read->tryAcquire(1, 60000));
    reader->wait();
    delete reader;
    QCOMPARE(seen->loadAcquire(), 1);
    QVERIFY(buildCurrent(s.devices.at(0)));
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!s.manager->isReconfiguring());
}

void TestReconfigurationQueue::reloadDuringARebuild_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("right after the start") << false;
    QTest::newRow("the main unit found") << true;
}

void TestReconfigurationQueue::reloadDuringARebuild()
{
    QFETCH(bool, answered);
    // The configuration holder is pointed at the fixture's data and initialised before the network
    // is reloaded.
    NpConfigHolder *holder = NpConfigHolder::instance();
    NpDatFixture::pointAt(*holder);
    QVERIFY(holder->init());
    // Held by a shared pointer because the loader takes the network that way.
    QSharedPointer<NpNetwork> network(new NpNetwork(1, QStringLiteral("n"), 0, nullptr));
    NpManager *manager = static_cast<NpManager *>(network->ensureManager().data());
    manager->setFacade(nullptr);
    network->setSegment(QList<quint8>() << 5 << 6);
    // Stations 1 and 2 at addresses 5 and 6, both online, with empty names.
    for (int id : {1, 2})
        network->newDevice(id, 4 + id, QString()).dynamicCast<TarvexNpDevice>()->setOnline(true);
    const QSharedPointer<TarvexNpDevice> first = network->npDevice(1);
    QSignalSpy finished(manager, &NpManager::reconfigurationFinished);

    // The network is loaded again, as a SET of the segment does: right after the first station was
    // handed to the builder, or when its search has found the main unit.
    if (answered) {
        // The run is started queued and the test waits for the first station's search, then
        // answers its main unit, so the search has found a block before the reload.
        startWholeSegment(manager);
        QVERIFY(QTest::qWaitFor([&] { return builder()->isSearching() && builder()->device() == first; }, 10000));
        // The main unit's answer gives the first station the block that blocksOf later shows as
        // "b/2".
        answerMainUnit(5, QByteArray::fromHex("800302"));
    } else {
        // A direct call: by the time it returns, the first station has already been handed to the
        // builder.
        manager->onReconfigureDevice();
    }
    QDomDocument description;
    QVERIFY(description.setContent(QStringLiteral("<network id=\"1\" name=\"n\"><manager/></network>")));
    NpNetworkLoader loader;
    NpXmlNetworkDataSource source(description.documentElement());
    // Loading the description replaces the network's stations: two new objects, and the first
    // station is no longer among them.
    QVERIFY(loader.loadNetwork(network, source, QStringList()));
    QList<QSharedPointer<TarvexNpDevice>> reloaded = network->npDevices();
    QCOMPARE(reloaded.size(), 2);
    QVERIFY(!reloaded.contains(first));

    // The run ends once: the first station's search cancelled, the next station gone.
    QTRY_COMPARE(finished.size(), 1);
    // The first station's search is cancelled and the second station, replaced by the reload, is
    // refused; both texts go into the one result.
    QCOMPARE(finished.first().at(0).toString(), Cancelled.arg(5) + QLatin1Char('\n') + Refused.arg(6));
    QTest::qWait(200);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!manager->isReconfiguring());
    QVERIFY(!builder()->isSearching());
    // What the search found stays with its own station; the new ones have no module.
    QCOMPARE(blocksOf(first), answered ? QStringLiteral("b/2") : QString());
    for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(reloaded))
        QCOMPARE(blocksOf(d), QString());

    // The next run rebuilds the new stations to its end.
    for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(reloaded))
        d->setOnline(true);
    // A new run over the reloaded stations builds both in turn and ends with an empty result.
    startWholeSegment(manager);
    for (const QSharedPointer<TarvexNpDevice> &d : qAsConst(reloaded))
        QVERIFY(buildCurrent(d));
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.last().at(0).toString(), QString());
    QVERIFY(!manager->isReconfiguring());
    // The holder is released so later tests do not use the fixture's configuration.
    NpConfigHolder::release();
}

void TestReconfigurationQueue::removedStationAsksForItself()
{
    LogCollector log;
    Stations s(QStringLiteral("++"));
    QSignalSpy finished(s.manager, &NpManager::reconfigurationFinished);
    // Still there, no longer in the network.
    QVERIFY(s.network.deleteDevice(2));
    // The removed station's own request is refused as outside the segment, and the refusal is
    // logged.
    s.devices.at(1)->startReconfigure();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), AlreadyFinished);
    QVERIFY(log.records().contains(QStringLiteral(
        "NpManager::onReconfigureDevice|Can not reconfigure device: 6 it is not in the network segment: n")));
    // The refusal leaves the remaining station with no rebuild mark, and no search is started.
    QCOMPARE(s.devices.at(0)->property("rebuild"), QVariant());
    QVERIFY(!builder()->isSearching());
}

QTEST_GUILESS_MAIN(TestReconfigurationQueue)
#include "tst_reconfigurationqueue.moc"
