// The COM port unit, factory and enumerator over real pseudo-terminals.
#include "foundation/logsystem.h"
#include "link/ports/comenumerator.h"
#include "link/ports/comportfactory.h"
#include "link/ports/comportunit.h"
#include "ptypair.h"
#include "stationscenarios.h"
#include "threadhold.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <thread>

namespace {
// Signals of a unit that lives in another thread, recorded in the test's thread.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // Both connections are queued, so each lambda runs in the recorder's thread even when the unit
    // emits from its own thread. The lists are therefore touched only there, and they fill up only
    // while the test spins the event loop, for example inside QTRY_COMPARE.
    explicit Recorder(SerialPortUnit* unit)
    {
        connect(unit, &SerialPortUnit::readed, this, [this](const QByteArray& data) { reads << data; },
                Qt::QueuedConnection);
        connect(unit, &SerialPortUnit::writed, this, [this](int count) { writes << count; }, Qt::QueuedConnection);
    }
    // Holds one entry per readed() emission, in arrival order. A read that returns nothing adds no
    // entry, because nothing is emitted for it.
    QList<QByteArray> reads;
    QList<int> writes;
    // Joins every recorded piece in order. This is needed where the bytes may come back split over
    // several emissions, as they can with timer-driven reading.
    QByteArray allRead() const
    {
        QByteArray all;
        for (const QByteArray& piece : reads)
            all += piece;
        return all;
    }
};

// Error records of the log system, collected from whatever thread logs.
class LogCatcher : public QObject
{
    Q_OBJECT
public:
    // The connection is direct, so the lambda runs in whichever thread logs, possibly a unit's
    // thread. The mutex keeps those appends apart from taken() in the test thread.
    LogCatcher()
    {
        connect(LogSystem::instance(), &LogSystem::acceptedMessage, this,
                [this](const Message& message) {
                    QMutexLocker locker(&mutex);
                    // Each record has the form "who|what", the same form that
                    // factoryRefusesUnopenableDevice compares against.
                    records << (message.who() + QLatin1Char('|') + message.what());
                },
                Qt::DirectConnection);
    }
    // Returns a copy taken under the lock, so the caller can look at it while other threads keep
    // logging.
    QStringList taken()
    {
        QMutexLocker locker(&mutex);
        return records;
    }
    QMutex mutex;
    QStringList records;
};

// Waits until the unit (released elsewhere) is gone.
bool waitGone(QPointer<SerialPortUnit> unit)
{
    // qWaitFor spins the event loop between checks, which lets queued calls and deferred deletions
    // run. It gives up after 10 s and then returns false.
    return QTest::qWaitFor([&] { return unit.isNull(); }, 10000);
}

// Runs release through the meta-object so that, for a unit in another thread, the call is queued
// and runs there (AutoConnection). It then waits until the unit is deleted. A failing QVERIFY only
// returns from this helper, but the failure is still recorded for the test.
void releaseAndWait(SerialPortUnit* unit)
{
    QPointer<SerialPortUnit> guard(unit);
    QMetaObject::invokeMethod(unit, "release", Qt::AutoConnection);
    QVERIFY(waitGone(guard));
}

} // namespace

class TestComPort : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void nameParts();
    void nameWithoutAddress_data();
    void nameWithoutAddress();
    void devicePath_data();
    void devicePath();
    void openWriteAndRead();
    void readRules();
    void timedRead_data();
    void timedRead();
    void timedReadReturnsFewerAtTimeout();
    void closedAfterReleaseBeforeDeletion();
    void modeBeforeOpenHasNoEffect();
    void timerDrivenReading();
    void stationScenarios_data();
    void stationScenarios();
    void factoryRefusesHeldName();
    void factoryRefusesUnopenableDevice();
    void quietFactoryLogsNothing();
    void baudRates();
    void factoryDestructionReleasesUnits();
    void busyTest();
    void enumeratorListsFreePorts();
    void enumeratorWithoutFactory();
};

void TestComPort::initTestCase()
{
    // Calls the log-system instance once in the test thread before any unit exists.
    LogSystem::instance();
}

void TestComPort::nameParts()
{
    // In the name "COM\" plus address, portName() is the part after the backslash. With the flag
    // set to true, the unit runs in its own thread named "thread_" plus the full name. Port
    // address 1 and 38400 baud are what an unopened unit reports.
    QPointer<ComPortUnit> unit = new ComPortUnit(QStringLiteral("COM\\/dev/ttyS2"), true);
    QCOMPARE(unit->portName(), QStringLiteral("/dev/ttyS2"));
    QCOMPARE(unit->name(), QStringLiteral("COM\\/dev/ttyS2"));
    QCOMPARE(unit->portAddress(), 1);
    QCOMPARE(unit->baudRate(), 38400);
    QVERIFY(!unit->isOpen());
    QCOMPARE(unit->property("is_open").toBool(), false);
    QCOMPARE(unit->thread()->objectName(), QStringLiteral("thread_COM\\/dev/ttyS2"));
    QVERIFY(unit->thread() != QThread::currentThread());
    // setPortName changes only the copy returned by portName(); name(), which the thread name is
    // built from, stays as constructed.
    unit->setPortName(QStringLiteral("other"));
    QCOMPARE(unit->portName(), QStringLiteral("other"));
    QCOMPARE(unit->name(), QStringLiteral("COM\\/dev/ttyS2"));
    releaseAndWait(unit);
}

void TestComPort::nameWithoutAddress_data()
{
    QTest::addColumn<QString>("name");
    // None of these rows gives an address after a backslash, so each one leaves portName() empty.
    QTest::newRow("no backslash") << QStringLiteral("COM");
    QTest::newRow("nothing after it") << QStringLiteral("COM\\");
    QTest::newRow("only backslashes") << QStringLiteral("\\\\");
}

void TestComPort::nameWithoutAddress()
{
    QFETCH(QString, name);
    auto* unit = new ComPortUnit(name, true);
    QVERIFY(unit->portName().isEmpty());
    // With no address no thread is made, and the unit stays in the creating thread. That is why a
    // plain delete can end it here, where a threaded unit needs releaseAndWait.
    QCOMPARE(unit->thread(), QThread::currentThread());
    QVERIFY(!unit->open());
    QVERIFY(!unit->isOpen());
    delete unit;

    ComPortFactory factory;
    // The factory refuses the same malformed names by returning null.
    QVERIFY(factory.createPort(name) == nullptr);
}

void TestComPort::devicePath_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("path");
    // A bare device name and a relative path like "pts/4" get "/dev/" put in front; absolute paths
    // come back unchanged.
    QTest::newRow("device name") << QStringLiteral("ttyS2") << QStringLiteral("/dev/ttyS2");
    QTest::newRow("device path") << QStringLiteral("/dev/ttyS2") << QStringLiteral("/dev/ttyS2");
    QTest::newRow("pty under dev") << QStringLiteral("pts/4") << QStringLiteral("/dev/pts/4");
    QTest::newRow("other path") << QStringLiteral("/tmp/link") << QStringLiteral("/tmp/link");
}

void TestComPort::devicePath()
{
    QFETCH(QString, address);
    QFETCH(QString, path);
    QCOMPARE(ComPortUnit::devicePath(address), path);
}

void TestComPort::openWriteAndRead()
{
    // The unit opens the slave end of the pseudo-terminal, and the test talks to it through the
    // pair's other end.
    PtyPair pty;
    QVERIFY(pty.isValid());
    ComPortFactory factory;
    const QString name = QStringLiteral("COM\\") + pty.slavePath();
    // createPort hands back a unit that is already open and in polling mode, with mode() true.
    SerialPortUnit* unit = factory.createPort(name);
    QVERIFY(unit);
    QVERIFY(unit->isOpen());
    QCOMPARE(unit->property("is_open").toBool(), true);
    QVERIFY(unit->mode());
    QCOMPARE(unit->portName(), pty.slavePath());
    QCOMPARE(unit->thread()->objectName(), QStringLiteral("thread_") + name);
    QVERIFY(!unit->open()); // already open

    Recorder recorder(unit);
    const QByteArray frame = QByteArray::fromHex("3040000000bc70");
    // write() returns the byte count at once, while writed() arrives later through the queued
    // connection; hence QTRY_COMPARE for the recorder.
    QCOMPARE(unit->write(frame), frame.size());
    QCOMPARE(pty.readFromUnit(frame.size()), frame);
    QTRY_COMPARE(recorder.writes, QList<int>{frame.size()});

    QVERIFY(pty.writeToUnit(QByteArray::fromHex("3041050100")));
    QTRY_VERIFY(unit->hasData());
    // read(0, 0) returns everything pending without waiting, and also emits those bytes through
    // readed(), as the next check shows.
    QCOMPARE(unit->read(0, 0), QByteArray::fromHex("3041050100"));
    QTRY_COMPARE(recorder.reads, QList<QByteArray>{QByteArray::fromHex("3041050100")});
    releaseAndWait(unit);
}

void TestComPort::readRules()
{
    PtyPair pty;
    ComPortFactory factory;
    SerialPortUnit* unit = factory.createPort(QStringLiteral("COM\\") + pty.slavePath());
    QVERIFY(unit);
    Recorder recorder(unit);

    // Nothing there: empty, and nothing announced.
    QVERIFY(!unit->hasData());
    // Nothing is pending, so the result is empty and no readed() is emitted; the recorder stays
    // empty.
    QCOMPARE(unit->read(0, 0), QByteArray());

    // 25 bytes there: read(10, 0) gives the first 10, read(0, 0) the rest.
    QByteArray bytes;
    for (int i = 0; i < 25; ++i)
        bytes.append(char('a' + i));
    {
        // While the unit's thread is held, all 25 bytes land in the device unread. pendingInput()
        // confirms that all 25 are queued before the hold ends, so the reads below find them in
        // one piece.
        ThreadHold hold(unit);
        QVERIFY(pty.writeToUnit(bytes));
        QTRY_COMPARE(pty.pendingInput(), 25);
    }
    // read(10, 0) takes exactly 10 and leaves 15. Each read emits its own piece, which gives two
    // recorder entries: 10 bytes and then 15.
    QCOMPARE(unit->read(10, 0), bytes.left(10));
    QCOMPARE(unit->read(0, 0), bytes.mid(10));
    QTRY_COMPARE(recorder.reads.size(), 2);
    QCOMPARE(recorder.reads, (QList<QByteArray>{bytes.left(10), bytes.mid(10)}));

    // Negative arguments take what is there now, unlimited.
    {
        ThreadHold hold(unit);
        QVERIFY(pty.writeToUnit("xyz"));
        QTRY_COMPARE(pty.pendingInput(), 3);
    }
    // A size of -1 returns all 3 pending bytes.
    QCOMPARE(unit->read(-1, 0), QByteArray("xyz"));
    {
        ThreadHold hold(unit);
        QVERIFY(pty.writeToUnit("uvw"));
        QTRY_COMPARE(pty.pendingInput(), 3);
    }
    // With a time-out of -5, the size of 2 is ignored as well, and all 3 bytes come back.
    QCOMPARE(unit->read(2, -5), QByteArray("uvw"));
    releaseAndWait(unit);
}

void TestComPort::timedRead_data()
{
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("atLeastMs"); // -1: no lower bound on the time taken
    QTest::addColumn<int>("belowMs"); // -1: no upper bound
    QTest::addColumn<QByteArray>("rest"); // what read(0, 0) gives afterwards; empty: not looked at
    // Size 0 keeps collecting for the full 800 ms, picking up "ab" at about 40 ms and "cde" at
    // about 80 ms. The lower bound of 790 leaves 10 ms for timer granularity.
    QTest::newRow("no size: collects the whole time-out") << 0 << 800 << QByteArray("abcde") << 790 << -1
                                                         << QByteArray();
    // With size 4, the read returns as soon as 4 bytes have gathered (about 80 ms, well below
    // 2500). The fifth byte "e" stays pending for the following read(0, 0).
    QTest::newRow("size: stops once it is there") << 4 << 3000 << QByteArray("abcd") << -1 << 2500
                                                  << QByteArray("e");
}

void TestComPort::timedRead()
{
    QFETCH(int, maxSize);
    QFETCH(int, timeoutMs);
    QFETCH(QByteArray, expected);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);
    QFETCH(QByteArray, rest);
    PtyPair pty;
    ComPortFactory factory;
    SerialPortUnit* unit = factory.createPort(QStringLiteral("COM\\") + pty.slavePath());
    QVERIFY(unit);
    // The writer sends in two chunks 40 ms apart, so one timed read has to gather bytes across
    // separate arrivals.
    std::thread writer([&pty] {
        QThread::msleep(40);
        pty.writeToUnit("ab");
        QThread::msleep(40);
        pty.writeToUnit("cde");
    });
    QElapsedTimer clock;
    clock.start();
    const QByteArray got = unit->read(maxSize, timeoutMs);
    const qint64 took = clock.elapsed();
    // Joining before any check keeps the writer thread from outliving pty when a comparison fails
    // and returns early.
    writer.join();
    QCOMPARE(got, expected);
    if (atLeastMs >= 0)
        QVERIFY2(took >= atLeastMs, qPrintable(QString::number(took)));
    if (belowMs >= 0)
        QVERIFY2(took < belowMs, qPrintable(QString::number(took)));
    if (!rest.isEmpty())
        QCOMPARE(unit->read(0, 0), rest);
    releaseAndWait(unit);
}

void TestComPort::timedReadReturnsFewerAtTimeout()
{
    PtyPair pty;
    ComPortFactory factory;
    SerialPortUnit* unit = factory.createPort(QStringLiteral("COM\\") + pty.slavePath());
    QVERIFY(unit);
    QVERIFY(pty.writeToUnit("ab"));
    QElapsedTimer clock;
    clock.start();
    // Only 2 of the 4 requested bytes ever arrive, so the read waits out the full 300 ms and
    // returns what it has; the bound of 290 allows for timer slack.
    const QByteArray got = unit->read(4, 300);
    const qint64 took = clock.elapsed();
    QCOMPARE(got, QByteArray("ab"));
    QVERIFY2(took >= 290, qPrintable(QString::number(took)));
    releaseAndWait(unit);
}

void TestComPort::closedAfterReleaseBeforeDeletion()
{
    PtyPair pty;
    ComPortFactory factory;
    QPointer<SerialPortUnit> unit = factory.createPort(QStringLiteral("COM\\") + pty.slavePath());
    QVERIFY(unit);
    {
        // The unit's thread is held, so the deletion cannot run yet.
        ThreadHold hold(unit.data());
        // release() closes the unit at once, in the test thread, while its deletion waits for the
        // held thread.
        unit->release();
        QVERIFY(!unit.isNull());
        QVERIFY(!unit->isOpen());
        QCOMPARE(unit->property("is_open").toBool(), false);
    }
    // Once the hold ends, the deletion runs. After that the factory accepts the same name again,
    // which shows that the name and the device were both freed.
    QVERIFY(waitGone(unit));
    // The device is free again.
    SerialPortUnit* again = factory.createPort(QStringLiteral("COM\\") + pty.slavePath());
    QVERIFY(again);
    releaseAndWait(again);
}

void TestComPort::modeBeforeOpenHasNoEffect()
{
    PtyPair pty;
    auto* unit = new ComPortUnit(QStringLiteral("COM\\") + pty.slavePath(), true);
    // The unit is not open yet, so setMode(false) leaves mode() true, and open() keeps it true.
    unit->setMode(false);
    QVERIFY(unit->mode());
    QVERIFY(unit->open());
    QVERIFY(unit->mode());
    releaseAndWait(unit);
}

void TestComPort::timerDrivenReading()
{
    PtyPair pty;
    // Constructed with false, the unit reports mode() false after opening; the recorder is
    // connected before open() so that no emission is missed.
    auto* unit = new ComPortUnit(QStringLiteral("COM\\") + pty.slavePath(), false);
    Recorder recorder(unit);
    QVERIFY(unit->open());
    QVERIFY(!unit->mode());
    // Nobody reads: the 5 ms timer does, and the bytes leave only through readed().
    QVERIFY(pty.writeToUnit("tick"));
    // The timer may hand the four bytes over in more than one emission, so the joined pieces are
    // compared.
    QTRY_COMPARE(recorder.allRead(), QByteArray("tick"));
    // Once the unit is open, setMode does take effect.
    unit->setMode(true);
    QVERIFY(unit->mode());
    releaseAndWait(unit);
}

void TestComPort::stationScenarios_data()
{
    stationscenarios::addRows(true);
}

void TestComPort::stationScenarios()
{
    QFETCH(QString, scenario);
    NpStationProcess station;
    // The station is started on a pseudo-terminal, and the unit opens the path the station
    // reports.
    QVERIFY(station.start(QStringList{QStringLiteral("--pty")} + stationscenarios::stationArguments()));
    ComPortFactory factory;
    QPointer<SerialPortUnit> unit = factory.createPort(QStringLiteral("COM\\") + station.ptyPath());
    QVERIFY(unit);
    stationscenarios::runOnUnit(scenario, station, unit);
    QMetaObject::invokeMethod(unit.data(), "release", Qt::AutoConnection);
    // QTRY_VERIFY spins the event loop until the deferred deletion in the unit's thread has
    // happened.
    QTRY_VERIFY(unit.isNull());
}

void TestComPort::factoryRefusesHeldName()
{
    PtyPair pty;
    ComPortFactory factory;
    const QString name = QStringLiteral("COM\\") + pty.slavePath();
    SerialPortUnit* unit = factory.createPort(name);
    QVERIFY(unit);
    // A second createPort for a live name returns null and leaves the first unit open and working,
    // as the write below shows.
    QVERIFY(factory.createPort(name) == nullptr);
    QVERIFY(unit->isOpen());
    QCOMPARE(unit->write("ok"), 2);
    QCOMPARE(pty.readFromUnit(2), QByteArray("ok"));
    releaseAndWait(unit);
    // Once gone, the name can be created again.
    SerialPortUnit* again = factory.createPort(name);
    QVERIFY(again);
    releaseAndWait(again);
}

void TestComPort::factoryRefusesUnopenableDevice()
{
    LogCatcher catcher;
    ComPortFactory factory;
    const QString name = QStringLiteral("COM\\/nonexistent/kavrix-tty");
    // The device path does not exist, so createPort returns null and logs the record below.
    QVERIFY(factory.createPort(name) == nullptr);
    QVERIFY(catcher.taken().contains(
        QStringLiteral("ComPortUnit::openPort|An error occurred, when opening COM-port: COM\\/nonexistent/kavrix-tty. It is released.")));
    // baudRate() gives 0 for a name that has no live unit.
    QCOMPARE(factory.baudRate(name), 0);
}

void TestComPort::quietFactoryLogsNothing()
{
    LogCatcher catcher;
    ComPortFactory factory;
    // Turning open errors off means the same kind of failure leaves no log record at all.
    factory.setLogOpenErrors(false);
    QVERIFY(factory.createPort(QStringLiteral("COM\\/nonexistent/kavrix-quiet")) == nullptr);
    QVERIFY(catcher.taken().isEmpty());
}

void TestComPort::baudRates()
{
    PtyPair pty;
    const QString name = QStringLiteral("COM\\") + pty.slavePath();
    {
        ComPortFactory factory;
        SerialPortUnit* unit = factory.createPort(name);
        QVERIFY(unit);
        // A live unit made by a default factory reports 38400. A name the factory does not hold
        // reports 0, and so does a name whose unit is gone.
        QCOMPARE(factory.baudRate(name), 38400);
        QCOMPARE(factory.baudRate(QStringLiteral("COM\\ttyNone")), 0);
        releaseAndWait(unit);
        QCOMPARE(factory.baudRate(name), 0);
    }
    ComPortFactory fixed;
    // The rate set here applies to units created afterwards: the next unit reports 115200 and
    // still carries data through the pty.
    fixed.setBaudRate(115200);
    SerialPortUnit* unit = fixed.createPort(name);
    QVERIFY(unit);
    QCOMPARE(fixed.baudRate(name), 115200);
    QCOMPARE(unit->write("x"), 1);
    QCOMPARE(pty.readFromUnit(1), QByteArray("x"));
    releaseAndWait(unit);
}

void TestComPort::factoryDestructionReleasesUnits()
{
    PtyPair first;
    PtyPair second;
    auto* factory = new ComPortFactory;
    QPointer<SerialPortUnit> one = factory->createPort(QStringLiteral("COM\\") + first.slavePath());
    QPointer<SerialPortUnit> two = factory->createPort(QStringLiteral("COM\\") + second.slavePath());
    QVERIFY(one && two);
    // Deleting the factory releases both units. They are deleted in their own threads, so the
    // pointers become null only after some event processing.
    delete factory;
    QTRY_VERIFY(one.isNull());
    QTRY_VERIFY(two.isNull());
    // Their devices are closed: a new factory opens them again.
    ComPortFactory next;
    SerialPortUnit* again = next.createPort(QStringLiteral("COM\\") + first.slavePath());
    QVERIFY(again);
    releaseAndWait(again);
}

void TestComPort::busyTest()
{
    PtyPair pty;
    ComPortFactory factory;
    const QString name = QStringLiteral("COM\\") + pty.slavePath();
    // isPortBusy is false for a free, openable device, and true both for a name with no address
    // and for a device that cannot be opened.
    QVERIFY(!factory.isPortBusy(name));
    QVERIFY(factory.isPortBusy(QStringLiteral("COM")));
    QVERIFY(factory.isPortBusy(QStringLiteral("COM\\/nonexistent/kavrix-busy")));
    SerialPortUnit* unit = factory.createPort(name);
    QVERIFY(unit);
    QVERIFY(factory.isPortBusy(name));
    releaseAndWait(unit);
    QVERIFY(!factory.isPortBusy(name));
}

void TestComPort::enumeratorListsFreePorts()
{
    PtyPair first;
    PtyPair second;
    PtyPair third;
    ComPortFactory factory;
    ComEnumerator enumerator;
    // The enumerator asks this factory which devices are held and leaves those out of its list.
    enumerator.setFactory(&factory);
    const QString firstPath = first.slavePath();   // "/dev/pts/N"
    const QString secondPath = second.slavePath();
    QString thirdUpper = third.slavePath();
    // The third path is given with an upper-case "/DEV/" prefix, yet it is listed under the same
    // short name. The missing "/dev/kavrix-missing" entry is never listed.
    thirdUpper.replace(QStringLiteral("/dev/"), QStringLiteral("/DEV/"));
    enumerator.setPortListSource([&] {
        return QStringList{QStringLiteral("/dev/kavrix-missing"), firstPath, secondPath, thirdUpper};
    });
    // mid(5) drops the five characters of "/dev/", giving names like "COM\pts/N".
    const QString firstName = QStringLiteral("COM\\") + firstPath.mid(5);
    const QString secondName = QStringLiteral("COM\\") + secondPath.mid(5);
    const QString thirdName = QStringLiteral("COM\\") + third.slavePath().mid(5);
    QCOMPARE(enumerator.availablePorts(), (QStringList{firstName, secondName, thirdName}));
    // The available_ports property carries the same list as availablePorts().
    QCOMPARE(enumerator.property("available_ports").toStringList(), (QStringList{firstName, secondName, thirdName}));

    // A listed name opens the same device.
    SerialPortUnit* unit = factory.createPort(secondName);
    QVERIFY(unit);
    QCOMPARE(unit->write("same"), 4);
    QCOMPARE(second.readFromUnit(4), QByteArray("same"));
    QCOMPARE(enumerator.availablePorts(), (QStringList{firstName, thirdName}));

    // A device held under its path is not listed under its short name either.
    SerialPortUnit* byPath = factory.createPort(QStringLiteral("COM\\") + firstPath);
    QVERIFY(byPath);
    QCOMPARE(enumerator.availablePorts(), (QStringList{thirdName}));

    releaseAndWait(unit);
    releaseAndWait(byPath);
    // With both units gone, all three free devices are listed again.
    QCOMPARE(enumerator.availablePorts(), (QStringList{firstName, secondName, thirdName}));
}

void TestComPort::enumeratorWithoutFactory()
{
    ComEnumerator enumerator;
    enumerator.setPortListSource([] { return QStringList{QStringLiteral("/dev/ttyS0")}; });
    // With no factory set, the list is empty whatever the source returns.
    QVERIFY(enumerator.availablePorts().isEmpty());
    // The system listing runs (it leaves out pseudo-terminals); its names all lie under /dev.
    for (const QString& path : ComEnumerator::systemPorts())
        QVERIFY2(path.startsWith(QLatin1Char('/')), qPrintable(path));
}

QTEST_MAIN(TestComPort)
#include "tst_comport.moc"
