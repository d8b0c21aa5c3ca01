// The internal IP2COM server port unit with real TCP clients on loopback.
#include "link/ports/ip2comserverportunit.h"

#include <QPointer>
#include <QTcpSocket>
#include <QtTest>

namespace {
// ip2comModeEnabled values, recorded in the test's thread.
class ModeRecorder : public QObject
{
    Q_OBJECT
public:
    explicit ModeRecorder(Ip2ComServerPortUnit* unit)
    {
        connect(unit, &Ip2ComServerPortUnit::ip2comModeEnabled, this, [this](bool on) { modes << on; },
                Qt::QueuedConnection);
    }
    QList<bool> modes;
};

// A client of the server: a socket in the test's thread.
struct Client
{
    QTcpSocket socket;
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    QByteArray receive(int count)
    {
        QByteArray got;
        QDeadlineTimer deadline(5000);
        while (got.size() < count && !deadline.hasExpired()) {
            if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(50))
                got += socket.readAll();
        }
        return got;
    }
    void send(const QByteArray& data)
    {
        socket.write(data);
        socket.waitForBytesWritten(1000);
    }
};

// Everything the server's client sent, read through the unit until `expected` is complete.
QByteArray readUntil(Ip2ComServerPortUnit* unit, const QByteArray& expected)
{
    QByteArray got;
    QDeadlineTimer deadline(5000);
    while (got.size() < expected.size() && !deadline.hasExpired()) {
        if (unit->hasData())
            got += unit->read(0, 0);
        QCoreApplication::processEvents();
    }
    return got;
}
} // namespace

class TestIp2ComServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void withoutClient();
    void takesClientAndPassesBytes();
    void nextClientAfterLoss();
    void waitingClientTakenWhenClientLost();
    void waitingClientThatLeftIsSkipped();
    void busyPortLeavesUnitWithoutClients();

private:
    QPointer<Ip2ComServerPortUnit> m_unit;
    quint16 m_port = 0;
};

void TestIp2ComServer::init()
{
    // Any free port: tests run in parallel with others.
    m_unit = new Ip2ComServerPortUnit(QStringLiteral("ip2com_server"), false, 0);
    QTRY_VERIFY(m_unit->serverPort() != 0);
    m_port = m_unit->serverPort();
}

void TestIp2ComServer::cleanup()
{
    if (m_unit) {
        QPointer<QThread> thread = m_unit->thread();
        m_unit->deleteLater();
        QTRY_VERIFY(m_unit.isNull());
        QTRY_VERIFY(thread.isNull());
    }
}

void TestIp2ComServer::withoutClient()
{
    QCOMPARE(m_unit->thread()->objectName(), QStringLiteral("thread_Ip2ComServerPortUnit"));
    QCOMPARE(m_unit->portName(), QStringLiteral("ip2com_server"));
    m_unit->setPortName(QStringLiteral("other"));
    QCOMPARE(m_unit->portName(), QStringLiteral("ip2com_server"));
    QCOMPARE(m_unit->portAddress(), 0);
    QVERIFY(!m_unit->hasData());
    QCOMPARE(m_unit->read(0, 0), QByteArray());
    QCOMPARE(m_unit->write("abc"), 0);
    QVERIFY(m_unit->open());
    QVERIFY(!m_unit->isOpen()); // open() does nothing but answer true
    QVERIFY(!m_unit->hasClient());
}

void TestIp2ComServer::takesClientAndPassesBytes()
{
    ModeRecorder recorder(m_unit);
    Client client;
    QVERIFY(client.connectTo(m_port));
    QTRY_COMPARE(recorder.modes, QList<bool>{true});
    QVERIFY(m_unit->hasClient());

    client.send(QByteArray::fromHex("3041050100"));
    QCOMPARE(readUntil(m_unit, QByteArray::fromHex("3041050100")), QByteArray::fromHex("3041050100"));
    QCOMPARE(m_unit->write(QByteArray::fromHex("3040000000bc70")), 7);
    QCOMPARE(client.receive(7), QByteArray::fromHex("3040000000bc70"));

    // release() leaves the unit working.
    QMetaObject::invokeMethod(m_unit.data(), "release", Qt::BlockingQueuedConnection);
    QVERIFY(!m_unit.isNull());
    QCOMPARE(m_unit->write("more"), 4);
    QCOMPARE(client.receive(4), QByteArray("more"));
    QCOMPARE(recorder.modes, QList<bool>{true});
}

void TestIp2ComServer::nextClientAfterLoss()
{
    ModeRecorder recorder(m_unit);
    {
        Client first;
        QVERIFY(first.connectTo(m_port));
        QTRY_COMPARE(recorder.modes, QList<bool>{true});
        first.socket.disconnectFromHost();
    }
    QTRY_COMPARE(recorder.modes, (QList<bool>{true, false}));
    QVERIFY(!m_unit->hasClient());
    QCOMPARE(m_unit->write("x"), 0);

    Client second;
    QVERIFY(second.connectTo(m_port));
    QTRY_COMPARE(recorder.modes, (QList<bool>{true, false, true}));
    second.send("hello");
    QCOMPARE(readUntil(m_unit, "hello"), QByteArray("hello"));
}

void TestIp2ComServer::waitingClientTakenWhenClientLost()
{
    ModeRecorder recorder(m_unit);
    auto first = std::make_unique<Client>();
    QVERIFY(first->connectTo(m_port));
    QTRY_COMPARE(recorder.modes, QList<bool>{true});

    // Two more arrive while the first is served: one waits in the server, one in the backlog.
    Client second;
    QVERIFY(second.connectTo(m_port));
    second.send("from second");
    Client third;
    QVERIFY(third.connectTo(m_port));
    third.send("from third");

    first->send("from first");
    QCOMPARE(readUntil(m_unit, "from first"), QByteArray("from first"));
    QCOMPARE(recorder.modes, QList<bool>{true});

    // The first leaves: the second is taken on and announced, with what it sent meanwhile.
    first->socket.disconnectFromHost();
    first.reset();
    QTRY_COMPARE(recorder.modes, (QList<bool>{true, false, true}));
    QCOMPARE(readUntil(m_unit, "from second"), QByteArray("from second"));
    QCOMPARE(m_unit->write("to second"), 9);
    QCOMPARE(second.receive(9), QByteArray("to second"));

    // And so on: the server keeps accepting.
    second.socket.disconnectFromHost();
    QTRY_COMPARE(recorder.modes, (QList<bool>{true, false, true, false, true}));
    QCOMPARE(readUntil(m_unit, "from third"), QByteArray("from third"));
    QCOMPARE(m_unit->write("to third"), 8);
    QCOMPARE(third.receive(8), QByteArray("to third"));

    third.socket.disconnectFromHost();
    QTRY_COMPARE(recorder.modes, (QList<bool>{true, false, true, false, true, false}));
    QVERIFY(!m_unit->hasClient());

    Client fourth;
    QVERIFY(fourth.connectTo(m_port));
    QTRY_COMPARE(recorder.modes.size(), 7);
    QCOMPARE(recorder.modes.last(), true);
}

void TestIp2ComServer::waitingClientThatLeftIsSkipped()
{
    ModeRecorder recorder(m_unit);
    Client first;
    QVERIFY(first.connectTo(m_port));
    QTRY_COMPARE(recorder.modes, QList<bool>{true});
    {
        Client impatient;
        QVERIFY(impatient.connectTo(m_port));
        impatient.socket.disconnectFromHost();
    }
    first.socket.disconnectFromHost();
    // The server ends up without a client, whatever it saw of the one that left while waiting.
    QTRY_VERIFY(recorder.modes.size() >= 2 && recorder.modes.last() == false && !m_unit->hasClient());
    const int announced = recorder.modes.size();

    Client next;
    QVERIFY(next.connectTo(m_port));
    QTRY_COMPARE(recorder.modes.size(), announced + 1);
    QCOMPARE(recorder.modes.last(), true);
    next.send("still serving");
    QCOMPARE(readUntil(m_unit, "still serving"), QByteArray("still serving"));
}

void TestIp2ComServer::busyPortLeavesUnitWithoutClients()
{
    QPointer<Ip2ComServerPortUnit> second = new Ip2ComServerPortUnit(QStringLiteral("ip2com_server"), false, m_port);
    // It cannot listen on the port the first one holds; it goes on without clients. The listening
    // attempt was queued at construction, so it has run once a later call has come back.
    QMetaObject::invokeMethod(second.data(), [] {}, Qt::BlockingQueuedConnection);
    QCOMPARE(second->serverPort(), quint16(0));
    QVERIFY(!second->hasData());
    QCOMPARE(second->write("x"), 0);
    QVERIFY(second->open());
    second->deleteLater();
    QTRY_VERIFY(second.isNull());
}

QTEST_MAIN(TestIp2ComServer)
#include "tst_ip2comserver.moc"
