/*
 * Tests the base settings controller through a minimal subclass that records which of its hooks
 * run and when. The tests check several behaviours. A failed initImpl fails init, and a later init
 * can still succeed. After clear, the next init gets a new shared settings instance. checkLogDays
 * fills in a missing log days value only when the file can take it. One storage registered twice
 * gives a single announcement of an outside change. Stop observers are told once, whatever
 * duplicates or nulls were attached or detached. Each test ends with clear and a flush of deferred
 * deletions, so no loaded settings carry over to the next one.
 */
#include "foundation/abstractsettingscontroller.h"
#include "foundation/istopobserver.h"
#include "foundation/settingschecker.h"
#include "foundation/settingsglobal.h"
#include "tests/tools/filesizelimit.h"

#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// The smallest concrete controller: counts the calls of the frame and exposes its helpers.
class FrameController : public AbstractSettingsController
{
public:
    explicit FrameController(const QString &name)
        : AbstractSettingsController(name)
    { }
    using AbstractSettingsController::checkLogDays;
    using AbstractSettingsController::registerStorage;

    // Collects every storage list the base reports as changed from outside;
    // registeringTwiceAnnouncesOnce expects the path in it exactly once.
    void onStoragesModified(const QStringList &storages) override { announced << storages; }
    QStringList announced;
    // Hook names in call order, so initAndClear can check that initDefaults runs before initImpl.
    QStringList calls;
    // What initImpl returns, which lets a test make init fail on purpose.
    bool result = true;

protected:
    void initDefaults() override
    {
        calls << "initDefaults";
        // Puts value x under key k of branch b in this controller's storage; initAndClear reads it
        // back from memory and expects it not to create the missing file.
        SettingsGlobal::instance()->setValue("x", "k", "b", m_settingsName);
    }
    bool initImpl() override
    {
        calls << "initImpl";
        return result;
    }
    void clearImpl() override { calls << "clearImpl"; }
};

class Observer : public IStopObserver
{
public:
    // Counts stop calls, so stopSubject can see that an observer attached twice is still told
    // once.
    void stop() override { ++stops; }
    int stops = 0;
};

} // namespace

class TestAbstractSettingsController : public QObject
{
    Q_OBJECT

private slots:
    // Sets the checker's default interval to 200 for every test, so changes written from outside
    // are picked up well within the tests' timeouts.
    void initTestCase() { SettingsChecker::setDefaultInterval(200); }
    void initAndClear();
    void checkLogDays_data();
    void checkLogDays();
    void registeringTwiceAnnouncesOnce();
    void stopSubject();
};

void TestAbstractSettingsController::initAndClear()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("missing.xml");
    FrameController controller(name);
    controller.result = false;
    // Init fails when initImpl fails, and the defaults hook has already run by then.
    QVERIFY(!controller.init());
    QCOMPARE(controller.calls, QStringList({"initDefaults", "initImpl"}));
    controller.result = true;
    QVERIFY(controller.init());
    SettingsGlobal *first = SettingsGlobal::instance();
    QVERIFY(first->isLoaded(name));
    QCOMPARE(first->value("k", "b", name).toString(), QString("x"));
    // The default set in memory does not bring the missing file into existence.
    QVERIFY(!QFile::exists(name));
    controller.clear();
    QCOMPARE(controller.calls.last(), QString("clearImpl"));
    QVERIFY(controller.init());
    // After clear, the next init works on a fresh shared instance, so nothing from the first one
    // carries over.
    QVERIFY(SettingsGlobal::instance() != first);
    controller.clear();
    // Runs pending deferred deletions, so objects released by clear are gone before the next test
    // starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestAbstractSettingsController::checkLogDays_data()
{
    QTest::addColumn<QByteArray>("content");
    // Whether the file can take no more bytes.
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("days");
    // A missing days value is filled in with 1 and written. With a full file nothing is written,
    // and memory stays empty too. A non-numeric or present value is left as it is.
    QTest::newRow("missing") << QByteArray("<root/>") << false << true << "1";
    QTest::newRow("missing, file full") << QByteArray("<root/>") << true << false << "";
    QTest::newRow("not a number") << QByteArray("<root><log><days>abc</days></log></root>") << false << false
                                  << "abc";
    QTest::newRow("present") << QByteArray("<root><log><days>7</days></log></root>") << false << false << "7";
}

void TestAbstractSettingsController::checkLogDays()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString name = dir.filePath("settings.xml");
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    FrameController controller(name);
    QVERIFY(controller.init());
    {
        QFETCH(bool, full);
        // The size limit exists only inside these braces, so the reload below reads the file
        // without it.
        std::optional<FileSizeLimit> limit;
        if (full)
            limit.emplace(1);
        QTEST(controller.checkLogDays(), "written");
    }
    // Memory holds what the file holds.
    QTEST(SettingsGlobal::instance()->value("days", "log", name).toString(), "days");
    // Reloading from disk must give the same value as memory, which shows that the controller kept
    // no value the file could not take.
    SettingsGlobal::instance()->load(name);
    QTEST(SettingsGlobal::instance()->value("days", "log", name).toString(), "days");
    controller.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestAbstractSettingsController::registeringTwiceAnnouncesOnce()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("settings.xml");
    FrameController controller(name);
    QVERIFY(controller.init());
    SettingsGlobal::instance()->save(name);
    // The same storage is registered twice on purpose; the test expects one announcement, not two.
    controller.registerStorage(name);
    controller.registerStorage(name);
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<root><stopped>1</stopped></root>");
    // Written out first: the write at close would set the modification time to now again.
    QVERIFY(file.flush());
    // A modification time five seconds ahead differs from any time the checker recorded for the
    // file's earlier save.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    // Waits for the first announcement, then half a second more, so a second one caused by the
    // duplicate registration would have time to show up.
    QTRY_COMPARE_WITH_TIMEOUT(controller.announced.size(), 1, 20000);
    QTest::qWait(500);
    QCOMPARE(controller.announced, QStringList {name});
    controller.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestAbstractSettingsController::stopSubject()
{
    QTemporaryDir dir;
    FrameController controller(dir.filePath("s.xml"));
    Observer a, b;
    // Attaches a twice, attaches null, and detaches b and null. After notify, a must be told once
    // and b never.
    controller.attach(&a);
    controller.attach(&a);
    controller.attach(&b);
    controller.attach(nullptr);
    controller.detach(&b);
    controller.detach(nullptr);
    controller.notify();
    QCOMPARE(a.stops, 1);
    QCOMPARE(b.stops, 0);
}

QTEST_GUILESS_MAIN(TestAbstractSettingsController)
#include "tst_abstractsettingscontroller.moc"
