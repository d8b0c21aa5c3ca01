// Port names, the port registry and its edge cases, with an in-memory port kind and real COM ports.
#include "foundation/logsystem.h"
#include "link/ports/comenumerator.h"
#include "link/ports/comportfactory.h"
#include "link/ports/ethernetfactory.h"
#include "link/ports/portfactory.h"
#include "link/ports/portname.h"
#include "link/ports/serialportenumerator.h"
#include "link/ports/serialportunit.h"
#include "link/ports/threadsleeper.h"
#include "ptypair.h"
#include "udpports.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

#include <thread>

namespace {
// A port kind that keeps its bytes in memory: what is written can be read back.
class MemoryPortUnit : public SerialPortUnit
{
    Q_OBJECT
public:
    // A test port kind is wrapped by the registry like any other unit.
    explicit MemoryPortUnit(const QString& name)
        : SerialPortUnit(name, true)
    {
    }
    // Both arguments are ignored: the whole buffer is returned and emptied, so a second read
    // yields nothing.
    QByteArray read(int, int) override
    {
        const QByteArray data = m_buffer;
        m_buffer.clear();
        return data;
    }
    // Appends the data and reports every byte as written.
    int write(const QByteArray& data) override
    {
        m_buffer += data;
        return data.size();
    }
    bool hasData() override { return !m_buffer.isEmpty(); }
    QString portName() const override { return name(); }
    void setPortName(const QString&) override {}
    int portAddress() const override { return 0; }
    // A second open fails while the unit is open, so createPort's single open is what leaves each
    // new unit open.
    bool open() override
    {
        if (isOpen())
            return false;
        setOpen(true);
        return true;
    }
    // Closes the unit and defers deletion to its thread's event loop; releaseAndWait waits for
    // that deletion.
    void release() override
    {
        setOpen(false);
        deleteLater();
    }

private:
    QByteArray m_buffer;
};

// Creates memory units; refuses names whose address is "refuse".
class MemoryPortFactory : public PortFactory
{
    Q_OBJECT
public:
    // created is counted before any refusal, so refused attempts count too: refusingFactory
    // expects 2 after two refused captures.
    SerialPortUnit* createPort(const QString& portName) override
    {
        created.ref();
        if (PortName::address(portName) == QLatin1String("refuse"))
            return nullptr;
        auto* unit = new MemoryPortUnit(portName);
        // The unit is moved to the factory's thread before opening, whichever thread calls
        // capturePort.
        unit->moveToThread(thread());
        unit->open();
        return unit;
    }
    // Atomic because concurrentCaptureMakesOneUnit calls createPort from two threads at once.
    QAtomicInt created;
};

// Any object with the property "available_ports" is an enumerator.
class ListEnumerator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList available_ports READ availablePorts)
public:
    explicit ListEnumerator(const QStringList& ports)
        : m_ports(ports)
    {
    }
    QStringList availablePorts() const { return m_ports; }

private:
    QStringList m_ports;
};

// Invokes release directly when the unit lives in this thread and queued otherwise, then processes
// events for up to ten seconds until the QPointer clears after deleteLater. It returns false if
// the unit still exists at the timeout.
bool releaseAndWait(SerialPortUnit* unit)
{
    QPointer<SerialPortUnit> guard(unit);
    QMetaObject::invokeMethod(unit, "release", Qt::AutoConnection);
    return QTest::qWaitFor([&] { return guard.isNull(); }, 10000);
}
} // namespace

class TestPortRegistry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void portNames_data();
    void portNames();
    void portAddressOfKind_data();
    void portAddressOfKind();
    void threadSleeper();
    void captureNothing_data();
    void captureNothing();
    void sameUnitTwiceNewAfterRelease();
    void lettersCaseMakesDifferentPorts();
    void refusingFactory();
    void portUnitLookup();
    void factoryDestroyed();
    void secondFactoryIgnored();
    void availablePortsInRegistrationOrder();
    void concurrentCaptureMakesOneUnit();
    void comPortsThroughRegistry();
    void destructionReleasesUnits();
    void ownersEndWhileTheirUnitsEnd();
    void processWideInstance();
};

void TestPortRegistry::initTestCase()
{
    LogSystem::instance();
}

void TestPortRegistry::portNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("address");
    // Each name is split at backslashes and empty pieces are dropped; the first piece is the kind
    // and the second the address, which is kept verbatim even with spaces or non-ASCII letters. A
    // name without an address is invalid, and both of its parts come back empty.
    QTest::newRow("com device") << "COM\\ttyS2" << true << "COM" << "ttyS2";
    QTest::newRow("com path") << "COM\\/dev/ttyS2" << true << "COM" << "/dev/ttyS2";
    QTest::newRow("ip2com with port") << "IP2COM\\10.0.0.5:4001" << true << "IP2COM" << "10.0.0.5:4001";
    QTest::newRow("usb") << QString::fromUtf8("USB\\ТК4-2ЛС (С.Н.: 17, адрес: 3)") << true << "USB"
                         << QString::fromUtf8("ТК4-2ЛС (С.Н.: 17, адрес: 3)");
    // Trace: the literal is \\COM\\ttyS0\, its pieces are "", "", "COM", "", "ttyS0", "", and
    // dropping the empty ones leaves COM and ttyS0.
    QTest::newRow("empty pieces dropped") << "\\\\COM\\\\ttyS0\\" << true << "COM" << "ttyS0";
    QTest::newRow("further pieces ignored") << "ETHERNET\\10.0.0.9\\extra" << true << "ETHERNET" << "10.0.0.9";
    QTest::newRow("empty") << "" << false << "" << "";
    QTest::newRow("no backslash") << "COM" << false << "" << "";
    QTest::newRow("nothing after it") << "COM\\" << false << "" << "";
    QTest::newRow("server") << "ip2com_server" << false << "" << "";
}

void TestPortRegistry::portNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(QString, kind);
    QFETCH(QString, address);
    QCOMPARE(PortName::isValid(name), valid);
    QCOMPARE(PortName::kind(name), kind);
    QCOMPARE(PortName::address(name), address);
}

void TestPortRegistry::portAddressOfKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("portAddress");
    QTest::newRow("COM") << "COM" << 1;
    QTest::newRow("USB") << "USB" << 2;
    QTest::newRow("ETHERNET") << "ETHERNET" << 3;
    QTest::newRow("IP2COM") << "IP2COM" << 1;
    // Only these exact kinds map to the numbers shown; matching is case-sensitive, and an unknown
    // kind gives -1.
    QTest::newRow("server") << "ip2com_server" << 0;
    QTest::newRow("case matters") << "com" << -1;
    QTest::newRow("unknown") << "LPT" << -1;
}

void TestPortRegistry::portAddressOfKind()
{
    QFETCH(QString, kind);
    QFETCH(int, portAddress);
    QCOMPARE(PortName::portAddressOfKind(kind), portAddress);
}

void TestPortRegistry::threadSleeper()
{
    QElapsedTimer clock;
    clock.start();
    ThreadSleeper::msleep(30);
    // 29 rather than 30 allows for the millisecond rounding of the elapsed clock.
    QVERIFY(clock.elapsed() >= 29);
    // Zero and negative durations must return at once without error.
    ThreadSleeper::msleep(0);
    ThreadSleeper::msleep(-5);
}

void TestPortRegistry::captureNothing_data()
{
    QTest::addColumn<QString>("name");
    // No row reaches the factory, so created must stay 0 and nothing may be entered.
    QTest::newRow("empty") << "";
    QTest::newRow("no backslash") << "MEM";
    QTest::newRow("nothing after it") << "MEM\\";
    QTest::newRow("only backslashes") << "\\\\\\";
    QTest::newRow("kind in other case") << "mem\\a";
    // A well-formed name whose kind has no factory is refused as well.
    QTest::newRow("kind without factory") << "COM\\ttyS0";
}

void TestPortRegistry::captureNothing()
{
    QFETCH(QString, name);
    SerialPortEnumerator registry;
    MemoryPortFactory factory;
    registry.addFactory(QStringLiteral("MEM"), &factory);
    QVERIFY(registry.capturePort(name) == nullptr);
    QCOMPARE(factory.created.loadRelaxed(), 0);
    QVERIFY(registry.portUnit(name) == nullptr);
}

void TestPortRegistry::sameUnitTwiceNewAfterRelease()
{
    SerialPortEnumerator registry;
    MemoryPortFactory factory;
    registry.addFactory(QStringLiteral("MEM"), &factory);
    SerialPortUnit* unit = registry.capturePort(QStringLiteral("MEM\\a"));
    QVERIFY(unit);
    QVERIFY(unit->isOpen());
    // A second capture of the same name returns the entered unit without asking the factory, so
    // created stays 1.
    QCOMPARE(registry.capturePort(QStringLiteral("MEM\\a")), unit);
    QCOMPARE(factory.created.loadRelaxed(), 1);
    QCOMPARE(registry.portUnit(QStringLiteral("MEM\\a")), unit);

    // Release removes the entry, so the next capture calls the factory again and created becomes
    // 2.
    QVERIFY(releaseAndWait(unit));
    QVERIFY(registry.portUnit(QStringLiteral("MEM\\a")) == nullptr);
    SerialPortUnit* again = registry.capturePort(QStringLiteral("MEM\\a"));
    QVERIFY(again);
    QCOMPARE(factory.created.loadRelaxed(), 2);
    QVERIFY(releaseAndWait(again));
}

void TestPortRegistry::lettersCaseMakesDifferentPorts()
{
    SerialPortEnumerator registry;
    MemoryPortFactory upper;
    MemoryPortFactory lower;
    registry.addFactory(QStringLiteral("MEM"), &upper);
    registry.addFactory(QStringLiteral("mem"), &lower);
    // Kind and address are both compared case-sensitively, so these three names make three units
    // from two factories.
    SerialPortUnit* a = registry.capturePort(QStringLiteral("MEM\\a"));
    SerialPortUnit* bigA = registry.capturePort(QStringLiteral("MEM\\A"));
    SerialPortUnit* otherKind = registry.capturePort(QStringLiteral("mem\\a"));
    QVERIFY(a && bigA && otherKind);
    QVERIFY(a != bigA && a != otherKind && bigA != otherKind);
    QCOMPARE(upper.created.loadRelaxed(), 2);
    QCOMPARE(lower.created.loadRelaxed(), 1);
    QVERIFY(releaseAndWait(a));
    QVERIFY(releaseAndWait(bigA));
    QVERIFY(releaseAndWait(otherKind));
}

void TestPortRegistry::refusingFactory()
{
    SerialPortEnumerator registry;
    MemoryPortFactory factory;
    registry.addFactory(QStringLiteral("MEM"), &factory);
    QVERIFY(registry.capturePort(QStringLiteral("MEM\\refuse")) == nullptr);
    QVERIFY(registry.portUnit(QStringLiteral("MEM\\refuse")) == nullptr);
    // Nothing was entered: the next capture asks the factory again.
    QVERIFY(registry.capturePort(QStringLiteral("MEM\\refuse")) == nullptr);
    QCOMPARE(factory.created.loadRelaxed(), 2);
}

void TestPortRegistry::portUnitLookup()
{
    SerialPortEnumerator registry;
    MemoryPortFactory factory;
    registry.addFactory(QStringLiteral("MEM"), &factory);
    QVERIFY(registry.portUnit(QStringLiteral("MEM\\never")) == nullptr);
    SerialPortUnit* unit = registry.capturePort(QStringLiteral("MEM\\b"));
    QVERIFY(unit);
    QCOMPARE(unit->write("loop"), 4);
    // The lookup returns the same object, so the bytes written through unit are read back here.
    QCOMPARE(registry.portUnit(QStringLiteral("MEM\\b"))->read(0, 0), QByteArray("loop"));
    delete unit; // destroyed by other means than release: still forgotten
    QVERIFY(registry.portUnit(QStringLiteral("MEM\\b")) == nullptr);
}

void TestPortRegistry::factoryDestroyed()
{
    SerialPortEnumerator registry;
    auto* factory = new MemoryPortFactory;
    registry.addFactory(QStringLiteral("MEM"), factory);
    SerialPortUnit* unit = registry.capturePort(QStringLiteral("MEM\\a"));
    QVERIFY(unit);
    delete factory;
    // With its factory gone, a new address of the kind gives null.
    QVERIFY(registry.capturePort(QStringLiteral("MEM\\b")) == nullptr);
    // Units already captured stay captured.
    QCOMPARE(registry.capturePort(QStringLiteral("MEM\\a")), unit);
    QVERIFY(releaseAndWait(unit));
    // After release the old address can no longer be captured, because the kind has no factory.
    QVERIFY(registry.capturePort(QStringLiteral("MEM\\a")) == nullptr);
}

void TestPortRegistry::secondFactoryIgnored()
{
    SerialPortEnumerator registry;
    auto* first = new MemoryPortFactory;
    MemoryPortFactory second;
    registry.addFactory(QStringLiteral("MEM"), first);
    // Ignored while the first factory for MEM is alive.
    registry.addFactory(QStringLiteral("MEM"), &second);
    SerialPortUnit* unit = registry.capturePort(QStringLiteral("MEM\\a"));
    QVERIFY(unit);
    QCOMPARE(first->created.loadRelaxed(), 1);
    QCOMPARE(second.created.loadRelaxed(), 0);
    QVERIFY(releaseAndWait(unit));
    // Once the first is gone the kind is free for another factory.
    delete first;
    // The kind is taken again only after the first factory has been destroyed.
    registry.addFactory(QStringLiteral("MEM"), &second);
    unit = registry.capturePort(QStringLiteral("MEM\\a"));
    QVERIFY(unit);
    QCOMPARE(second.created.loadRelaxed(), 1);
    QVERIFY(releaseAndWait(unit));
}

void TestPortRegistry::availablePortsInRegistrationOrder()
{
    SerialPortEnumerator registry;
    // With no enumerators the list is empty.
    QCOMPARE(registry.availablePorts(), QStringList());
    ListEnumerator usb({QStringLiteral("USB\\adapter (1)")});
    auto* com = new ListEnumerator({QStringLiteral("COM\\ttyS0"), QStringLiteral("COM\\ttyS2")});
    ListEnumerator ethernet({QStringLiteral("ETHERNET\\10.0.0.9"), QStringLiteral("ETHERNET\\action:separator")});
    ListEnumerator ip2com({});
    registry.addEnumerator(&usb);
    registry.addEnumerator(com);
    registry.addEnumerator(&ethernet);
    registry.addEnumerator(&ip2com);
    // A null enumerator is skipped, and an enumerator with an empty list adds nothing.
    registry.addEnumerator(nullptr);
    // Lists come in the order the enumerators were added, each in its own order, and entries are
    // not filtered.
    QCOMPARE(registry.availablePorts(),
             (QStringList{QStringLiteral("USB\\adapter (1)"), QStringLiteral("COM\\ttyS0"), QStringLiteral("COM\\ttyS2"),
                          QStringLiteral("ETHERNET\\10.0.0.9"), QStringLiteral("ETHERNET\\action:separator")}));
    // A destroyed enumerator drops out of the list.
    delete com;
    QCOMPARE(registry.availablePorts(),
             (QStringList{QStringLiteral("USB\\adapter (1)"), QStringLiteral("ETHERNET\\10.0.0.9"),
                          QStringLiteral("ETHERNET\\action:separator")}));
}

void TestPortRegistry::concurrentCaptureMakesOneUnit()
{
    SerialPortEnumerator registry;
    MemoryPortFactory factory;
    registry.addFactory(QStringLiteral("MEM"), &factory);
    // Each thread appends only to its own list.
    QList<SerialPortUnit*> got[2];
    auto capture = [&](int who) {
        for (int i = 0; i < 200; ++i)
            got[who] << registry.capturePort(QStringLiteral("MEM\\shared%1").arg(i));
    };
    std::thread first(capture, 0);
    std::thread second(capture, 1);
    first.join();
    second.join();
    // 400 captures over 200 addresses give 200 creations: for each address one thread created the
    // unit and the other got the same pointer, so the lists match element by element.
    QCOMPARE(factory.created.loadRelaxed(), 200);
    QCOMPARE(got[0], got[1]);
    // The units are deleted directly; portUnitLookup shows the registry forgets them on
    // destruction.
    for (SerialPortUnit* unit : got[0])
        delete unit;
}

void TestPortRegistry::comPortsThroughRegistry()
{
    PtyPair pty;
    SerialPortEnumerator registry;
    ComPortFactory factory;
    ComEnumerator enumerator;
    enumerator.setFactory(&factory);
    // Replacing the list source limits the enumerator to the pty alone.
    enumerator.setPortListSource([&] { return QStringList{pty.slavePath()}; });
    registry.addEnumerator(&enumerator);
    registry.addFactory(QStringLiteral("COM"), &factory);

    // The listed name is the path without its first five characters, for example /dev/ttyX becomes
    // COM\ttyX.
    const QString listed = QStringLiteral("COM\\") + pty.slavePath().mid(5);
    QCOMPARE(registry.availablePorts(), QStringList{listed});
    SerialPortUnit* unit = registry.capturePort(listed);
    QVERIFY(unit);
    QCOMPARE(registry.capturePort(listed), unit);
    // A captured port is no longer listed as available.
    QVERIFY(registry.availablePorts().isEmpty());
    QCOMPARE(unit->write("np"), 2);
    // The bytes written through the unit arrive at the other end of the pty pair.
    QCOMPARE(pty.readFromUnit(2), QByteArray("np"));

    // The factory refuses a device that cannot be opened: nothing is entered.
    QVERIFY(registry.capturePort(QStringLiteral("COM\\/nonexistent/kavrix-registry")) == nullptr);
    QVERIFY(registry.portUnit(QStringLiteral("COM\\/nonexistent/kavrix-registry")) == nullptr);

    QVERIFY(releaseAndWait(unit));
    QVERIFY(registry.portUnit(listed) == nullptr);
    // After release the port is listed again and can be captured and opened anew.
    QCOMPARE(registry.availablePorts(), QStringList{listed});
    SerialPortUnit* again = registry.capturePort(listed);
    QVERIFY(again);
    QVERIFY(again->isOpen());
    QVERIFY(releaseAndWait(again));
}

void TestPortRegistry::destructionReleasesUnits()
{
    PtyPair pty;
    ComPortFactory comFactory;
    MemoryPortFactory memoryFactory;
    auto* registry = new SerialPortEnumerator;
    registry->addFactory(QStringLiteral("COM"), &comFactory);
    registry->addFactory(QStringLiteral("MEM"), &memoryFactory);
    // The guards show when each unit ends without keeping a dangling pointer.
    QPointer<SerialPortUnit> com = registry->capturePort(QStringLiteral("COM\\") + pty.slavePath());
    QPointer<SerialPortUnit> memory = registry->capturePort(QStringLiteral("MEM\\x"));
    QVERIFY(com && memory);
    // Deleting the registry ends every unit it captured; QTRY is used because the units end later
    // in their own threads.
    delete registry;
    QTRY_VERIFY(com.isNull());
    QTRY_VERIFY(memory.isNull());
}

// A unit tells its registry and its factory from its own thread that it ended, after every guard
// on it is already null: the owners may be going at that moment and must not be reached then.
void TestPortRegistry::ownersEndWhileTheirUnitsEnd()
{
    constexpr int unitCount = 60;
    // A block of 60 free local UDP ports; 0 means none was found. It is reused in every round
    // because each round waits for all of its units to end.
    const quint16 base = freeUdpPortBlock(unitCount);
    QVERIFY(base);
    for (int round = 0; round < 5; ++round) {
        auto* registry = new SerialPortEnumerator;
        auto* factory = new EthernetFactory;
        // Gives this factory the local port range base through base plus 59, one port for each
        // unit.
        factory->setLocalPortRange(base, unitCount);
        registry->addFactory(QStringLiteral("ETHERNET"), factory);
        QList<QPointer<SerialPortUnit>> units;
        for (int i = 1; i <= unitCount; ++i) {
            units << registry->capturePort(QStringLiteral("ETHERNET\\10.9.0.%1").arg(i));
            QVERIFY(units.last());
        }
        // The units end in their threads while the owners are being destroyed here.
        for (const QPointer<SerialPortUnit>& unit : qAsConst(units))
            QMetaObject::invokeMethod(unit.data(), "release", Qt::QueuedConnection);
        delete factory;
        delete registry;
        // Every unit must still end, whatever the order in which it raced the deletion of its
        // owners.
        for (const QPointer<SerialPortUnit>& unit : qAsConst(units))
            QTRY_VERIFY(unit.isNull());
    }
}

void TestPortRegistry::processWideInstance()
{
    // Created on first use in the calling thread, and the same pointer is returned on every later
    // call, from any thread.
    SerialPortEnumerator* registry = SerialPortEnumerator::instance();
    QVERIFY(registry);
    QCOMPARE(SerialPortEnumerator::instance(), registry);
    QCOMPARE(registry->thread(), QThread::currentThread());
    SerialPortEnumerator* seenElsewhere = nullptr;
    std::thread other([&] { seenElsewhere = SerialPortEnumerator::instance(); });
    other.join();
    QCOMPARE(seenElsewhere, registry);

    QPointer<SerialPortEnumerator> guard(registry);
    SerialPortEnumerator::deleteInstance();
    // Deletion may be deferred, so the guard is polled.
    QTRY_VERIFY(guard.isNull());
    SerialPortEnumerator::deleteInstance(); // nothing left to delete
    // After deleteInstance, instance() creates a new registry.
    QPointer<SerialPortEnumerator> fresh(SerialPortEnumerator::instance());
    QVERIFY(fresh);
    SerialPortEnumerator::deleteInstance();
    QTRY_VERIFY(fresh.isNull());
}

QTEST_MAIN(TestPortRegistry)
#include "tst_portregistry.moc"
