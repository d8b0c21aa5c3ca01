// The ETHERNET port unit, factory and enumerator against UDP sockets on loopback. The factory's
// local ports and the converter's port are moved to free ports so that this test runs in
// parallel with others; the board's ports are covered by tst_ethernetstation.
#include "link/ports/ethernetenumerator.h"
#include "link/ports/ethernetfactory.h"
#include "link/ports/ethernetunit.h"
#include "link/ports/serialportenumerator.h"
#include "udpports.h"

#include <QPointer>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

namespace {
// An 8-byte frame (fromHex skips the spaces) used as a payload in several tests.
const QByteArray kPresenceCheck = QByteArray::fromHex("304105 01B180FFAA");

// A datagram peer on one loopback address: the converter, or an intruder.
struct Peer
{
    QUdpSocket socket;
    // Binding to port 0 lets the system pick a free port, which port() then reports.
    bool bind(const QString& address) { return socket.bind(QHostAddress(address), 0); }
    quint16 port() const { return socket.localPort(); }
    void sendTo(quint16 port, const QByteArray& datagram)
    {
        socket.writeDatagram(datagram, QHostAddress(QStringLiteral("127.0.0.1")), port);
    }
    // Waits up to 5 s in 50 ms steps and returns one whole datagram, or an empty array on
    // time-out. When senderPort is given, it receives the sender's port.
    QByteArray receive(quint16* senderPort = nullptr)
    {
        QDeadlineTimer deadline(5000);
        while (!socket.hasPendingDatagrams() && !deadline.hasExpired())
            socket.waitForReadyRead(50);
        if (!socket.hasPendingDatagrams())
            return QByteArray();
        QByteArray datagram(static_cast<int>(socket.pendingDatagramSize()), Qt::Uninitialized);
        socket.readDatagram(datagram.data(), datagram.size(), nullptr, senderPort);
        return datagram;
    }
};

// Polls the unit like the transceiver does, until something is read or the time is up.
QByteArray pollRead(SerialPortUnit* unit, int ms = 3000)
{
    // This is a busy loop that processes no events. A read(0, 0) that comes back empty, for
    // example for a dropped datagram, does not end it; only a non-empty payload or the deadline
    // does.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (unit->hasData()) {
            const QByteArray data = unit->read(0, 0);
            if (!data.isEmpty())
                return data;
        }
    }
    return QByteArray();
}

// A factory on the test's local ports with one unit of "ETHERNET\127.0.0.1"; the converter's
// port is moved when one is given.
struct UnitRig
{
    EthernetFactory factory;
    QPointer<SerialPortUnit> unit;

    // The factory gets four local ports starting at firstLocalPort. A peerPort of 0 keeps the
    // factory's own converter port, which is 65000 as unitBasics shows.
    explicit UnitRig(quint16 firstLocalPort, quint16 peerPort = 0)
    {
        factory.setLocalPortRange(firstLocalPort, 4);
        if (peerPort != 0)
            factory.setPeerPort(peerPort);
        unit = factory.createPort(QStringLiteral("ETHERNET\\127.0.0.1"));
    }
    quint16 localPort() const { return qobject_cast<EthernetUnit*>(unit.data())->localPort(); }
};

bool waitGone(const QPointer<SerialPortUnit>& unit)
{
    // qWait processes events, so the unit's deferred deletion can happen; the wait gives up after
    // 5 s.
    QDeadlineTimer deadline(5000);
    while (unit && !deadline.hasExpired())
        QTest::qWait(10);
    return unit.isNull();
}
} // namespace

class TestEthernetPort : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wrap_data();
    void wrap();
    void unwrap_data();
    void unwrap();
    void unitBasics();
    void writeSendsOneDatagramToConverter();
    void readTakesOnlyTheConverter();
    void shortAndForeignDatagrams();
    void timedReadStripsEveryHeader();
    void timerFreeModeAnnouncesDatagrams();
    void localPortsAreAllocatedAndReused();
    void refusedNames_data();
    void refusedNames();
    void enumeratorListsLastPort();
    void registryCapturesAndForgets();

private:
    // m_base is the first of four consecutive free UDP ports, shared by every test. Each test must
    // let its units go before it ends so that the next test can bind the same ports.
    quint16 m_base = 0;
};

void TestEthernetPort::initTestCase()
{
    // A result of 0 means no free block was found, and every test would fail without one.
    m_base = freeUdpPortBlock(4);
    QVERIFY(m_base != 0);
}

void TestEthernetPort::wrap_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("datagram");
    // The header is the payload size plus one as two little-endian bytes, followed by 0x33.
    // Examples: 8 bytes give 9, written "0900"; 0 bytes give "0100"; 300 bytes give 301 = 0x012D,
    // written "2D01".
    QTest::newRow("presence check") << kPresenceCheck << QByteArray::fromHex("0900 33 304105 01B180FFAA");
    QTest::newRow("nothing") << QByteArray() << QByteArray::fromHex("010033");
    QTest::newRow("nine bytes") << QByteArray(9, 0x11) << (QByteArray::fromHex("0A0033") + QByteArray(9, 0x11));
    QTest::newRow("300 bytes") << QByteArray(300, 0x22) << (QByteArray::fromHex("2D0133") + QByteArray(300, 0x22));
}

void TestEthernetPort::wrap()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, datagram);
    QCOMPARE(EthernetUnit::wrap(data), datagram);
    // The payload is pre-filled with "x" to show that unwrap replaces the contents rather than
    // appending to them.
    QByteArray payload("x");
    QVERIFY(EthernetUnit::unwrap(datagram, payload));
    QCOMPARE(payload, data);
}

void TestEthernetPort::unwrap_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("marker only") << QByteArray::fromHex("010033") << true << QByteArray();
    // unwrap accepts a length field of FFFF even though the payload is only 2 bytes; only the
    // marker and a minimum of 3 bytes decide.
    QTest::newRow("length not examined") << QByteArray::fromHex("FFFF33AABB") << true << QByteArray::fromHex("AABB");
    QTest::newRow("wrong marker") << QByteArray::fromHex("030034AABB") << false << QByteArray();
    // A datagram of fewer than 3 bytes is refused, and the payload comes back empty.
    QTest::newRow("two bytes") << QByteArray::fromHex("0100") << false << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
}

void TestEthernetPort::unwrap()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, payload);
    QByteArray got;
    QCOMPARE(EthernetUnit::unwrap(datagram, got), accepted);
    QCOMPARE(got, payload);
}

void TestEthernetPort::unitBasics()
{
    UnitRig rig(m_base);
    QPointer<SerialPortUnit> unit = rig.unit;
    QVERIFY(unit);
    QVERIFY(unit->isOpen());
    QCOMPARE(unit->portName(), QStringLiteral("ETHERNET\\127.0.0.1"));
    QCOMPARE(unit->name(), QStringLiteral("ETHERNET\\127.0.0.1"));
    // An ETHERNET unit reports port address 3; its peer address comes from the name, and its peer
    // port is the factory default.
    QCOMPARE(unit->portAddress(), 3);
    QCOMPARE(unit->thread()->objectName(), QStringLiteral("thread_ETHERNET\\127.0.0.1"));
    QVERIFY(unit->mode());
    auto* ethernet = qobject_cast<EthernetUnit*>(unit.data());
    QCOMPARE(ethernet->peerPort(), quint16(65000));
    QCOMPARE(ethernet->peerAddress(), QHostAddress(QStringLiteral("127.0.0.1")));
    // The name copy changes; the connection keeps the name it was made from.
    unit->setPortName(QStringLiteral("other"));
    QCOMPARE(unit->portName(), QStringLiteral("other"));
    QCOMPARE(unit->name(), QStringLiteral("ETHERNET\\127.0.0.1"));
    // Opening an open unit fails.
    QVERIFY(!unit->open());
    unit->release();
    QVERIFY(waitGone(unit));
}

void TestEthernetPort::writeSendsOneDatagramToConverter()
{
    Peer converter;
    QVERIFY(converter.bind(QStringLiteral("127.0.0.1")));
    UnitRig rig(m_base, converter.port());
    QPointer<SerialPortUnit> unit = rig.unit;
    QVERIFY(unit);
    // The spy shows that an ETHERNET write never emits writed(): the count is still 0 after two
    // writes.
    QSignalSpy written(unit.data(), &SerialPortUnit::writed);

    const QByteArray nine = QByteArray::fromHex("304205 01B1FF01 5F39").left(9);
    QCOMPARE(unit->write(nine), 9);
    quint16 senderPort = 0;
    const QByteArray datagram = converter.receive(&senderPort);
    // A 9-byte payload gives a 12-byte datagram: a 3-byte header starting with 0x0A (9 + 1), then
    // the 9 bytes.
    QCOMPARE(datagram.size(), 12);
    QCOMPARE(datagram.left(3), QByteArray::fromHex("0A0033"));
    QCOMPARE(datagram.mid(3), nine);
    // The datagram leaves from the local port the factory gave this unit.
    QCOMPARE(senderPort, qobject_cast<EthernetUnit*>(unit.data())->localPort());

    QCOMPARE(unit->write(kPresenceCheck), 8);
    QCOMPARE(converter.receive(), QByteArray::fromHex("0900 33 304105 01B180FFAA"));
    QCOMPARE(written.count(), 0);
    unit->release();
    QVERIFY(waitGone(unit));
}

void TestEthernetPort::readTakesOnlyTheConverter()
{
    Peer converter;
    QVERIFY(converter.bind(QStringLiteral("127.0.0.1")));
    Peer intruder;
    QVERIFY(intruder.bind(QStringLiteral("127.0.0.2")));
    UnitRig rig(m_base, converter.port());
    QPointer<SerialPortUnit> unit = rig.unit;
    QVERIFY(unit);
    const quint16 local = rig.localPort();
    QSignalSpy readed(unit.data(), &SerialPortUnit::readed);

    // Another host's datagram is dropped even though it is well formed.
    intruder.sendTo(local, EthernetUnit::wrap(QByteArray::fromHex("3040050080")));
    QVERIFY(pollRead(unit, 300).isEmpty());
    // The converter's is taken, from whatever port it comes.
    converter.sendTo(local, EthernetUnit::wrap(kPresenceCheck));
    QCOMPARE(pollRead(unit), kPresenceCheck);
    // This second converter socket has a different port on the same address; only the address is
    // checked, so its datagram is taken.
    Peer converterOtherPort;
    QVERIFY(converterOtherPort.bind(QStringLiteral("127.0.0.1")));
    converterOtherPort.sendTo(local, EthernetUnit::wrap(QByteArray::fromHex("AB")));
    QCOMPARE(pollRead(unit), QByteArray::fromHex("AB"));
    // Each accepted datagram emits readed() once; the dropped intruder datagram emits nothing.
    QTRY_COMPARE(readed.count(), 2);
    QCOMPARE(readed.at(0).at(0).toByteArray(), kPresenceCheck);
    unit->release();
    QVERIFY(waitGone(unit));
}

void TestEthernetPort::shortAndForeignDatagrams()
{
    Peer converter;
    QVERIFY(converter.bind(QStringLiteral("127.0.0.1")));
    UnitRig rig(m_base);
    QPointer<SerialPortUnit> unit = rig.unit;
    QVERIFY(unit);
    const quint16 local = rig.localPort();
    QSignalSpy readed(unit.data(), &SerialPortUnit::readed);

    // Exactly three bytes with the marker: an empty payload, announced.
    converter.sendTo(local, QByteArray::fromHex("010033"));
    QTRY_VERIFY_WITH_TIMEOUT(unit->hasData(), 3000);
    QCOMPARE(unit->read(0, 0), QByteArray());
    QTRY_COMPARE(readed.count(), 1);
    QCOMPARE(readed.at(0).at(0).toByteArray(), QByteArray());
    // Without the marker: nothing, no signal.
    converter.sendTo(local, QByteArray::fromHex("020034AA"));
    QTRY_VERIFY_WITH_TIMEOUT(unit->hasData(), 3000);
    QCOMPARE(unit->read(0, 0), QByteArray());
    QVERIFY(!unit->hasData());
    QTest::qWait(50);
    QCOMPARE(readed.count(), 1);
    // An empty datagram is taken away too, so it cannot hold up the ones behind it.
    converter.sendTo(local, QByteArray());
    converter.sendTo(local, EthernetUnit::wrap("y"));
    QTRY_VERIFY_WITH_TIMEOUT(unit->hasData(), 3000);
    QCOMPARE(unit->read(0, 0), QByteArray());
    QCOMPARE(pollRead(unit), QByteArray("y"));
    QCOMPARE(readed.count(), 2);
    // Negative time-outs read nothing.
    converter.sendTo(local, EthernetUnit::wrap("x"));
    QTRY_VERIFY_WITH_TIMEOUT(unit->hasData(), 3000);
    // A negative time-out returns empty and leaves the datagram pending, so the next read(0, 0)
    // still gets "x".
    QCOMPARE(unit->read(0, -1), QByteArray());
    QCOMPARE(unit->read(0, 0), QByteArray("x"));
    unit->release();
    QVERIFY(waitGone(unit));
}

void TestEthernetPort::timedReadStripsEveryHeader()
{
    Peer converter;
    QVERIFY(converter.bind(QStringLiteral("127.0.0.1")));
    Peer intruder;
    QVERIFY(intruder.bind(QStringLiteral("127.0.0.3")));
    UnitRig rig(m_base);
    QPointer<SerialPortUnit> unit = rig.unit;
    QVERIFY(unit);
    const quint16 local = rig.localPort();

    converter.sendTo(local, EthernetUnit::wrap(QByteArray::fromHex("3041")));
    intruder.sendTo(local, EthernetUnit::wrap(QByteArray::fromHex("EEEE")));
    converter.sendTo(local, EthernetUnit::wrap(QByteArray::fromHex("0501")));
    QTRY_VERIFY_WITH_TIMEOUT(unit->hasData(), 3000);
    // The short wait lets all three datagrams arrive before the single timed read below.
    QTest::qWait(50);
    // Every datagram there: each stripped of its own header, the foreign one left out.
    QCOMPARE(unit->read(0, 100), QByteArray::fromHex("30410501"));
    // One attempt only, however long the time-out.
    QElapsedTimer clock;
    clock.start();
    // Nothing is pending now, and the read returns empty well under 1 s despite the 2000 ms
    // time-out.
    QCOMPARE(unit->read(0, 2000), QByteArray());
    QVERIFY(clock.elapsed() < 1000);
    unit->release();
    QVERIFY(waitGone(unit));
}

void TestEthernetPort::timerFreeModeAnnouncesDatagrams()
{
    Peer converter;
    QVERIFY(converter.bind(QStringLiteral("127.0.0.1")));
    UnitRig rig(m_base);
    QPointer<SerialPortUnit> unit = rig.unit;
    QVERIFY(unit);
    const quint16 local = rig.localPort();
    QSignalSpy readed(unit.data(), &SerialPortUnit::readed);

    // With mode false, the unit emits readed() for each datagram without anyone calling read.
    unit->setMode(false);
    QVERIFY(!unit->mode());
    converter.sendTo(local, EthernetUnit::wrap(QByteArray::fromHex("01")));
    converter.sendTo(local, EthernetUnit::wrap(QByteArray::fromHex("02")));
    QTRY_COMPARE(readed.count(), 2);
    QCOMPARE(readed.at(0).at(0).toByteArray(), QByteArray::fromHex("01"));
    QCOMPARE(readed.at(1).at(0).toByteArray(), QByteArray::fromHex("02"));

    // Back to polling: nothing is announced until someone reads.
    unit->setMode(true);
    // After going back to mode true, the datagram stays unannounced until pollRead reads it.
    converter.sendTo(local, EthernetUnit::wrap(QByteArray::fromHex("03")));
    QTest::qWait(200);
    QCOMPARE(readed.count(), 2);
    QCOMPARE(pollRead(unit), QByteArray::fromHex("03"));
    unit->release();
    QVERIFY(waitGone(unit));
}

void TestEthernetPort::localPortsAreAllocatedAndReused()
{
    EthernetFactory factory;
    // With a range of three ports, the lowest free port is given first: a gets m_base and b gets
    // m_base + 1.
    factory.setLocalPortRange(m_base, 3);
    QPointer<SerialPortUnit> a = factory.createPort(QStringLiteral("ETHERNET\\127.0.0.1"));
    QPointer<SerialPortUnit> b = factory.createPort(QStringLiteral("ETHERNET\\127.0.0.2"));
    QVERIFY(a && b);
    QCOMPARE(qobject_cast<EthernetUnit*>(a.data())->localPort(), m_base);
    QCOMPARE(qobject_cast<EthernetUnit*>(b.data())->localPort(), quint16(m_base + 1));
    // A live name is refused.
    QVERIFY(!factory.createPort(QStringLiteral("ETHERNET\\127.0.0.1")));
    a->release();
    QVERIFY(waitGone(a));
    // Once a is gone, its port m_base is the lowest free one, so c reuses it and d gets m_base +
    // 2.
    QPointer<SerialPortUnit> c = factory.createPort(QStringLiteral("ETHERNET\\127.0.0.3"));
    QVERIFY(c);
    QCOMPARE(qobject_cast<EthernetUnit*>(c.data())->localPort(), m_base);
    QPointer<SerialPortUnit> d = factory.createPort(QStringLiteral("ETHERNET\\127.0.0.4"));
    QVERIFY(d);
    QCOMPARE(qobject_cast<EthernetUnit*>(d.data())->localPort(), quint16(m_base + 2));
    // The range is used up.
    QVERIFY(!factory.createPort(QStringLiteral("ETHERNET\\127.0.0.5")));
    // A port that another socket holds makes the opening fail; the next attempt picks it again.
    b->release();
    QVERIFY(waitGone(b));
    QUdpSocket holder;
    // The holder takes m_base + 1 without sharing, so opening a unit there fails. Once the holder
    // closes, the same name gets that port.
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, quint16(m_base + 1), QUdpSocket::DontShareAddress));
    QVERIFY(!factory.createPort(QStringLiteral("ETHERNET\\127.0.0.6")));
    holder.close();
    QPointer<SerialPortUnit> e = factory.createPort(QStringLiteral("ETHERNET\\127.0.0.6"));
    QVERIFY(e);
    QCOMPARE(qobject_cast<EthernetUnit*>(e.data())->localPort(), quint16(m_base + 1));
    // The ports are free again for the next test only once the units are gone.
    for (const QPointer<SerialPortUnit>& unit : {c, d, e}) {
        // Every unit is released and waited for, so the ports are unbound before the next test.
        unit->release();
        QVERIFY(waitGone(unit));
    }
}

void TestEthernetPort::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    // Only numeric addresses are accepted, so a host name is refused just like a missing address.
    QTest::newRow("host name") << QStringLiteral("ETHERNET\\converter.local");
    QTest::newRow("no address") << QStringLiteral("ETHERNET\\");
    QTest::newRow("no backslash") << QStringLiteral("ETHERNET");
    QTest::newRow("empty") << QString();
}

void TestEthernetPort::refusedNames()
{
    QFETCH(QString, name);
    EthernetFactory factory;
    factory.setLocalPortRange(m_base, 4);
    QVERIFY(!factory.createPort(name));
    // lastAddress() stays empty when creation is refused.
    QCOMPARE(factory.lastAddress(), QString());
}

void TestEthernetPort::enumeratorListsLastPort()
{
    EthernetEnumerator enumerator;
    // Without a factory, the enumerator lists nothing.
    QCOMPARE(enumerator.property("available_ports").toStringList(), QStringList());
    auto* factory = new EthernetFactory;
    factory->setLocalPortRange(m_base, 4);
    enumerator.setFactory(factory);
    QCOMPARE(enumerator.availablePorts(), QStringList());
    QPointer<SerialPortUnit> unit = factory->createPort(QStringLiteral("ETHERNET\\127.0.0.9"));
    QVERIFY(unit);
    // The list holds the last address the factory created, followed by a separator entry and an
    // action entry.
    const QStringList expected = {QStringLiteral("ETHERNET\\127.0.0.9"), QStringLiteral("ETHERNET\\action:separator"),
                                  QStringLiteral("ETHERNET\\action:Настройки")};
    QCOMPARE(enumerator.property("available_ports").toStringList(), expected);
    unit->release();
    QVERIFY(waitGone(unit));
    // The list outlives the unit: the factory still remembers the last address after the unit is
    // gone.
    QCOMPARE(enumerator.availablePorts(), expected);
    // Destroying the factory releases its live units.
    QPointer<SerialPortUnit> live = factory->createPort(QStringLiteral("ETHERNET\\127.0.0.1"));
    QVERIFY(live);
    // Deleting the factory releases its live unit, and the enumerator then lists nothing.
    delete factory;
    QVERIFY(waitGone(live));
    QCOMPARE(enumerator.availablePorts(), QStringList());
}

void TestEthernetPort::registryCapturesAndForgets()
{
    SerialPortEnumerator registry;
    EthernetFactory factory;
    factory.setLocalPortRange(m_base, 4);
    // The registry hands names with the "ETHERNET" prefix to this factory.
    registry.addFactory(QStringLiteral("ETHERNET"), &factory);
    const QString name = QStringLiteral("ETHERNET\\127.0.0.1");
    QPointer<SerialPortUnit> unit = registry.capturePort(name);
    QVERIFY(unit);
    // Capturing a live name returns the existing unit instead of creating a new one.
    QCOMPARE(registry.capturePort(name), unit.data());
    QMetaObject::invokeMethod(unit.data(), "release", Qt::AutoConnection);
    QVERIFY(waitGone(unit));
    // portUnit() returns null once the unit is gone, and the next capture creates a new unit.
    QCOMPARE(registry.portUnit(name), nullptr);
    QPointer<SerialPortUnit> again = registry.capturePort(name);
    QVERIFY(again);
    QVERIFY(again != unit);
    QMetaObject::invokeMethod(again.data(), "release", Qt::AutoConnection);
    QVERIFY(waitGone(again));
}

QTEST_GUILESS_MAIN(TestEthernetPort)
#include "tst_ethernetport.moc"
