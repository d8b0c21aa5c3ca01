/*
 * Checks that NpDeviceInfo, NpControlInfo, NpQueueItem and NpPacket behave as plain values. The
 * tests cover their defaults and setters, when networkAddressChanged is announced and what a slot
 * reads during the announcement, copy and assignment, wrapping in QVariant, and delivery through a
 * queued signal into a worker thread. initTestCase registers the two metatypes first, because a
 * queued connection needs them to copy its arguments. ValueRelay is the bridge for that last case:
 * it records what arrived and which thread ran the slot.
 */
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "link/np/npcontrolinfo.h"
#include "link/np/npdeviceinfo.h"
#include "link/np/npqueueitem.h"

using np::network::NpDeviceInfo;

// Carries a control info and a packet through a queued signal into another thread.
class ValueRelay : public QObject
{
    Q_OBJECT
signals:
    // With a queued connection both arguments are copied into the posted event, so both types must
    // be copyable and registered.
    void carry(NpControlInfo info, NpPacket packet);
public slots:
    // Runs in the receiver's thread, which is the worker in controlInfoQueuedSignal, and bumps
    // count only after the other fields are stored.
    void receive(NpControlInfo info, NpPacket packet)
    {
        received = info;
        receivedPacket = packet;
        receivedIn = QThread::currentThread();
        ++count;
    }

public:
    NpControlInfo received;
    NpPacket receivedPacket;
    // Stays null until the first delivery, so a missed call fails the thread comparison.
    QThread *receivedIn = nullptr;
    // Polled from the test thread by QTRY_COMPARE_WITH_TIMEOUT; the other fields are read only
    // after the worker thread has been joined.
    int count = 0;
};

class TestNpValues : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void deviceInfoDefaults();
    void addressChanges_data();
    void addressChanges();
    void addressReadInsideSlot();
    void assignment_data();
    void assignment();
    void copyConstructionIsSilent();
    void reportSignalDeclared();
    void deviceInfoInVariant();
    void controlInfoDefaults();
    void controlInfoVariantRoundTrip();
    void controlInfoQueuedSignal();
    void queueItemDefaults();
};

void TestNpValues::initTestCase()
{
    // Without these registrations a queued delivery of carry cannot copy its arguments and the
    // slot is never called.
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<NpControlInfo>("NpControlInfo");
}

void TestNpValues::deviceInfoDefaults()
{
    NpDeviceInfo info;
    QCOMPARE(info.timeout(), 4);
    QCOMPARE(info.polling(), 200);
    QCOMPARE(info.tries(), 3);
    QCOMPARE(info.exchangeMode(), 1);
    QCOMPARE(info.networkAddress(), quint8(0));
    // The setters keep values such as -1 and 0 unchanged; the comparisons below show that no
    // clamping takes place.
    info.setTimeout(-1);
    info.setPolling(0);
    info.setTries(9);
    info.setExchangeMode(2);
    QCOMPARE(info.timeout(), -1);
    QCOMPARE(info.polling(), 0);
    QCOMPARE(info.tries(), 9);
    QCOMPARE(info.exchangeMode(), 2);
}

void TestNpValues::addressChanges_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("announcements");
    // A repeated address is silent (7 -> 7), but 0 -> 0 is still announced, so the address 0 does
    // not count as an unchanged value here.
    QTest::newRow("0 -> 5") << 0 << 5 << 1;
    QTest::newRow("5 -> 7") << 5 << 7 << 1;
    QTest::newRow("7 -> 7") << 7 << 7 << 0;
    QTest::newRow("0 -> 0") << 0 << 0 << 1;
}

void TestNpValues::addressChanges()
{
    QFETCH(int, start);
    QFETCH(int, next);
    QFETCH(int, announcements);
    NpDeviceInfo info;
    info.setNetworkAddress(quint8(start));
    // The spy is attached after the first set, so only the change from start to next is counted.
    QSignalSpy spy(&info, &NpDeviceInfo::networkAddressChanged);
    info.setNetworkAddress(quint8(next));
    QCOMPARE(spy.count(), announcements);
    if (announcements) {
        // The arguments are the old address first and the new one second.
        QCOMPARE(spy.at(0).at(0).value<quint8>(), quint8(start));
        QCOMPARE(spy.at(0).at(1).value<quint8>(), quint8(next));
    }
    QCOMPARE(info.networkAddress(), quint8(next));
}

void TestNpValues::addressReadInsideSlot()
{
    NpDeviceInfo info;
    QList<int> seen;
    // A direct connection runs the lambda inside setNetworkAddress, so it reads the stored address
    // in the middle of the call.
    connect(&info, &NpDeviceInfo::networkAddressChanged, this,
            [&](quint8, quint8) { seen << info.networkAddress(); }, Qt::DirectConnection);
    info.setNetworkAddress(5); // first address: stored before the announcement
    info.setNetworkAddress(7); // later change: announced before it is stored
    // Trace: 0 to 5 is stored and then announced, so the slot reads 5; 5 to 7 is announced before
    // storing, so the slot reads 5 again.
    QCOMPARE(seen, (QList<int>{5, 5}));
    QCOMPARE(info.networkAddress(), quint8(7));
}

void TestNpValues::assignment_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("announcements");
    // Assignment announces only when the source address differs from the target's address.
    QTest::newRow("9 onto 9") << 9 << 9 << 0;
    QTest::newRow("9 onto 0") << 0 << 9 << 1;
    QTest::newRow("9 onto 4") << 4 << 9 << 1;
}

void TestNpValues::assignment()
{
    QFETCH(int, target);
    QFETCH(int, source);
    QFETCH(int, announcements);
    QObject parent;
    NpDeviceInfo to(&parent);
    to.setNetworkAddress(quint8(target));
    NpDeviceInfo from;
    from.setNetworkAddress(quint8(source));
    from.setTimeout(8);
    from.setPolling(300);
    from.setTries(5);
    from.setExchangeMode(2);
    QSignalSpy spy(&to, &NpDeviceInfo::networkAddressChanged);
    // Every setting is copied; the target keeps its own parent, as the last comparison shows.
    to = from;
    QCOMPARE(spy.count(), announcements);
    QCOMPARE(to.networkAddress(), quint8(source));
    QCOMPARE(to.timeout(), 8);
    QCOMPARE(to.polling(), 300);
    QCOMPARE(to.tries(), 5);
    QCOMPARE(to.exchangeMode(), 2);
    QCOMPARE(to.parent(), &parent);
}

void TestNpValues::copyConstructionIsSilent()
{
    QObject parent;
    NpDeviceInfo original(&parent);
    original.setNetworkAddress(12);
    original.setTries(6);
    // The copy has no parent but takes the address and tries of the original.
    NpDeviceInfo copy(original);
    QCOMPARE(copy.parent(), nullptr);
    QCOMPARE(copy.networkAddress(), quint8(12));
    QCOMPARE(copy.tries(), 6);
}

void TestNpValues::reportSignalDeclared()
{
    const QMetaObject &meta = NpDeviceInfo::staticMetaObject;
    // indexOfSignal needs the exact normalized signature, including the namespaced argument type.
    QVERIFY(meta.indexOfSignal("makeClientsReport(qel_core::network::ClientReasonType,QList<QVariant>)") >= 0);
    QVERIFY(meta.indexOfSignal("networkAddressChanged(quint8,quint8)") >= 0);
}

void TestNpValues::deviceInfoInVariant()
{
    NpDeviceInfo info;
    info.setNetworkAddress(33);
    info.setPolling(450);
    const QVariant variant = QVariant::fromValue(info);
    QVERIFY(variant.canConvert<NpDeviceInfo>());
    // The registered type name carries the np::network namespace.
    QCOMPARE(QByteArray(variant.typeName()), QByteArray("np::network::NpDeviceInfo"));
    const NpDeviceInfo back = variant.value<NpDeviceInfo>();
    QCOMPARE(back.networkAddress(), quint8(33));
    QCOMPARE(back.polling(), 450);
}

void TestNpValues::controlInfoDefaults()
{
    NpControlInfo info;
    // The default timeout is the largest int value.
    QCOMPARE(info.timeout, 2147483647);
    QVERIFY(info.portName.isEmpty());
    QCOMPARE(info.priority, quint8(10));
    QCOMPARE(info.waitAnswer, true);
    QCOMPARE(info.command, 0);
    QCOMPARE(info.delay, 200);
    QCOMPARE(info.deviceInfo.networkAddress(), quint8(0));
    QCOMPARE(info.deviceInfo.parent(), nullptr);
}

void TestNpValues::controlInfoVariantRoundTrip()
{
    NpControlInfo info;
    info.timeout = 4000;
    info.portName = QStringLiteral("COM\\ttyS2");
    info.priority = 3;
    info.waitAnswer = false;
    info.command = NpCommandClear;
    info.deviceInfo.setNetworkAddress(17);
    info.deviceInfo.setTries(2);
    info.delay = 0;
    // The round trip copies every field into a new object, including the nested deviceInfo.
    const NpControlInfo back = QVariant::fromValue(info).value<NpControlInfo>();
    QCOMPARE(back.timeout, 4000);
    QCOMPARE(back.portName, info.portName);
    QCOMPARE(back.priority, quint8(3));
    QCOMPARE(back.waitAnswer, false);
    // The test expects NpCommandClear to survive the trip with the value 100.
    QCOMPARE(back.command, 100);
    QCOMPARE(back.deviceInfo.networkAddress(), quint8(17));
    QCOMPARE(back.deviceInfo.tries(), 2);
    QCOMPARE(back.delay, 0);
}

void TestNpValues::controlInfoQueuedSignal()
{
    QThread worker;
    worker.start();
    ValueRelay sender;
    ValueRelay receiver;
    // The sender stays in the test thread and the receiver moves to the worker, so the connection
    // is queued and receive runs there.
    receiver.moveToThread(&worker);
    connect(&sender, &ValueRelay::carry, &receiver, &ValueRelay::receive, Qt::QueuedConnection);

    NpControlInfo info;
    info.portName = QStringLiteral("ETHERNET\\10.0.0.7");
    info.priority = 7;
    info.deviceInfo.setNetworkAddress(44);
    NpPacket packet;
    packet.setDestinationNetworkAddress(44);
    packet.setContent(QByteArray::fromHex("A1 02"));
    // Both values are copied when the signal is emitted; later changes to info or packet would not
    // reach the receiver.
    emit sender.carry(info, packet);

    // Processes events and polls for up to ten seconds until the worker has run the slot.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.count, 1, 10000);
    // The worker is stopped and joined before the received fields are read, so its writes are
    // finished.
    worker.quit();
    worker.wait();
    QCOMPARE(receiver.receivedIn, &worker);
    QCOMPARE(receiver.received.portName, info.portName);
    QCOMPARE(receiver.received.priority, quint8(7));
    QCOMPARE(receiver.received.deviceInfo.networkAddress(), quint8(44));
    // The packet is compared by its serialized bytes, which cover the destination address and the
    // content.
    QCOMPARE(receiver.receivedPacket.toByteArray(), packet.toByteArray());
}

void TestNpValues::queueItemDefaults()
{
    // Taken before construction, so sendTime must lie between this and the time read right
    // afterwards.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    NpQueueItem item;
    QVERIFY(item.sendTime >= before);
    QVERIFY(item.sendTime <= QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(item.timeout, 2147483647);
    QCOMPARE(item.priority, quint8(10));
    QCOMPARE(item.packet.maxContentLength(), 38);
    // The nested control info also starts with priority 10.
    QCOMPARE(item.controlInfo.priority, quint8(10));
}

QTEST_GUILESS_MAIN(TestNpValues)
#include "tst_npvalues.moc"
