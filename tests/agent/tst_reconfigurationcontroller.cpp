// The board's reconfiguration controller in the map manager's thread, on a real map manager whose
// network the test fills: the start-up decision (cold and warm start), stations coming online,
// the timer and a finished reconfiguration, seen as the deferred commands reaching recording
// processors of 23 and 7.

#include "agent/armreconfigurationcontroller.h"
#include "commands/processormanager.h"
#include "discovery/npmanager.h"
#include "foundation/constants.h"
#include "maprig.h"
#include "tests/commands/stubprocessor.h"
#include "tests/model/logcollector.h"
#include "tests/tools/filesizelimit.h"

#include <QtTest>

using np::network::TarvexNpDevice;
using qel_core::network::ANetwork;
using qel_core::network::ClientReasonType;

namespace {

// Drives an ArmReconfigurationController on a real map manager and observes it only through two
// StubProcessor objects registered with the process-wide ProcessorManager, whose values lists
// record the argument of each reconfigure or save command it issues. Each test builds a Rig from
// station address and has-blocks pairs, adjusts settings, then calls init, which hands the
// controller to the manager's thread, so the test thread waits with QTRY_ macros or settle. Model
// changes go through inModel, and the controller's clock reads Rig::now, so assigning now changes
// the controller's current time. ONLINE_CHANGE is the report reason used for a station's online
// flag.
const ClientReasonType ONLINE_CHANGE = ClientReasonType(0x4000400);

// A map manager with the map "map" and an NP network with a manager, the recording processors of
// commands 23 and 7, and a controller whose clock the test sets.
class Rig : public MapRig
{
public:
    // Settings are written before load so the network and controller see a 60-minute period and
    // the startup examination switched on; tests override them after construction but before init.
    // Registering both stubs makes the controller's commands land in their values lists.
    explicit Rig(const QList<Station> &stations)
    {
        settings.set(AbstractReconfigurationController::UPDATING_PERIOD_KEY, CONTROL_MANAGEMENT_BRANCH, 60);
        settings.set(
            AbstractReconfigurationController::UPDATE_ON_STARTUP_KEY, NETWORK_CONFIGURATION_BRANCH, 1);
        QVERIFY(load(stations));
        ProcessorManager::instance()->registerProcessor(&reconfigure);
        ProcessorManager::instance()->registerProcessor(&save);
        controller->setSettings(&settings);
    }
    // deleteLater lets the controller's own thread destroy it, which after init is the manager's
    // thread rather than the test's.
    ~Rig() { controller->deleteLater(); }

    // Order matters: the controller is moved to the manager's thread and given the manager before
    // init runs; initWithoutCollaborators shows init fails when no manager is set.
    bool init()
    {
        controller->moveToThread(manager->thread());
        controller->setMapManager(manager);
        return controller->init();
    }
    QSharedPointer<np::network::NpManager> npManager() const
    {
        return network()->manager().dynamicCast<np::network::NpManager>();
    }
    // Linear scan over the network's devices; returns a null pointer when no device has the
    // address, so tests pass only addresses given to the constructor.
    QSharedPointer<TarvexNpDevice> station(int address) const
    {
        for (const auto &device : network()->devices()) {
            auto np = device.dynamicCast<TarvexNpDevice>();
            if (np->networkAddress() == address)
                return np;
        }
        return {};
    }
    // Emits the online-change report the way the network would, carrying the device id, the new
    // online flag and the network id; the controller handles it in its own thread, so callers
    // follow with settle.
    void report(int address, bool online)
    {
        const QSharedPointer<TarvexNpDevice> device = station(address);
        inModel([&] {
            emit network()->makeClientsReport(ONLINE_CHANGE, {device->id(), online, network()->id()});
        });
    }
    // Lets queued deferred commands arrive.
    void settle() { QTest::qWait(200); }

    // Tests assign this before events that stamp the last reconfiguration time.
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0, 0));
    // Allocated on the heap because the destructor hands it to deleteLater; the lambda captures
    // this, so the clock follows later writes to now.
    ArmReconfigurationController *controller = new ArmReconfigurationController([this] { return now; });
    StubProcessor reconfigure {UPDATE_NETWORK_CONFIG_COMMAND, false};
    StubProcessor save {SAVE_CONFIGURATION_COMMAND, false};
};

} // namespace

class TestReconfigurationController : public QObject
{
    Q_OBJECT

private slots:
    void initWithoutCollaborators();
    void warmStartByAge_data();
    void warmStartByAge();
    void coldStartRebuildsEmptyStationsOfTheSegment();
    void startupExaminationSwitchedOff();
    void stationComingOnline_data();
    void stationComingOnline();
    void timerFollowsTheManager();
    void finishedReconfiguration();
};

// Without a map manager init logs a critical message and fails. moveToThread must be called from
// the object's current thread, so the controller is moved back from inside the worker with a
// blocking queued call; only then is the thread stopped, so the stack controller is destroyed in
// the thread it belongs to.
void TestReconfigurationController::initWithoutCollaborators()
{
    ArmReconfigurationController controller;
    QThread thread;
    thread.start();
    controller.moveToThread(&thread);
    QTest::ignoreMessage(
        QtCriticalMsg, "AbstractReconfigurationController::safeInit  KavrixMapManager is not specified!");
    QVERIFY(!controller.init());
    QMetaObject::invokeMethod(
        &controller, [&] { controller.moveToThread(qApp->thread()); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

// The rows probe the age rule on both sides of now: a difference under the period does nothing
// whether the stored time is past or future, 60 minutes either way triggers it, and a missing or
// unparsable time or a non-numeric period also triggers reconfiguration.
void TestReconfigurationController::warmStartByAge_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("period");
    QTest::addColumn<bool>("reconfigured");
    // Must equal Rig::now so row offsets are measured from the controller's clock.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0, 0));
    QTest::newRow("59 minutes") << now.addSecs(-59 * 60).toString(DATE_TIME_FORMAT) << "60" << false;
    QTest::newRow("60 minutes") << now.addSecs(-60 * 60).toString(DATE_TIME_FORMAT) << "60" << true;
    // 59 min 1 s ago, but the stored moment lies in the minute that began 60 whole minutes ago.
    QTest::newRow("60 whole minutes apart") << "10.03.2026 11:00:59"
                                            << "60" << true;
    QTest::newRow("59 minutes ahead") << now.addSecs(59 * 60).toString(DATE_TIME_FORMAT) << "60" << false;
    QTest::newRow("60 minutes ahead") << now.addSecs(60 * 60).toString(DATE_TIME_FORMAT) << "60" << true;
    QTest::newRow("never") << ""
                           << "60" << true;
    QTest::newRow("unparsable") << "yesterday"
                                << "60" << true;
    QTest::newRow("period not a number") << now.toString(DATE_TIME_FORMAT) << "often" << true;
}

// One built station with the row's stored time and period. A triggered startup reconfiguration
// covers the whole segment, recorded as argument 0 rather than a station address; the negative
// branch waits a fixed time because there is no event to wait for.
void TestReconfigurationController::warmStartByAge()
{
    QFETCH(QString, stored);
    QFETCH(QString, period);
    QFETCH(bool, reconfigured);
    Rig rig({{5, true}});
    rig.settings.set(AbstractReconfigurationController::LAST_RECONFIGURATION_KEY, QString(), stored);
    rig.settings.set(
        AbstractReconfigurationController::UPDATING_PERIOD_KEY, CONTROL_MANAGEMENT_BRANCH, period);
    LogCollector log;
    QVERIFY(rig.init());
    if (reconfigured) {
        QTRY_COMPARE(rig.reconfigure.values, QVariantList {0});
        QVERIFY(
            log.records().contains("AbstractReconfigurationController::executeStartupReconfigurationIfNeed|"
                                   "Started segment reconfiguration."));
    } else {
        rig.settle();
        QVERIFY(rig.reconfigure.values.isEmpty());
    }
}

// With cold start only empty stations matter: station 6 has blocks and is skipped, 5 and 9 are
// both logged as empty, and only 5 is rebuilt. The second compare after settle checks that no late
// duplicate arrives.
void TestReconfigurationController::coldStartRebuildsEmptyStationsOfTheSegment()
{
    Rig rig({{5, false}, {6, true}, {9, false}});
    rig.settings.coldStart = true;
    LogCollector log;
    QVERIFY(rig.init());
    QTRY_COMPARE(rig.reconfigure.values, QVariantList {5});
    rig.settle();
    QCOMPARE(rig.reconfigure.values, QVariantList {5});
    // The station outside the segment is logged, not rebuilt.
    QCOMPARE(log.records().filter("Detected empty device. It will be reconfigured.").size(), 2);
}

// Setting the startup key to 0 suppresses the cold-start rebuild even with an empty station.
void TestReconfigurationController::startupExaminationSwitchedOff()
{
    Rig rig({{5, false}});
    rig.settings.coldStart = true;
    rig.settings.set(
        AbstractReconfigurationController::UPDATE_ON_STARTUP_KEY, NETWORK_CONFIGURATION_BRANCH, 0);
    QVERIFY(rig.init());
    rig.settle();
    QVERIFY(rig.reconfigure.values.isEmpty());
}

// Each row optionally sets need_rebuild_after_online (an invalid QVariant leaves it unset),
// reports the station online or offline, and gives the commands expected and the property
// afterwards: a rebuild leaves the mark at 0, an empty station outside the segment gets 0 with no
// command, and going offline keeps the mark.
void TestReconfigurationController::stationComingOnline_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("withBlocks");
    QTest::addColumn<QVariant>("needRebuild");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QVariantList>("commands");
    QTest::addColumn<QVariant>("propertyAfter");
    QTest::newRow("built, no mark") << 5 << true << QVariant() << true << QVariantList() << QVariant();
    QTest::newRow("built, marked") << 5 << true << QVariant(1) << true << QVariantList {5} << QVariant(0);
    QTest::newRow("empty") << 5 << false << QVariant() << true << QVariantList {5} << QVariant(0);
    QTest::newRow("empty, outside the segment")
        << 9 << false << QVariant() << true << QVariantList() << QVariant(0);
    QTest::newRow("marked, going offline")
        << 5 << true << QVariant(1) << false << QVariantList() << QVariant(1);
}

// The startup examination is switched off so the only commands come from the report.
void TestReconfigurationController::stationComingOnline()
{
    QFETCH(int, address);
    QFETCH(bool, withBlocks);
    QFETCH(QVariant, needRebuild);
    QFETCH(bool, online);
    QFETCH(QVariantList, commands);
    QFETCH(QVariant, propertyAfter);
    Rig rig({{address, withBlocks}});
    rig.settings.set(
        AbstractReconfigurationController::UPDATE_ON_STARTUP_KEY, NETWORK_CONFIGURATION_BRANCH, 0);
    QVERIFY(rig.init());
    const QSharedPointer<TarvexNpDevice> device = rig.station(address);
    // Set through inModel like every other model change.
    if (needRebuild.isValid())
        rig.inModel([&] { device->setProperty("need_rebuild_after_online", needRebuild); });
    rig.report(address, online);
    rig.settle();
    QCOMPARE(rig.reconfigure.values, commands);
    QCOMPARE(device->property("need_rebuild_after_online"), propertyAfter);
}

// The controller's timer is active exactly when the manager's networkControl is, with the
// manager's period in minutes turned into milliseconds: 45 gives 45 * 60000 = 2,700,000 ms.
void TestReconfigurationController::timerFollowsTheManager()
{
    Rig rig({{5, true}});
    rig.settings.set(
        AbstractReconfigurationController::UPDATE_ON_STARTUP_KEY, NETWORK_CONFIGURATION_BRANCH, 0);
    QVERIFY(rig.init());
    const auto manager = rig.npManager();
    rig.inModel([&] { manager->setReconfigurePeriod(45); });
    QTRY_VERIFY(rig.controller->timerActive() == manager->networkControl());
    QCOMPARE(rig.controller->timerInterval(), 45 * 60000);
    // A tick issues the segment's reconfiguration, but not while the period is 0.
    LogCollector log;
    // Invoked by name with a blocking queued call, so the tick has run in the controller's thread
    // before the wait begins.
    QMetaObject::invokeMethod(rig.controller, "onTimerTimeout", Qt::BlockingQueuedConnection);
    QTRY_COMPARE(rig.reconfigure.values, QVariantList {0});
    QVERIFY(log.records().contains(
        "AbstractReconfigurationController::onTimerTimeout|Started segment reconfiguration."));
    // Period 0 stops the timer, and a forced tick then issues nothing, so the list stays at its
    // single entry.
    rig.inModel([&] { manager->setReconfigurePeriod(0); });
    QTRY_VERIFY(!rig.controller->timerActive());
    QMetaObject::invokeMethod(rig.controller, "onTimerTimeout", Qt::BlockingQueuedConnection);
    rig.settle();
    QCOMPARE(rig.reconfigure.values, QVariantList {0});
}

// A finish carrying error text only logs it, with no save and no stored time. An empty text means
// success: the map is saved, OK is logged, and the clock's time is stored in DATE_TIME_FORMAT
// under the last-reconfiguration key, with no further reconfigure command.
void TestReconfigurationController::finishedReconfiguration()
{
    Rig rig({{5, true}});
    rig.settings.set(
        AbstractReconfigurationController::UPDATE_ON_STARTUP_KEY, NETWORK_CONFIGURATION_BRANCH, 0);
    QVERIFY(rig.init());
    const auto manager = rig.npManager();
    LogCollector log;
    rig.inModel([&] { emit manager->reconfigurationFinished(QStringLiteral("station 5: no answer")); });
    rig.settle();
    QVERIFY(log.records().contains("AbstractReconfigurationController::onReconfigurationFinished|"
                                   "Reconfiguration result: station 5: no answer"));
    QVERIFY(rig.save.values.isEmpty());
    // Read back through SettingsGlobal under the rig's settings name.
    QVERIFY(SettingsGlobal::instance()
                ->value(AbstractReconfigurationController::LAST_RECONFIGURATION_KEY, QString(),
                    rig.settings.settingsName())
                .toString()
                .isEmpty());

    rig.now = QDateTime(QDate(2026, 3, 11), QTime(8, 30, 15));
    rig.inModel([&] { emit manager->reconfigurationFinished(QString()); });
    QTRY_COMPARE(rig.save.values, QVariantList {714});
    QVERIFY(log.records().contains(
        "AbstractReconfigurationController::onReconfigurationFinished|Reconfiguration result: OK"));
    QCOMPARE(SettingsGlobal::instance()
                 ->value(AbstractReconfigurationController::LAST_RECONFIGURATION_KEY, QString(),
                     rig.settings.settingsName())
                 .toString(),
        QStringLiteral("11.03.2026 08:30:15"));
    QVERIFY(rig.reconfigure.values.isEmpty());

    // A time the file cannot hold is not kept in memory either; the map is saved all the same.
    rig.now = QDateTime(QDate(2026, 3, 12), QTime(9, 0, 0));
    {
        // The size limit holds only inside this scope, so the write triggered by the emit cannot
        // be stored, and the earlier time is read back afterwards.
        FileSizeLimit full(1);
        rig.inModel([&] { emit manager->reconfigurationFinished(QString()); });
    }
    QTRY_COMPARE(rig.save.values, (QVariantList {714, 714}));
    QCOMPARE(SettingsGlobal::instance()
                 ->value(AbstractReconfigurationController::LAST_RECONFIGURATION_KEY, QString(),
                     rig.settings.settingsName())
                 .toString(),
        QStringLiteral("11.03.2026 08:30:15"));
}

QTEST_MAIN(TestReconfigurationController)
#include "tst_reconfigurationcontroller.moc"
