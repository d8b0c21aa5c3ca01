// The IP2COM client port unit, factory and enumerator against TCP peers on loopback (free
// ports only), and the transceiver over it against the simulated station's TCP link.
#include "link/ports/ip2comenumerator.h"
#include "link/ports/ip2comfactory.h"
#include "link/ports/ip2comunit.h"
#include "link/ports/serialportenumerator.h"
#include "stationscenarios.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <sys/socket.h>

namespace {
// A converter: a listening socket in the test's thread that keeps every client it accepted.
struct Converter
{
    // Listens on port 0, so serverPort() and portName() are only meaningful after listen() has
    // succeeded.
    QTcpServer server;
    QList<QTcpSocket*> clients;
    // Deletes the accepted sockets before the server member is destroyed.
    ~Converter() { qDeleteAll(clients); }
    bool listen() { return server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    QString portName() const { return QStringLiteral("IP2COM\\127.0.0.1:%1").arg(server.serverPort()); }
    // Listens and has the factory connect a unit to it; null when either fails.
    SerialPortUnit* connectUnit(Ip2ComFactory& factory)
    {
        return listen() ? factory.createPort(portName()) : nullptr;
    }
    QTcpSocket* waitClient(int index)
    {
        QDeadlineTimer deadline(5000);
        // Blocks in 50 ms waits for up to 5 s and takes every pending connection in arrival order,
        // so index 1 is the second client. QList::value gives null when that many never arrived.
        while (clients.size() <= index && !deadline.hasExpired()) {
            if (server.hasPendingConnections() || server.waitForNewConnection(50)) {
                while (server.hasPendingConnections())
                    clients << server.nextPendingConnection();
            }
        }
        return clients.value(index);
    }
    static QByteArray receive(QTcpSocket* socket, int count)
    {
        QByteArray got;
        QDeadlineTimer deadline(5000);
        // Reads whole chunks, so the result can be longer than count; callers compare all of it,
        // so extra bytes fail the comparison.
        while (got.size() < count && !deadline.hasExpired()) {
            if (socket->bytesAvailable() > 0 || socket->waitForReadyRead(50))
                got += socket->readAll();
        }
        return got;
    }
    // A client that sent the unit's greeting (one 0x02) first; null otherwise.
    QTcpSocket* waitGreetedClient(int index)
    {
        QTcpSocket* client = waitClient(index);
        // Reads at least one byte, so a client whose first chunk holds more than the single 0x02
        // is rejected too.
        return client && receive(client, 1) == QByteArray(1, 0x02) ? client : nullptr;
    }
};

bool waitGone(const QPointer<SerialPortUnit>& unit, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    // qWait processes events, which lets the unit's deleteLater run and clear the guarded pointer.
    while (unit && !deadline.hasExpired())
        QTest::qWait(10);
    return unit.isNull();
}

QByteArray pollRead(SerialPortUnit* unit, int count, int ms = 3000)
{
    QByteArray got;
    QDeadlineTimer deadline(ms);
    // Spins without processing the test thread's events; the unit gathers bytes in its own thread,
    // so hasData() can still become true.
    while (got.size() < count && !deadline.hasExpired()) {
        if (unit->hasData())
            got += unit->read(0, 0);
    }
    return got;
}

// Ends a connection with a reset instead of an orderly close.
void resetConnection(QTcpSocket* socket)
{
    // Linger on with a zero timeout makes closing the socket send a TCP reset and drop unsent
    // data, not an orderly FIN.
    linger option {1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof option);
    socket->abort();
}
} // namespace

class TestIp2ComPort : public QObject
{
    Q_OBJECT
private slots:
    void tcpPortOfName_data();
    void tcpPortOfName();
    void connectsAndGreets();
    void bytesBothWays();
    void timedReadOnSilence();
    void timerFreeModeAnnouncesBytes();
    void refusedNames_data();
    void refusedNames();
    void noConverter();
    void closeByPeerEndsUnit_data();
    void closeByPeerEndsUnit();
    void enumeratorListsLastPort();
    void stationScenarios_data();
    void stationScenarios();
    void stationResetThenRecapture();
};

void TestIp2ComPort::tcpPortOfName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("port");
    // The port is parsed with C-style prefixes and falls back to 1007 when it is missing, zero,
    // not a number or has a second colon. For example 0x1F41 gives 8001 and 010 gives 8. 70000 is
    // cut to 16 bits: 70000 - 65536 = 4464.
    QTest::newRow("none") << "IP2COM\\10.0.0.5" << 1007;
    QTest::newRow("4001") << "IP2COM\\10.0.0.5:4001" << 4001;
    QTest::newRow("zero") << "IP2COM\\10.0.0.5:0" << 1007;
    QTest::newRow("no number") << "IP2COM\\10.0.0.5:abc" << 1007;
    QTest::newRow("hexadecimal") << "IP2COM\\10.0.0.5:0x1F41" << 8001;
    QTest::newRow("octal") << "IP2COM\\10.0.0.5:010" << 8;
    QTest::newRow("cut to 16 bits") << "IP2COM\\10.0.0.5:70000" << 4464;
    QTest::newRow("empty port") << "IP2COM\\10.0.0.5:" << 1007;
    QTest::newRow("two colons") << "IP2COM\\10.0.0.5:1:2" << 1007;
}

void TestIp2ComPort::tcpPortOfName()
{
    QFETCH(QString, name);
    QFETCH(int, port);
    QCOMPARE(int(Ip2ComUnit::tcpPortOfName(name)), port);
    // A unit built directly rather than through the factory is not connected: write answers -1 and
    // read answers empty.
    QPointer<SerialPortUnit> unit = new Ip2ComUnit(name, true);
    QCOMPARE(int(qobject_cast<Ip2ComUnit*>(unit.data())->tcpPort()), port);
    QVERIFY(!unit->isOpen());
    QCOMPARE(unit->write("x"), -1);
    QCOMPARE(unit->read(0, 0), QByteArray());
    unit->release();
    QVERIFY(waitGone(unit));
}

void TestIp2ComPort::connectsAndGreets()
{
    Converter converter;
    Ip2ComFactory factory;
    QPointer<SerialPortUnit> unit = converter.connectUnit(factory);
    QVERIFY(unit);
    QVERIFY(unit->isOpen());
    // The dynamic property reports the same open state as isOpen().
    QVERIFY(unit->property("ip2com_is_open_state").toBool());
    QCOMPARE(unit->portName(), converter.portName());
    QCOMPARE(unit->portAddress(), 1);
    // Each unit lives in its own thread, named "thread_" followed by the port name.
    QCOMPARE(unit->thread()->objectName(), QStringLiteral("thread_") + converter.portName());
    QTcpSocket* client = converter.waitGreetedClient(0);
    QVERIFY(client);
    // One unit per name while it lives; opening twice fails.
    QVERIFY(!factory.createPort(converter.portName()));
    QVERIFY(!unit->open());
    unit->release();
    QVERIFY(waitGone(unit));
    // Releasing the unit closes its TCP connection, which the converter's socket sees as an
    // unconnected state.
    QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
}

void TestIp2ComPort::bytesBothWays()
{
    Converter converter;
    Ip2ComFactory factory;
    QPointer<SerialPortUnit> unit = converter.connectUnit(factory);
    QVERIFY(unit);
    QTcpSocket* client = converter.waitGreetedClient(0);
    QVERIFY(client);
    QSignalSpy readed(unit.data(), &SerialPortUnit::readed);
    QSignalSpy written(unit.data(), &SerialPortUnit::writed);

    const QByteArray frame = QByteArray::fromHex("304105 01B180FFAA");
    QCOMPARE(unit->write(frame), frame.size());
    QCOMPARE(Converter::receive(client, frame.size()), frame);
    // A successful write is not announced through the writed signal in this mode.
    QCOMPARE(written.count(), 0);

    client->write(frame);
    client->flush();
    QCOMPARE(pollRead(unit, frame.size()), frame);
    // Bytes taken by polling read() are still announced through readed afterwards.
    QTRY_VERIFY(!readed.isEmpty());
    unit->release();
    QVERIFY(waitGone(unit));
}

void TestIp2ComPort::timedReadOnSilence()
{
    Converter converter;
    Ip2ComFactory factory;
    QPointer<SerialPortUnit> unit = converter.connectUnit(factory);
    QVERIFY(unit);
    QVERIFY(converter.waitClient(0));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(unit->read(0, 250), QByteArray());
    // With nothing arriving, a 250 ms read returns empty after about that long. The 2000 ms
    // ceiling allows for a slow machine, and a negative timeout also gives empty.
    QVERIFY2(clock.elapsed() >= 240 && clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(unit->read(0, -5), QByteArray());
    unit->release();
    QVERIFY(waitGone(unit));
}

void TestIp2ComPort::timerFreeModeAnnouncesBytes()
{
    Converter converter;
    Ip2ComFactory factory;
    QPointer<SerialPortUnit> unit = converter.connectUnit(factory);
    QVERIFY(unit);
    QTcpSocket* client = converter.waitClient(0);
    QVERIFY(client);
    QSignalSpy readed(unit.data(), &SerialPortUnit::readed);
    // With the mode off, bytes reach the test only through readed. One send may be split over
    // several signals, so the payloads are joined before the comparison.
    unit->setMode(false);
    QVERIFY(!unit->mode());
    client->write(QByteArray::fromHex("A1A2"));
    client->flush();
    QTRY_VERIFY(!readed.isEmpty());
    QByteArray all;
    for (const QList<QVariant>& args : qAsConst(readed))
        all += args.at(0).toByteArray();
    QCOMPARE(all, QByteArray::fromHex("A1A2"));
    unit->release();
    QVERIFY(waitGone(unit));
}

void TestIp2ComPort::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    // Only dotted IPv4 addresses are accepted, and a refused name is never recorded as the last
    // address.
    QTest::newRow("host name") << QStringLiteral("IP2COM\\converter.local");
    QTest::newRow("IPv6") << QStringLiteral("IP2COM\\::1");
    QTest::newRow("no address") << QStringLiteral("IP2COM\\");
    QTest::newRow("empty") << QString();
}

void TestIp2ComPort::refusedNames()
{
    QFETCH(QString, name);
    Ip2ComFactory factory;
    QVERIFY(!factory.createPort(name));
    QCOMPARE(factory.lastAddress(), QString());
}

void TestIp2ComPort::noConverter()
{
    // The port was free a moment ago, and the listener is closed at the end of this scope, so the
    // connection attempt below finds no listener.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        port = probe.serverPort();
    }
    Ip2ComFactory factory;
    QVERIFY(!factory.createPort(QStringLiteral("IP2COM\\127.0.0.1:%1").arg(port)));
}

void TestIp2ComPort::closeByPeerEndsUnit_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("orderly close") << false;
    QTest::newRow("reset") << true;
}

void TestIp2ComPort::closeByPeerEndsUnit()
{
    QFETCH(bool, reset);
    Converter converter;
    QVERIFY(converter.listen());
    SerialPortEnumerator registry;
    Ip2ComFactory factory;
    registry.addFactory(QStringLiteral("IP2COM"), &factory);

    QPointer<SerialPortUnit> unit = registry.capturePort(converter.portName());
    QVERIFY(unit);
    QTcpSocket* client = converter.waitGreetedClient(0);
    QVERIFY(client);
    // Either way of losing the peer must delete the unit and remove it from the registry.
    if (reset)
        resetConnection(client);
    else
        client->disconnectFromHost();
    QVERIFY(waitGone(unit));
    QCOMPARE(registry.portUnit(converter.portName()), nullptr);

    // A new capture connects a new unit, which greets again.
    QPointer<SerialPortUnit> again = registry.capturePort(converter.portName());
    QVERIFY(again);
    QVERIFY(again != unit);
    QTcpSocket* second = converter.waitClient(1);
    QVERIFY(second);
    // The second accepted connection belongs to the new unit and starts with the same one-byte
    // greeting.
    QCOMPARE(Converter::receive(second, 1), QByteArray(1, 0x02));
    // The unit lives in its own thread, so release is posted to it rather than called directly.
    QMetaObject::invokeMethod(again.data(), "release", Qt::AutoConnection);
    QVERIFY(waitGone(again));
}

void TestIp2ComPort::enumeratorListsLastPort()
{
    Converter converter;
    QVERIFY(converter.listen());
    Ip2ComEnumerator enumerator;
    QCOMPARE(enumerator.availablePorts(), QStringList());
    Ip2ComFactory factory;
    enumerator.setFactory(&factory);
    // With no port created yet, the property lists nothing.
    QCOMPARE(enumerator.property("available_ports").toStringList(), QStringList());
    QPointer<SerialPortUnit> unit = factory.createPort(converter.portName());
    QVERIFY(unit);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(converter.server.serverPort());
    QCOMPARE(factory.lastAddress(), address);
    // The list holds the last connected address plus separator and settings action entries. It
    // stays after the unit is gone, as the last check shows.
    const QStringList expected = {QStringLiteral("IP2COM\\") + address, QStringLiteral("IP2COM\\action:separator"),
                                  QStringLiteral("IP2COM\\action:Настройки")};
    QCOMPARE(enumerator.property("available_ports").toStringList(), expected);
    unit->release();
    QVERIFY(waitGone(unit));
    QCOMPARE(enumerator.availablePorts(), expected);
}

void TestIp2ComPort::stationScenarios_data()
{
    stationscenarios::addRows(true);
}

void TestIp2ComPort::stationScenarios()
{
    QFETCH(QString, scenario);
    NpStationProcess station;
    // Port 0 lets the station pick a free TCP port; tcpPort() reports which one it got.
    QVERIFY(station.start(QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")}
                          + stationscenarios::stationArguments()));
    SerialPortEnumerator registry;
    Ip2ComFactory factory;
    registry.addFactory(QStringLiteral("IP2COM"), &factory);
    const QString name = QStringLiteral("IP2COM\\127.0.0.1:%1").arg(station.tcpPort());
    QPointer<SerialPortUnit> unit = registry.capturePort(name);
    QVERIFY(unit);
    stationscenarios::runOnUnit(scenario, station, unit);
    // The station log shows it dropped the unit's greeting byte instead of reading it as frame
    // data.
    QVERIFY(station.logText().contains(QStringLiteral("connect byte skipped")));
    QMetaObject::invokeMethod(unit.data(), "release", Qt::AutoConnection);
    QVERIFY(waitGone(unit));
}

void TestIp2ComPort::stationResetThenRecapture()
{
    // The converter goes away with a reset; the unit and its transceiver end, and a new capture
    // reaches the station again once it is back.
    NpStationProcess station;
    // Only station address 5 is simulated here.
    QVERIFY(station.start({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--station"),
                           QStringLiteral("5")}));
    const quint16 port = station.tcpPort();
    SerialPortEnumerator registry;
    Ip2ComFactory factory;
    registry.addFactory(QStringLiteral("IP2COM"), &factory);
    const QString name = QStringLiteral("IP2COM\\127.0.0.1:%1").arg(port);
    QPointer<SerialPortUnit> unit = registry.capturePort(name);
    QVERIFY(unit);
    TranceiverProbe probe(unit);
    const auto first = probe.submit(5, 11, QByteArray::fromHex("80"));
    QTRY_COMPARE_WITH_TIMEOUT(probe.repliesFor(first).size(), 1, 10000);
    station.stop(); // the process ends: the kernel closes its side of the connection
    QVERIFY(waitGone(unit));
    QTRY_VERIFY(probe.tranceiver.isNull());
    QCOMPARE(registry.portUnit(name), nullptr);
    // With nothing listening on the port any more, a capture fails and leaves no unit.
    QVERIFY(!registry.capturePort(name));

    NpStationProcess again;
    // Restarted on the same port number, so the same port name reaches it again.
    QVERIFY(again.start({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--station"),
                         QStringLiteral("5")}));
    QPointer<SerialPortUnit> second = registry.capturePort(name);
    QVERIFY(second);
    TranceiverProbe secondProbe(second);
    const auto id = secondProbe.submit(5, 11, QByteArray::fromHex("80"));
    QTRY_COMPARE_WITH_TIMEOUT(secondProbe.repliesFor(id).size(), 1, 10000);
    // The fresh connection must give the same kind of reply as before the reset: command 0.
    QCOMPARE(secondProbe.repliesFor(id).first().command, 0);
    QMetaObject::invokeMethod(second.data(), "release", Qt::AutoConnection);
    QVERIFY(waitGone(second));
}

QTEST_GUILESS_MAIN(TestIp2ComPort)
#include "tst_ip2comport.moc"
