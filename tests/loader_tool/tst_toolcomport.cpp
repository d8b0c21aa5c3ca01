// The tool's COM port on its Windows serial layer, over pseudo-terminals named in a port map.
#include "loader_tool/comenumerator.h"
#include "loader_tool/comportfactory.h"
#include "loader_tool/comportunit.h"
#include "portmap.h"
#include "ptypair.h"
#include "threadhold.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <thread>

using loader_tool::ComEnumerator;
using loader_tool::ComPortFactory;
using loader_tool::ComPortUnit;

// The driver refusing to report its configuration or time-outs, switched on by a test.
namespace {
// Read by the GetCommConfig wrapper below and switched on only by
// unreportedSettingsCloseAndFailTheOpen; cleanup puts it back to 0, so every other test meets the
// real driver. The relaxed order is enough because the flag orders no other data.
QAtomicInt refuseConfig {0};
// The same switch for GetCommTimeouts, reset alongside in cleanup.
QAtomicInt refuseTimeouts {0};
} // namespace

extern "C" {
// The __real_/__wrap_ pair follows the GNU linker's symbol wrapping: calls to GetCommConfig and
// GetCommTimeouts land in the __wrap_ functions, which reach the driver through the __real_ names.
BOOL __real_GetCommConfig(HANDLE handle, COMMCONFIG *config, LPDWORD size);
BOOL __real_GetCommTimeouts(HANDLE handle, COMMTIMEOUTS *timeouts);

// While refusal is on, this answers FALSE without touching config or size, so the caller sees only
// a failed report; otherwise it passes every argument through unchanged.
BOOL __wrap_GetCommConfig(HANDLE handle, COMMCONFIG *config, LPDWORD size)
{
    return refuseConfig.loadRelaxed() ? FALSE : __real_GetCommConfig(handle, config, size);
}

// Same pattern as the configuration wrapper: FALSE while refused, the real call otherwise.
BOOL __wrap_GetCommTimeouts(HANDLE handle, COMMTIMEOUTS *timeouts)
{
    return refuseTimeouts.loadRelaxed() ? FALSE : __real_GetCommTimeouts(handle, timeouts);
}
}

namespace {

// The full name: kind, backslash, port name. The unit derives the port name "COM7" from it, and
// init links "COM7" in the port map to the pty's slave.
const QString com7 = QStringLiteral("com\\COM7");

// Releases a unit of another thread and waits until it is gone.
bool endUnit(ComPortUnit *unit)
{
    // The QPointer turns null once the unit is destroyed, whichever thread deletes it, so the wait
    // ends exactly when release has led to deletion. AutoConnection queues the call when the unit
    // lives in another thread. The result is false after 10 s.
    QPointer<ComPortUnit> guard(unit);
    QMetaObject::invokeMethod(unit, "release", Qt::AutoConnection);
    return QTest::qWaitFor([&] { return guard.isNull(); }, 10000);
}

// Whether an exclusive open of the port succeeds now (and lets it go again).
bool canOpenExclusively(const QString &portName)
{
    // The tests use this probe to see whether the port is held by a unit or by another program's
    // lock. The handle is closed at once so that the probe never keeps the port itself.
    const HANDLE handle = ComPortUnit::openDevice(portName);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

} // namespace

class TestToolComPort : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unitTakesItsNamesFromTheFullName();
    void devicePathMapsToThePortMap();
    void commEventComesOncePerArrival();
    void nameWithoutAddressNeverOpens_data();
    void nameWithoutAddressNeverOpens();
    void secondOpenFails();
    void unreportedSettingsCloseAndFailTheOpen_data();
    void unreportedSettingsCloseAndFailTheOpen();
    void readForms_data();
    void readForms();
    void collectTakesWhatArrivesLater();
    void writeGoesOutAndIsAnnounced();
    void arrivingBytesAreAnnounced();
    void writeOnReleasedUnitAnswersMinusOne();
    void setModeOnClosedUnitKeepsNothing();
    void factoryRecordsOneLiveUnitPerName();
    void enumeratorOffersFreeComPortsOnly();

private:
    // Made afresh by init for each test. m_unit is a QPointer so that cleanup ends only a unit
    // that is still alive; tests that end their unit themselves leave it null.
    QScopedPointer<PortMap> m_map;
    QScopedPointer<PtyPair> m_pty;
    QPointer<ComPortUnit> m_unit;

    // A unit on COM7, open.
    ComPortUnit *openUnit();
};

void TestToolComPort::init()
{
    // The PortMap constructor sets the folder variable, so it comes first. The COM7 entry is then
    // linked to the new pty's slave.
    m_map.reset(new PortMap);
    m_pty.reset(new PtyPair);
    QVERIFY(m_pty->isValid());
    QVERIFY(m_map->link(QStringLiteral("COM7"), m_pty->slavePath()));
}

void TestToolComPort::cleanup()
{
    // The unit is ended first, while its device still exists. The pty and the map go last; the
    // map's destructor unsets the folder variable.
    if (m_unit)
        QVERIFY(endUnit(m_unit));
    refuseConfig.storeRelaxed(0);
    refuseTimeouts.storeRelaxed(0);
    m_pty.reset();
    m_map.reset();
}

ComPortUnit *TestToolComPort::openUnit()
{
    // m_unit is set before open, so cleanup still releases the unit when the open fails and
    // nullptr is returned. 115200 replaces the default 38400.
    m_unit = new ComPortUnit(com7, true);
    m_unit->setBaudRate(115200);
    return m_unit->open() ? m_unit.data() : nullptr;
}

void TestToolComPort::unitTakesItsNamesFromTheFullName()
{
    m_unit = new ComPortUnit(com7, true);
    QCOMPARE(m_unit->portName(), QStringLiteral("COM7"));
    QCOMPARE(m_unit->portAddress(), 1);
    QCOMPARE(m_unit->baudRate(), 38400);
    // A unit with a full name gets a thread of its own, named "thread_" plus the full name. Names
    // without an address stay in the creating thread instead (see nameWithoutAddressNeverOpens).
    QCOMPARE(m_unit->thread()->objectName(), QStringLiteral("thread_com\\COM7"));
    QVERIFY(m_unit->thread() != thread());
    QVERIFY(!m_unit->isOpen());
}

void TestToolComPort::devicePathMapsToThePortMap()
{
    // The path is the map folder joined with the name. Names holding ".." give an empty path, so
    // no name reaches outside the folder.
    QCOMPARE(ComPortMap::devicePath(QStringLiteral("COM7")), m_map->folder() + QStringLiteral("/COM7"));
    QVERIFY(ComPortMap::devicePath(QStringLiteral("../COM7")).isEmpty());
    QVERIFY(ComPortMap::devicePath(QStringLiteral("..")).isEmpty());

    // "\\.\COM7" opens the device the map names: what goes in on one side comes out on the other.
    const HANDLE handle = CreateFileA("\\\\.\\COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(handle != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    QVERIFY(WriteFile(handle, "ping", 4, &written, nullptr));
    QCOMPARE(written, DWORD(4));
    QCOMPARE(m_pty->readFromUnit(4), QByteArray("ping"));
    QVERIFY(CloseHandle(handle));

    // This test maps no COM8, so the open fails.
    QCOMPARE(CreateFileA("\\\\.\\COM8", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                 FILE_ATTRIBUTE_NORMAL, nullptr),
        INVALID_HANDLE_VALUE);
}

void TestToolComPort::commEventComesOncePerArrival()
{
    // The device is opened directly, without a unit, to check how the layer emulates comm events.
    const HANDLE handle = ComPortUnit::openDevice(com7);
    QVERIFY(handle != INVALID_HANDLE_VALUE);
    QVERIFY(SetCommMask(handle, EV_RXCHAR));
    // Bytes that came while no wait ran are reported by the next wait.
    QVERIFY(m_pty->writeToUnit("a"));
    DWORD events = 0;
    do // the mask change is reported too
        QVERIFY(WaitCommEvent(handle, &events, nullptr));
    while (events == 0);
    QCOMPARE(events, EV_RXCHAR);

    // Bytes already reported and still unread are not reported again; the next ones are.
    QAtomicInt returns {0};
    DWORD waited = 0;
    std::thread waiter([&] {
        // Waits that end with no events (mask changes) are skipped; the loop stops at the first
        // real event or on failure.
        while (WaitCommEvent(handle, &waited, nullptr) && waited == 0) { }
        returns.storeRelease(1);
    });
    // The 200 ms give the waiter time to return wrongly for the still-unread "a"; returnedEarly
    // records whether it did.
    QTest::qWait(200);
    const bool returnedEarly = returns.loadAcquire();
    QVERIFY(m_pty->writeToUnit("b"));
    const bool returnedForNewBytes = QTest::qWaitFor([&] { return returns.loadAcquire() == 1; }, 10000);
    // If "b" is never reported, clearing the mask ends the blocked wait so that join cannot hang;
    // the checks after the join then fail.
    if (!returnedForNewBytes)
        SetCommMask(handle, 0);
    waiter.join();
    QVERIFY(!returnedEarly);
    QVERIFY(returnedForNewBytes);
    QCOMPARE(waited, EV_RXCHAR);

    // A mask change ends a wait in progress.
    std::thread ended([&] { QVERIFY(WaitCommEvent(handle, &waited, nullptr)); });
    QTest::qWait(50);
    QVERIFY(SetCommMask(handle, 0));
    ended.join();
    // Zero events shows that the wait ended because of the mask change, not because of data.
    QCOMPARE(waited, DWORD(0));
    QVERIFY(CloseHandle(handle));
}

void TestToolComPort::nameWithoutAddressNeverOpens_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("kind only") << QStringLiteral("com");
    QTest::newRow("kind and backslash") << QStringLiteral("com\\");
}

void TestToolComPort::nameWithoutAddressNeverOpens()
{
    QFETCH(QString, name);
    // With no address the unit keeps the test's thread and gets an empty port name. The factory
    // calls such a name busy, so it is never handed out.
    QScopedPointer<ComPortUnit> unit(new ComPortUnit(name, true));
    QCOMPARE(unit->thread(), thread());
    QVERIFY(unit->portName().isEmpty());
    QVERIFY(!unit->open());
    ComPortFactory factory;
    QVERIFY(factory.isPortBusy(name));
}

void TestToolComPort::secondOpenFails()
{
    ComPortUnit *unit = openUnit();
    QVERIFY(unit);
    QVERIFY(!unit->open()); // already open: the first handle stays in use
    QCOMPARE(unit->write("abc"), 3);
    QCOMPARE(m_pty->readFromUnit(3), QByteArray("abc"));

    // The first unit still holds the device, so a second unit on the same name fails. Ending the
    // second unit leaves the first one's hold in place.
    auto *second = new ComPortUnit(com7, true);
    QVERIFY(!second->open());
    QVERIFY(endUnit(second));
    QVERIFY(!canOpenExclusively(com7));
}

void TestToolComPort::unreportedSettingsCloseAndFailTheOpen_data()
{
    QTest::addColumn<bool>("config");
    QTest::addColumn<bool>("timeouts");
    QTest::addColumn<int>("baudRate");
    QTest::newRow("configuration not reported") << true << false << 115200;
    QTest::newRow("time-outs not reported") << false << true << 115200;
    QTest::newRow("configuration refused") << false << false << 12345;
}

void TestToolComPort::unreportedSettingsCloseAndFailTheOpen()
{
    QFETCH(bool, config);
    QFETCH(bool, timeouts);
    QFETCH(int, baudRate);
    // The bool data turns into 0 or 1. The third row refuses nothing and uses the unusual rate
    // 12345, which the configuration step does not accept.
    refuseConfig.storeRelaxed(config);
    refuseTimeouts.storeRelaxed(timeouts);
    auto *unit = new ComPortUnit(com7, true);
    unit->setBaudRate(baudRate);
    QVERIFY(!unit->open());
    QVERIFY(!unit->isOpen());
    QCOMPARE(unit->write("x"), -1);
    QVERIFY(endUnit(unit));
    // Closed again: the device is free for the next open.
    QVERIFY(canOpenExclusively(com7));
}

void TestToolComPort::readForms_data()
{
    QTest::addColumn<int>("waiting");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("announced");
    QTest::addColumn<int>("minimumMs");

    // Traced by rows: maxSize 0 with time-out 0 takes all that waits. A time-out of -1 takes all 5
    // bytes despite maxSize 3. With a positive time-out the read waits until maxSize bytes have
    // come or the time runs out: 5 waiting, 8 asked, 100 ms gives 5 bytes after at least 100 ms.
    // maxSize 0 with a time-out collects for the whole time.
    QTest::newRow("single: all waiting") << 5 << 0 << 0 << 5 << 1 << 0;
    QTest::newRow("single: nothing waiting") << 0 << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("single: part of it") << 5 << 3 << 0 << 3 << 1 << 0;
    QTest::newRow("single: more asked than waits") << 5 << 8 << 0 << 5 << 1 << 0;
    QTest::newRow("single: no time-out given") << 5 << 3 << -1 << 5 << 1 << 0;
    QTest::newRow("fill: enough waiting") << 5 << 3 << 100 << 3 << 1 << 0;
    QTest::newRow("fill: too little arrives") << 5 << 8 << 100 << 5 << 1 << 100;
    QTest::newRow("fill: nothing arrives") << 0 << 8 << 100 << 0 << 0 << 100;
    QTest::newRow("collect") << 5 << 0 << 100 << 5 << 1 << 100;
}

void TestToolComPort::readForms()
{
    QFETCH(int, waiting);
    QFETCH(int, maxSize);
    QFETCH(int, timeoutMs);
    QFETCH(int, expected);
    QFETCH(int, announced);
    QFETCH(int, minimumMs);

    ComPortUnit *unit = openUnit();
    QVERIFY(unit);
    const QByteArray sent = QByteArray("0123456789").left(waiting);
    QVERIFY(m_pty->writeToUnit(sent));
    // This waits until the pty reports the bytes pending on the unit's side, so hasData does not
    // race the transfer.
    QTRY_COMPARE(m_pty->pendingInput(), waiting);
    QCOMPARE(unit->hasData(), waiting > 0);

    QSignalSpy readed(unit, &SerialPortUnit::readed);
    QElapsedTimer clock;
    clock.start();
    const QByteArray got = unit->read(maxSize, timeoutMs);
    QVERIFY(clock.elapsed() >= minimumMs - 2); // millisecond clocks: one tick either way
    QCOMPARE(got, sent.left(expected));
    QCOMPARE(readed.count(), announced);
}

void TestToolComPort::collectTakesWhatArrivesLater()
{
    ComPortUnit *unit = openUnit();
    QVERIFY(unit);
    QVERIFY(m_pty->writeToUnit("abc"));
    QTRY_COMPARE(m_pty->pendingInput(), 3);
    // "de" arrives 100 ms into the 1000 ms collect, so the result shows that collection goes on
    // after the first chunk was taken.
    std::thread later([this] {
        QThread::msleep(100);
        m_pty->writeToUnit("de");
    });
    QSignalSpy readed(unit, &SerialPortUnit::readed);
    const QByteArray got = unit->read(0, 1000);
    later.join();
    QCOMPARE(got, QByteArray("abcde"));
    QCOMPARE(readed.count(), 2); // one announcement per chunk
    QCOMPARE(readed.at(0).at(0).toByteArray(), QByteArray("abc"));
}

void TestToolComPort::writeGoesOutAndIsAnnounced()
{
    ComPortUnit *unit = openUnit();
    QVERIFY(unit);
    QSignalSpy writed(unit, &SerialPortUnit::writed);
    // Arbitrary bytes. write answers with their count, and writed carries that same count.
    const QByteArray frame = QByteArray::fromHex("30400400000a0b");
    QCOMPARE(unit->write(frame), frame.size());
    QCOMPARE(m_pty->readFromUnit(frame.size()), frame);
    QCOMPARE(writed.count(), 1);
    QCOMPARE(writed.at(0).at(0).toInt(), frame.size());
}

void TestToolComPort::arrivingBytesAreAnnounced()
{
    ComPortUnit *unit = openUnit();
    QVERIFY(unit);
    QVERIFY(unit->announcesData());
    int announced = 0;
    QObject receiver; // in this thread: the announcements come queued from the unit's thread
    // The lambda counts readyRead notices in the test's thread; QTRY_VERIFY runs the event loop
    // that delivers them.
    connect(unit, &SerialPortUnit::readyRead, &receiver, [&announced] { ++announced; });
    QVERIFY(m_pty->writeToUnit("abc"));
    QTRY_VERIFY(announced >= 1);
    QVERIFY(unit->hasData());
    QCOMPARE(unit->read(0, 0), QByteArray("abc"));
    // Once the bytes were taken the unit waits for the next ones and announces them too.
    const int before = announced;
    QVERIFY(m_pty->writeToUnit("de"));
    QTRY_VERIFY(announced > before);
    QCOMPARE(unit->read(0, 0), QByteArray("de"));
}

void TestToolComPort::writeOnReleasedUnitAnswersMinusOne()
{
    ComPortUnit *unit = openUnit();
    QVERIFY(unit);
    // Watches for the deletion that release schedules.
    QPointer<ComPortUnit> guard(unit);
    {
        // The unit's thread is held, so the scheduled deletion waits while the test writes.
        ThreadHold hold(unit);
        // Released but not yet destroyed, because the held thread cannot run the deletion. The
        // unit already refuses I/O: write answers -1, nothing can be read, and writed stays
        // silent.
        unit->release();
        QSignalSpy writed(unit, &SerialPortUnit::writed);
        QCOMPARE(unit->write("abc"), -1);
        QVERIFY(!unit->hasData());
        QVERIFY(unit->read(0, 0).isEmpty());
        QCOMPARE(writed.count(), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
    // A 200 ms read on the pty finds nothing, so no byte of "abc" went out.
    QVERIFY(m_pty->readFromUnit(1, 200).isEmpty());
    QVERIFY(canOpenExclusively(com7)); // closed when destroyed
}

void TestToolComPort::setModeOnClosedUnitKeepsNothing()
{
    m_unit = new ComPortUnit(com7, true);
    // On a closed unit the change is dropped and mode() stays true. After open, setMode(false)
    // sticks and the unit starts reading by itself.
    m_unit->setMode(false);
    QVERIFY(m_unit->mode());

    QVERIFY(m_unit->open());
    m_unit->setMode(false);
    QVERIFY(!m_unit->mode());
    // The unit now reads on its own and announces what arrives.
    QSignalSpy readed(m_unit.data(), &SerialPortUnit::readed);
    QVERIFY(m_pty->writeToUnit("xyz"));
    QTRY_VERIFY(!readed.isEmpty());
    QCOMPARE(readed.at(0).at(0).toByteArray(), QByteArray("xyz"));
    m_unit->setMode(true);
    QVERIFY(m_unit->mode());
}

void TestToolComPort::factoryRecordsOneLiveUnitPerName()
{
    ComPortFactory factory;
    // The factory applies its rate to each unit it creates. baudRate(name) reads 115200 while that
    // unit lives and 0 once it has ended.
    factory.setBaudRate(115200);
    QVERIFY(!factory.isPortBusy(com7));
    QPointer<SerialPortUnit> unit = factory.createPort(com7);
    QVERIFY(unit);
    QCOMPARE(factory.baudRate(com7), 115200);
    QVERIFY(factory.isPortBusy(com7));
    QVERIFY(!factory.createPort(com7));
    // COM9 has no map entry, so there is no device to open.
    QVERIFY(!factory.createPort(QStringLiteral("com\\COM9"))); // no such device

    QVERIFY(endUnit(qobject_cast<ComPortUnit *>(unit.data())));
    QCOMPARE(factory.baudRate(com7), 0);
    // Once the first unit has ended, the same name can be created again. It is kept in m_unit so
    // that cleanup ends it.
    m_unit = qobject_cast<ComPortUnit *>(factory.createPort(com7));
    QVERIFY(m_unit);
}

void TestToolComPort::enumeratorOffersFreeComPortsOnly()
{
    PtyPair second;
    PtyPair other;
    // COM8 is a second live device, ttyUSB0 lacks the COM prefix, and COM12 points nowhere. The
    // expected list shows that only COM names whose device opens are offered, each with the
    // "COM\\" prefix.
    QVERIFY(m_map->link(QStringLiteral("COM8"), second.slavePath()));
    QVERIFY(m_map->link(QStringLiteral("ttyUSB0"), other.slavePath()));
    QVERIFY(m_map->link(QStringLiteral("COM12"), QStringLiteral("/nonexistent/device")));

    ComPortFactory factory;
    ComEnumerator enumerator;
    QVERIFY(enumerator.property("available_ports").toStringList().isEmpty()); // no factory yet
    enumerator.setFactory(&factory);
    QCOMPARE(enumerator.property("available_ports").toStringList(),
        QStringList({QStringLiteral("COM\\COM7"), QStringLiteral("COM\\COM8")}));

    // Another program holds COM7 with an exclusive lock, until its input ends; it says so once it
    // holds it, since an open of the test's own at the moment of its one try would leave it without.
    QProcess holder;
    // flock takes the lock on COM7's slave without waiting, and without forking runs sh. sh prints
    // "held" and then becomes cat, which keeps the lock until its standard input reaches end of
    // file.
    holder.start(QStringLiteral("/usr/bin/flock"),
        {QStringLiteral("--nonblock"), QStringLiteral("--no-fork"), m_pty->slavePath(),
            QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("echo held; exec cat")});
    QVERIFY(holder.waitForStarted(10000));
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine(), QByteArray("held\n"));
    QVERIFY(!canOpenExclusively(com7));
    QCOMPARE(enumerator.availablePorts(), QStringList({QStringLiteral("COM\\COM8")}));
    // Closing cat's input ends it and frees the lock.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));

    // A port the tool holds itself is busy too.
    QVERIFY(openUnit());
    QCOMPARE(enumerator.availablePorts(), QStringList({QStringLiteral("COM\\COM8")}));
}

// No widgets are used here, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestToolComPort)
#include "tst_toolcomport.moc"
