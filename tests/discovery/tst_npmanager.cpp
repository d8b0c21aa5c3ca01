// The NP manager's request path (source address, extern results, requests of the device
// builder) and its port: capture, release, deferred capture and the loss and restore of a
// port unit, on fake port units of the port registry and a recording NP transport.

#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "discovery/connectiontypeprocessor.h"
#include "discovery/npmanager.h"
#include "discovery/tarvexnpdevicebuilder.h"
#include "link/ports/serialportenumerator.h"
#include "link/transport_facade/transportsystemfacade.h"
#include "model/connection.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"
#include "support/fakeportfactory.h"
#include "tests/model/npfixture.h"
#include "tests/model/recordingtransport.h"

using namespace np::network;
using qel_core::network::ClientReasonType;
using qel_core::network::Connection;
using qel_core::transport_facade::TransportSystemFacade;

namespace {
// Cables the manager to the station by linking the manager's "np_manager" connection and the
// station's named connector to each other in both directions; the connector's name decides which
// connector number the manager later reports.
void cable(NpManager *manager, TarvexNpDevice *device, const QString &connector)
{
    QSharedPointer<Connection> own = manager->connection(QStringLiteral("np_manager"));
    QSharedPointer<Connection> peer = device->connection(connector);
    own->addConnection(peer.data());
    peer->addConnection(own.data());
}

// The manager's lock, which guards the port name that other threads read.
struct ManagerLock : NpManager
{
    // NpManager's mutex() is reachable only from a derived class, so this helper takes it as a
    // member pointer through ManagerLock and applies it to a plain NpManager. The lock can then be
    // held from the test without changing the manager.
    static QMutex &of(NpManager *manager) { return (manager->*(&ManagerLock::mutex))(); }
};

// Collects the texts of the client reports that carry MessageReason: for each recorded call, the
// first element of the variant list in its second argument. Reports of any other reason are
// skipped.
QStringList messages(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &call : spy) {
        if (call.at(0).value<ClientReasonType>() == qel_core::network::MessageReason)
            out << call.at(1).value<QList<QVariant>>().value(0).toString();
    }
    return out;
}
} // namespace

class TestNpManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void sourceAddressByPeerName_data();
    void sourceAddressByPeerName();
    void externResultCodes_data();
    void externResultCodes();
    void builderRequestsLeaveTheManagersSettings();
    void deviceRequestsCarryTheDevicesSettings();
    void captureAgainAndRelease();
    void deferredCaptureOnTheFirstTick();
    void lostPortIsRestored();
    void tranceiverNameWrittenUnderTheLock();

private:
    // The control requests (open 101, release 102) sent for the port since index from.
    QList<int> controlsFor(const QString &port, int from) const;
    // How many requests with that payload to that address were sent since index from.
    int sentSince(int from, int address, const QByteArray &payload) const;
    // The indexes of the requests with that payload sent since index from.
    QList<int> requestsSince(int from, const QByteArray &payload) const;

    // Started once for the whole test case and shared by all tests, so its recorded requests pile
    // up across tests.
    TransportSystemFacade *m_facade = nullptr;
    // Records every request the facade hands to the NP transport; the helpers below read it from a
    // start index so earlier tests' requests are left out.
    RecordingTransport *m_transport = nullptr;
    // Builds the fake port units for port names with the FAKE prefix, and counts how many it has
    // built.
    FakePortFactory *m_factory = nullptr;
    // Passed to the managers that are built directly or through a network with a connection-type
    // processor.
    ConnectionTypeProcessor m_connectionType;
};

void TestNpManager::initTestCase()
{
    // The reason type and the Connection pointer type are registered before any spy or queued
    // connection has to carry them as arguments.
    qel_core::network::registerClientReasonType();
    qRegisterMetaType<Connection *>("qel_core::network::Connection*");
    m_facade = new TransportSystemFacade;
    QVERIFY(m_facade->start());
    m_transport = new RecordingTransport;
    m_facade->registerTransport(m_transport);
    m_factory = new FakePortFactory;
    // Port names under the FAKE prefix, such as "FAKE\\capture", now open units from the fake
    // factory instead of real serial ports.
    SerialPortEnumerator::instance()->addFactory(QStringLiteral("FAKE"), m_factory);
}

void TestNpManager::cleanupTestCase()
{
    m_facade->stop();
    delete m_facade;
    delete m_factory;
}

void TestNpManager::cleanup()
{
    // Drops the builder singleton and runs the deletes it left pending, so the next test starts
    // with a fresh builder and no stale objects.
    TarvexNpDeviceBuilder::release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Walks the recorded requests from index from and keeps only the open and release commands for
// that port, in the order they were sent, so a test can compare the exact sequence.
QList<int> TestNpManager::controlsFor(const QString &port, int from) const
{
    QList<int> out;
    for (int i = from; i < m_transport->count(); ++i) {
        const NpControlInfo c = m_transport->controlAt(i);
        if (c.portName == port && (c.command == NpCommandOpen || c.command == NpCommandRelease))
            out << c.command;
    }
    return out;
}

// Counts matches instead of reporting only whether one exists, so a test can tell one address read
// from two.
int TestNpManager::sentSince(int from, int address, const QByteArray &payload) const
{
    int n = 0;
    for (int i = from; i < m_transport->count(); ++i) {
        const NpPacket p = m_transport->packetAt(i);
        if (p.destinationNetworkAddress() == address && p.payload() == payload)
            ++n;
    }
    return n;
}

// Returns recording indexes in ascending order, which is the order the requests reached the
// transport.
QList<int> TestNpManager::requestsSince(int from, const QByteArray &payload) const
{
    QList<int> out;
    for (int i = from; i < m_transport->count(); ++i) {
        if (m_transport->packetAt(i).payload() == payload)
            out << i;
    }
    return out;
}

void TestNpManager::sourceAddressByPeerName_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("connector");
    // The expected connector number follows from the peer's connector name: np_device 0, np_a 1,
    // np_b 2.
    QTest::newRow("np_device") << QStringLiteral("np_device") << 0;
    QTest::newRow("np_a") << QStringLiteral("np_a") << 1;
    QTest::newRow("np_b") << QStringLiteral("np_b") << 2;
}

void TestNpManager::sourceAddressByPeerName()
{
    QFETCH(QString, peer);
    QFETCH(int, connector);
    NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
    // The network creates its manager on demand; the cast holds because the network's manager is
    // an NpManager.
    NpManager *manager = static_cast<NpManager *>(network.ensureManager().data());
    auto station = npDevice(network, 1, 23);
    cable(manager, station.data(), peer);
    // Starts at 9, a value none of the rows expects, so the comparison below shows the call really
    // wrote the connector number.
    quint8 number = 9;
    // The returned source address is the cabled station's address, 23, whichever connector it is
    // cabled to.
    QCOMPARE(manager->getSourceNetworkAddress(&number), quint8(23));
    QCOMPARE(int(number), connector);
}

void TestNpManager::externResultCodes_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("ok");
    // Only an answer and a "not handled" result count as success; every other result code reports
    // failure.
    QTest::newRow("answered") << int(NpResultAnswer) << true;
    QTest::newRow("no answer") << int(NpResultNoAnswer) << false;
    QTest::newRow("refused") << int(NpResultRefused) << false;
    QTest::newRow("unusable") << int(NpResultUnusable) << false;
    QTest::newRow("no port") << int(NpResultNoPort) << false;
    QTest::newRow("not handled") << int(NpResultNotHandled) << true;
}

void TestNpManager::externResultCodes()
{
    QFETCH(int, result);
    QFETCH(bool, ok);
    NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
    NpManager *manager = static_cast<NpManager *>(network.ensureManager().data());
    manager->setFacade(m_facade);
    QSignalSpy answers(manager, &NpManager::receivedExternNpResponse);
    NpPacket request;
    request.setDestinationNetworkAddress(6);
    request.setPayload(QByteArray::fromHex("4001"));
    // The index the request will take among the recorded requests, used below to answer exactly
    // that request.
    const int sent = m_transport->count();
    manager->sendExternNpRequest(request, true);
    QTRY_COMPARE(m_transport->count(), sent + 1);
    // Feeds the chosen result code back to the request at index sent, as if the transport had
    // finished it.
    m_transport->answer(sent, result);
    QTRY_COMPARE(answers.size(), 1);
    // The response signal carries the request packet first and the success flag second; the
    // destination address shows the original request came back.
    QCOMPARE(answers.at(0).at(1).toBool(), ok);
    QCOMPARE(answers.at(0).at(0).value<NpPacket>().destinationNetworkAddress(), 6);
}

void TestNpManager::builderRequestsLeaveTheManagersSettings()
{
    NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
    // The segment lists the stations' addresses 5, 6 and 7, so the builder has the three stations
    // below to work through.
    network.setSegment(QList<quint8>() << 5 << 6 << 7);
    NpManager *manager = static_cast<NpManager *>(network.ensureManager().data());
    manager->setFacade(m_facade);
    auto station = npDevice(network, 1, 5);
    npDevice(network, 2, 6);
    npDevice(network, 3, 7);
    NpDeviceInfo own = manager->deviceInfo().value<NpDeviceInfo>();
    own.setTimeout(4);
    own.setTries(3);
    // The manager's own settings (time-out 4, tries 3) differ from the station's (7 and 2), so the
    // checks below can tell whose settings a request carries.
    manager->setDeviceInfo(QVariant::fromValue(own));
    NpDeviceInfo info = station->info().value<NpDeviceInfo>();
    info.setTimeout(7);
    info.setTries(2);
    station->setInfo(QVariant::fromValue(info));
    // The hop distance of 4 enters the expected transport time-out below.
    station->setHopDistance(4);
    station->setOnline(true);

    QSignalSpy finished(manager, &NpManager::reconfigurationFinished);
    const int before = m_transport->count();
    // Queued, so the rebuild starts in the event loop that QTRY_VERIFY spins, not inside this
    // call.
    QMetaObject::invokeMethod(manager, "onReconfigureDevice", Qt::QueuedConnection);
    // The builder's first question, "E0 04" to the main unit, goes out with the station's settings.
    QTRY_VERIFY(m_transport->count() > before);
    int at = -1;
    // Keeps the index of the last "E0 04" request seen, in case the station was asked more than
    // once.
    for (int i = before; i < m_transport->count(); ++i) {
        if (m_transport->packetAt(i).payload() == QByteArray::fromHex("E004"))
            at = i;
    }
    QVERIFY(at >= 0);
    const NpControlInfo control = m_transport->controlAt(at);
    QCOMPARE(control.deviceInfo.networkAddress(), quint8(5));
    QCOMPARE(control.deviceInfo.timeout(), 7);
    QCOMPARE(control.deviceInfo.tries(), 2);
    // The expected value, 7000 + 4 * 1200 = 11800, pairs the station's time-out of 7 with its hop
    // distance of 4.
    QCOMPARE(control.timeout, 7000 + 4 * 1200);
    QCOMPARE(control.priority, quint8(0));
    QVERIFY(m_transport->packetAt(at).sureTypeFrFlag());
    // The builder's request must not have left the station's address or settings in the manager's
    // own device info.
    const NpDeviceInfo after = manager->deviceInfo().value<NpDeviceInfo>();
    QCOMPARE(after.networkAddress(), quint8(0));
    QCOMPARE(after.timeout(), 4);
    QCOMPARE(after.tries(), 3);

    // Stopping ends the run, which reports its result once through reconfigurationFinished.
    manager->stopReconfigureDevice();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!manager->isReconfiguring());
}

void TestNpManager::deviceRequestsCarryTheDevicesSettings()
{
    NpNetwork network(1, QStringLiteral("n"), 0, nullptr);
    NpManager *manager = static_cast<NpManager *>(network.ensureManager().data());
    manager->setFacade(m_facade);
    NpDeviceInfo own = manager->deviceInfo().value<NpDeviceInfo>();
    own.setTimeout(4);
    own.setTries(3);
    manager->setDeviceInfo(QVariant::fromValue(own));
    QList<QSharedPointer<TarvexNpDevice>> stations;
    for (int id = 1; id <= 3; ++id) {
        stations << npDevice(network, id, 4 + id);
        NpDeviceInfo info = stations.last()->info().value<NpDeviceInfo>();
        info.setTimeout(5 + id);
        stations.last()->setInfo(QVariant::fromValue(info));
    }
    // A station of another network under the same id as station 2, its requests wired to this manager.
    NpNetwork other(2, QStringLiteral("other"), 0, nullptr);
    const QSharedPointer<TarvexNpDevice> stranger = npDevice(other, 2, 9);
    // Queued, so the stranger's request goes through the manager's own slot in the order it was
    // emitted.
    connect(stranger.data(), &TarvexNpDevice::dataToTransport, manager, &NpManager::dataToTransport,
        Qt::QueuedConnection);

    const int before = m_transport->count();
    // The stations ask out of id order, and the stranger comes third, so the checks cannot pass by
    // chance of order.
    const QList<QSharedPointer<TarvexNpDevice>> asking
        = {stations.at(1), stations.at(2), stranger, stations.at(0)};
    for (const QSharedPointer<TarvexNpDevice> &station : asking) {
        NpPacket request;
        request.setDestinationNetworkAddress(station->networkAddress());
        request.setPayload(QByteArray::fromHex("8000"));
        emit station->dataToTransport(request, station.data(), true, 1);
    }
    QList<int> asked;
    // The assignment inside the wait keeps the indexes of the four requests once they have all
    // arrived.
    QTRY_VERIFY((asked = requestsSince(before, QByteArray::fromHex("8000"))).size() == 4);
    // Address and time-out of the station that asks; the stranger gets the manager's own settings.
    const QList<QPair<int, int>> expected = {{6, 7}, {7, 8}, {0, 4}, {5, 6}};
    // Each station's request carries its own address, 4 + id, and its own time-out, 5 + id; the
    // stranger is not one of this network's stations, so it gets the manager's address 0 and
    // time-out 4.
    for (int i = 0; i < expected.size(); ++i) {
        const NpControlInfo control = m_transport->controlAt(asked.at(i));
        QCOMPARE(int(control.deviceInfo.networkAddress()), expected.at(i).first);
        QCOMPARE(control.deviceInfo.timeout(), expected.at(i).second);
    }
}

void TestNpManager::captureAgainAndRelease()
{
    // Built on the stack without a network, so its caption and port state can be checked in
    // isolation.
    NpManager manager(&m_connectionType);
    manager.setFacade(m_facade);
    const QString port = QStringLiteral("FAKE\\capture");
    const int before = m_transport->count();
    // Capturing returns the port name taken, and the connection's caption becomes the part after
    // the FAKE prefix.
    QCOMPARE(manager.captureTransceiver(port, false), port);
    QCOMPARE(manager.tranceiver(), port);
    QCOMPARE(manager.connection(QStringLiteral("np_manager"))->caption(), QStringLiteral("capture"));
    QVERIFY(!manager.isRestoring());
    QTRY_COMPARE(controlsFor(port, before), QList<int>() << NpCommandOpen);

    // The captured port again: nothing is sent.
    QCOMPARE(manager.captureTransceiver(port, false), port);
    // Gives a stray open request time to reach the transport before the count is checked again.
    QTest::qWait(100);
    QCOMPARE(controlsFor(port, before), QList<int>() << NpCommandOpen);

    QSignalSpy removed(&manager, &NpManager::removeConnection);
    // An empty name releases the port: the name and caption are cleared, and the connection is
    // removed at once.
    QCOMPARE(manager.captureTransceiver(QString(), false), QString());
    QCOMPARE(manager.tranceiver(), QString());
    QCOMPARE(manager.connection(QStringLiteral("np_manager"))->caption(), QString());
    QCOMPARE(removed.size(), 1);
    // The release follows the single open, in that order.
    QTRY_COMPARE(controlsFor(port, before), QList<int>() << NpCommandOpen << NpCommandRelease);
}

void TestNpManager::deferredCaptureOnTheFirstTick()
{
    NpNetwork network(1, QStringLiteral("n"), 0, &m_connectionType);
    // Built through a network that has the connection-type processor, unlike the bare manager
    // above.
    NpManager *manager = static_cast<NpManager *>(network.ensureManager().data());
    manager->setFacade(m_facade);
    QSignalSpy reports(manager, &NpManager::makeClientsReport);
    const QString port = QStringLiteral("FAKE\\deferred");
    const int created = m_factory->created();
    const int before = m_transport->count();
    // With the second argument true, the capture only takes the name and waits for the restore
    // timer: the manager is restoring and no port unit has been built yet.
    QCOMPARE(manager->captureTransceiver(port, true), port);
    QVERIFY(manager->isRestoring());
    QCOMPARE(m_factory->created(), created);
    auto station = npDevice(network, 1, 9);
    // Cabling the station sends one "FF 01" request to address 255 even though no port is open
    // yet.
    cable(manager, station.data(), QStringLiteral("np_a"));
    // Cabling reads the station's address at once.
    QTRY_COMPARE(sentSince(before, 255, QByteArray::fromHex("FF01")), 1);

    // Nothing is opened before the restore timer's first tick, 10 s later.
    QTest::qWait(2000);
    // After 2 s still no unit has been built, so opening does not happen right after the capture.
    QCOMPARE(m_factory->created(), created);
    // Waits up to 20 s, which covers the 10 s first tick with room to spare.
    QTRY_COMPARE_WITH_TIMEOUT(m_factory->created(), created + 1, 20000);
    QVERIFY(!manager->isRestoring());
    QTRY_COMPARE(controlsFor(port, before), QList<int>() << NpCommandOpen);
    // Once the port is open, the manager reports the restored connection to its clients with the
    // port name appended.
    QTRY_VERIFY(messages(reports).contains(QStringLiteral("Восстановлено соединение ") + port));
    // The restored port reads the station's address again.
    QTRY_COMPARE(sentSince(before, 255, QByteArray::fromHex("FF01")), 2);
    // Releasing the port leaves no open unit behind for the next test.
    manager->captureTransceiver(QString(), false);
}

void TestNpManager::lostPortIsRestored()
{
    NpNetwork network(1, QStringLiteral("n"), 0, &m_connectionType);
    NpManager *manager = static_cast<NpManager *>(network.ensureManager().data());
    manager->setFacade(m_facade);
    QSignalSpy reports(manager, &NpManager::makeClientsReport);
    const QString port = QStringLiteral("FAKE\\lost");
    const int start = m_transport->count();
    QCOMPARE(manager->captureTransceiver(port, false), port);
    auto station = npDevice(network, 1, 9);
    cable(manager, station.data(), QStringLiteral("np_device"));
    // A QPointer, because the unit is deleted below and the check must not touch a dangling
    // pointer.
    QPointer<FakePortUnit> unit = m_factory->lastUnit();
    QVERIFY(unit);
    // The number of built units before the loss; a restore is seen as one more.
    const int created = m_factory->created();
    // The capture's open request and the address read of the cabling are through before the
    // count starts.
    QTRY_COMPARE(controlsFor(port, start), QList<int>() << NpCommandOpen);
    QTRY_COMPARE(sentSince(start, 255, QByteArray::fromHex("FF01")), 1);
    // Only the requests after this index are counted for the loss and the restore.
    const int before = m_transport->count();

    // Deleting the port unit plays the loss of the port.
    unit->deleteLater();
    QTRY_VERIFY(messages(reports).contains(QStringLiteral("Потеряно соединение ") + port));
    // After the loss the manager keeps the port name and is restoring, and its connection text
    // marks the connection as lost.
    QVERIFY(manager->isRestoring());
    QCOMPARE(manager->tranceiver(), port);
    QCOMPARE(manager->connectionTypeText(), port + QStringLiteral(" (connection lost)"));
    // The station behind the port is checked at once.
    QTRY_VERIFY(sentSince(before, 9, QByteArray::fromHex("80")) > 0);

    // The restore builds a fresh unit within 20 s; afterwards the connection text shows only the
    // port name again.
    QTRY_COMPARE_WITH_TIMEOUT(m_factory->created(), created + 1, 20000);
    QTRY_VERIFY(messages(reports).contains(QStringLiteral("Восстановлено соединение ") + port));
    QVERIFY(!manager->isRestoring());
    QCOMPARE(manager->connectionTypeText(), port);
    QTRY_COMPARE(controlsFor(port, before), QList<int>() << NpCommandOpen);
    // After the restore the station's address is read exactly once more.
    QTRY_COMPARE(sentSince(before, 255, QByteArray::fromHex("FF01")), 1);
    manager->captureTransceiver(QString(), false);
}

void TestNpManager::tranceiverNameWrittenUnderTheLock()
{
    NpManager manager(&m_connectionType);
    NpManager *m = &manager;
    // Shared with the writer thread, so it stays alive for as long as that thread's lambda holds a
    // copy.
    const QSharedPointer<QSemaphore> written = QSharedPointer<QSemaphore>::create();
    // The writer only sets the name and signals; it does not capture a port.
    QThread *writer = QThread::create([m, written] {
        m->setTranceiverName(QStringLiteral("COM"));
        written->release();
    });
    {
        // While the lock is held (as by a reader in an SNMP thread), the writer waits.
        QMutexLocker lock(&ManagerLock::of(m));
        writer->start();
        // With the lock held, the writer cannot signal within 1 s, which shows it is waiting for
        // the lock.
        QVERIFY(!written->tryAcquire(1, 1000));
    }
    // Once the lock is let go, the writer gets through; the 60 s limit only bounds a slow machine.
    QVERIFY(written->tryAcquire(1, 60000));
    writer->wait();
    delete writer;
    // The name written by the other thread is visible here after the wait.
    QCOMPARE(manager.tranceiver(), QStringLiteral("COM"));
    // No port was captured: nothing to release when the manager goes.
    manager.setTranceiverName(QString());
}

QTEST_GUILESS_MAIN(TestNpManager)
#include "tst_npmanager.moc"
