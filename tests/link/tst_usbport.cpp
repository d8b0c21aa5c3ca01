// The USB enumerator, unit and factory on simulated adapters (no USB hardware here); the
// transceiver through a simulated adapter to the simulated station; the order in which the
// port registry lists the four kinds.
#include "foundation/isettings.h"
#include "foundation/logsystem.h"
#include "foundation/settingsglobal.h"
#include "link/ports/comenumerator.h"
#include "link/ports/comportfactory.h"
#include "link/ports/ethernetenumerator.h"
#include "link/ports/ethernetfactory.h"
#include "link/ports/ip2comenumerator.h"
#include "link/ports/ip2comfactory.h"
#include "link/ports/serialportenumerator.h"
#include "link/ports/usbenumerator.h"
#include "link/ports/usbfactory.h"
#include "link/ports/usbportunit.h"
#include "ptypair.h"
#include "simulatedusbbackend.h"
#include "stationscenarios.h"
#include "tests/tools/storagesettings.h"
#include "udpports.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {
// The product string that the simulated adapters report by default. Enumerator port names are
// built from it, and capture names such as "USB\\" plus this model refer to it.
const QString kModel = QStringLiteral("ТК4-2ЛС");

using TestSettings = StorageSettings;

// Error records of the log system, collected from any thread.
class LogCollector
{
public:
    // The connection has no context object, so the lambda runs in whichever thread logs, and the
    // mutex guards the list against that. The destructor disconnects so that no later log record
    // reaches a destroyed collector.
    LogCollector()
    {
        m_connection = QObject::connect(LogSystem::instance(), &LogSystem::acceptedMessage,
                                        [this](const Message& message) {
                                            QMutexLocker locker(&m_mutex);
                                            m_records << message.who() + QLatin1Char('|') + message.what();
                                        });
    }
    ~LogCollector() { QObject::disconnect(m_connection); }
    // Returns a copy taken under the lock; contains searches that copy, so no lock is held while
    // matching.
    QStringList records() const
    {
        QMutexLocker locker(&m_mutex);
        return m_records;
    }
    bool contains(const QString& text) const
    {
        for (const QString& record : records()) {
            if (record.contains(text))
                return true;
        }
        return false;
    }

private:
    QMetaObject::Connection m_connection;
    mutable QMutex m_mutex;
    QStringList m_records;
};

// qWait processes this thread's events, including deleteLater, between checks. Returns whether the
// unit is gone once ms have passed or earlier, for example 5000 ms by default.
bool waitGone(const QPointer<SerialPortUnit>& unit, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (unit && !deadline.hasExpired())
        QTest::qWait(10);
    return unit.isNull();
}

// Zero-fills to the report size, for example 5 bytes followed by 59 zero bytes.
QByteArray padded(const QByteArray& bytes, int size = 64)
{
    return bytes + QByteArray(size - bytes.size(), '\0');
}

// A listing setup: settings with an allow-list, a backend, an enumerator and its factory.
struct UsbSetup
{
    // s_count gives each setup its own settings file, so data rows share no settings. A null
    // allowList leaves the key unwritten, while an empty string writes it; allowList_data checks
    // both.
    explicit UsbSetup(const QString& allowList, const QString& folder)
        : settings(folder + QStringLiteral("/settings_%1.xml").arg(++s_count))
    {
        SettingsGlobal::instance()->load(settings.settingsName());
        if (!allowList.isNull())
            SettingsGlobal::instance()->setValue(allowList, QStringLiteral("allowed-usb-vids-pids"),
                                                 QStringLiteral("configuration"), settings.settingsName());
        // The enumerator and the factory share the one simulated backend, so handles opened while
        // listing are the ones the factory captures.
        enumerator = new UsbEnumerator(&settings, &backend);
        factory = new UsbFactory(nullptr, &backend);
        enumerator->setFactory(factory);
    }
    // The factory is deleted first; noContextOrFactory shows that an enumerator whose factory is
    // gone simply lists nothing.
    ~UsbSetup()
    {
        delete factory;
        delete enumerator;
        SettingsGlobal::instance()->unload(settings.settingsName());
    }
    // Reads the list through the "available_ports" property, which must give the same result as
    // availablePorts().
    QStringList list() { return enumerator->property("available_ports").toStringList(); }

    TestSettings settings;
    SimulatedUsbBackend backend;
    UsbEnumerator* enumerator = nullptr;
    UsbFactory* factory = nullptr;
    static int s_count;
};
int UsbSetup::s_count = 0;

// A value of -1 leaves the serial number or address unset; the name then omits that part, as
// createListedUnit's bare name shows.
SimulatedUsbBackend::Adapter adapter(int serialNumber = -1, int address = -1, const QString& product = kModel)
{
    SimulatedUsbBackend::Adapter a;
    a.serialNumber = serialNumber;
    a.address = address;
    a.product = product;
    return a;
}

// The default adapter added and listed alone, and the unit of its name; null when any step fails.
SerialPortUnit* createListedUnit(UsbSetup& setup)
{
    setup.backend.addAdapter(adapter());
    if (setup.list().size() != 1)
        return nullptr;
    return setup.factory->createPort(QStringLiteral("USB\\ТК4-2ЛС"));
}

// A USB unit that counts the looks and reads made on it.
class CountingUsbUnit : public UsbPortUnit
{
public:
    using UsbPortUnit::UsbPortUnit;
    // The counters are atomic because the unit's thread increments them while the test thread
    // reads them.
    QByteArray read(int maxSize, int timeoutMs) override
    {
        ++reads;
        return UsbPortUnit::read(maxSize, timeoutMs);
    }
    bool hasData() override
    {
        ++looks;
        return UsbPortUnit::hasData();
    }
    std::atomic<int> reads {0};
    std::atomic<int> looks {0};
};
} // namespace

// Settings files go into m_dir, which lives for the whole run, while each test builds its own
// UsbSetup or backend.
class TestUsbPort : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void npFrameRule_data();
    void npFrameRule();
    void reportOut_data();
    void reportOut();
    void reportIn_data();
    void reportIn();
    void portNames_data();
    void portNames();
    void deviceInfo();
    void stringDescriptors();
    void allowList_data();
    void allowList();
    void productWithoutModelIsClosed();
    void duplicateNames();
    void unusableAdapters();
    void noContextOrFactory();
    void captureOnlyListedNames();
    void listingKeepsCapturedHandle();
    void writesReportsAndRefusesBigData();
    void lengthByteBeyondTransferIsClipped();
    void timedRead();
    void timeoutKeepsUnitOtherErrorsEndIt_data();
    void timeoutKeepsUnitOtherErrorsEndIt();
    void unplugLosesUnit();
    void factoryEndsWhileUnitReleasesItself();
    void releaseClosesAndAnnounces();
    void timerDrivenReading();
    void idlePortIsNotReadBurstKeepsOrder();
    void registryListsKindsInOrder();
    void stationScenarios_data();
    void stationScenarios();

private:
    QTemporaryDir m_dir;
};

void TestUsbPort::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Rows are accepted or rejected by their content: three-byte rows go both ways, and "length
// mismatch" differs from the accepted presence check in its second byte only.
void TestUsbPort::npFrameRule_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("frame");
    QTest::newRow("presence check") << QByteArray::fromHex("30410501B180FFAA") << true;
    QTest::newRow("short frame C1") << QByteArray::fromHex("30C1BE") << true;
    QTest::newRow("short frame C5") << QByteArray::fromHex("30C5BA") << true;
    QTest::newRow("short frame C6") << QByteArray::fromHex("30C6B9") << false;
    QTest::newRow("length mismatch") << QByteArray::fromHex("30420501B180FFAA") << false;
    QTest::newRow("adapter command") << QByteArray::fromHex("1B0000C0") << false;
    QTest::newRow("two bytes") << QByteArray::fromHex("30C1") << false;
}

void TestUsbPort::npFrameRule()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, frame);
    QCOMPARE(UsbPortUnit::isNpFrame(message), frame);
}

// A report is a count byte, then the payload, then zero padding to 64. For a frame, the payload is
// the marker byte 0x33 followed by the message, so 8 message bytes give a count of 9. Non-frames
// carry no marker. 63 bytes of 0x11 fill the report exactly, while 64 would need 65 bytes and give
// an empty report.
void TestUsbPort::reportOut_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("presence check") << QByteArray::fromHex("30410501B180FFAA")
                                    << padded(QByteArray::fromHex("093330410501B180FFAA"));
    QTest::newRow("short frame") << QByteArray::fromHex("30C1BE") << padded(QByteArray::fromHex("043330C1BE"));
    QTest::newRow("serial number query") << QByteArray::fromHex("1B0000C0") << padded(QByteArray::fromHex("041B0000C0"));
    QTest::newRow("63 bytes fit") << QByteArray(63, 0x11) << (QByteArray(1, 63) + QByteArray(63, 0x11));
    QTest::newRow("64 bytes do not") << QByteArray(64, 0x11) << QByteArray();
}

void TestUsbPort::reportOut()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, report);
    QCOMPARE(UsbPortUnit::reportOf(message, 64), report);
}

// The message is what follows the count byte, limited to what arrived and to the report. A marker
// is dropped only before a frame; "marker without frame start" keeps it. With a count of 255 on a
// full report, 63 bytes follow, and dropping the marker leaves 62. A transfer of only 2 bytes
// yields nothing.
void TestUsbPort::reportIn_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("transferred");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("short frame") << padded(QByteArray::fromHex("043330C1BE")) << 64 << QByteArray::fromHex("30C1BE");
    QTest::newRow("presence check") << padded(QByteArray::fromHex("093330410501B180FFAA")) << 64
                                    << QByteArray::fromHex("30410501B180FFAA");
    QTest::newRow("adapter answer") << padded(QByteArray::fromHex("041B0000C0")) << 64 << QByteArray::fromHex("1B0000C0");
    QTest::newRow("marker without frame start") << padded(QByteArray::fromHex("033341AA")) << 64
                                                << QByteArray::fromHex("3341AA");
    QTest::newRow("two bytes only") << padded(QByteArray::fromHex("0133")) << 2 << QByteArray();
    // The length byte claims more than arrived: only what arrived is taken.
    QTest::newRow("length beyond transfer") << (QByteArray::fromHex("0A01020304") + QByteArray(59, char(0xEE))) << 5
                                            << QByteArray::fromHex("01020304");
    QTest::newRow("length beyond report") << padded(QByteArray::fromHex("FF3330C1BE")) << 64
                                          << padded(QByteArray::fromHex("30C1BE"), 62);
}

void TestUsbPort::reportIn()
{
    QFETCH(QByteArray, report);
    QFETCH(int, transferred);
    QFETCH(QByteArray, message);
    QCOMPARE(UsbPortUnit::messageOf(report, transferred), message);
}

// The serial and address parts are added independently. An empty serial with an address gives the
// "(, адрес: 5)" form the code produces.
void TestUsbPort::portNames_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::newRow("both") << "1234" << "5" << QStringLiteral("USB\\ТК4-2ЛС (С.Н.: 1234, адрес: 5)");
    QTest::newRow("address only") << "" << "5" << QStringLiteral("USB\\ТК4-2ЛС (, адрес: 5)");
    QTest::newRow("serial only") << "77" << "" << QStringLiteral("USB\\ТК4-2ЛС (С.Н.: 77)");
    QTest::newRow("neither") << "" << "" << QStringLiteral("USB\\ТК4-2ЛС");
}

void TestUsbPort::portNames()
{
    QFETCH(QString, serial);
    QFETCH(QString, address);
    QFETCH(QString, name);
    QCOMPARE(UsbEnumerator::portNameOf(kModel, serial, address), name);
}

// The endpoint entries are address, attributes and packet size, and attribute 0 marks a control
// endpoint, so 0x80 is skipped. The values 0xFFFF and 0x0001 are the simulated adapter's default
// ids. A cleared info has no interfaces, so claiming returns -1.
void TestUsbPort::deviceInfo()
{
    SimulatedUsbBackend backend;
    SimulatedUsbBackend::Adapter a = adapter();
    // First IN and first OUT that are not control endpoints; the packet size of the last one visited.
    a.endpoints = {{0x80, 0x00, 8}, {0x83, 0x02, 32}, {0x81, 0x03, 64}, {0x04, 0x03, 64}, {0x05, 0x02, 16}};
    a.interfaceCount = 2;
    backend.addAdapter(a);
    QVector<UsbDevice*> devices;
    QCOMPARE(backend.getDeviceList(nullptr, devices), 1);
    UsbDeviceInfo info;
    info.inEndpoint = 0x99;
    info.clear();
    QVERIFY(UsbEnumerator::getDeviceDescriptor(&backend, devices.first(), info) >= 0);
    QCOMPARE(info.vendorId, quint16(0xFFFF));
    QCOMPARE(info.productId, quint16(0x0001));
    QCOMPARE(info.productIndex, quint8(2));
    QCOMPARE(info.interfaceCount, quint8(2));
    QCOMPARE(info.inEndpoint, quint8(0x83));
    QCOMPARE(info.outEndpoint, quint8(0x04));
    QCOMPARE(info.maxPacketSize, qint16(16));
    // Claiming takes every interface; releasing gives them back.
    UsbDeviceHandle* handle = nullptr;
    QCOMPARE(backend.open(devices.first(), &handle), 0);
    QCOMPARE(UsbEnumerator::claimInterfaces(&backend, handle, info), 0);
    QCOMPARE(backend.claimedInterfaces(0), 2);
    UsbEnumerator::releaseInterfaces(&backend, handle, info);
    QCOMPARE(backend.claimedInterfaces(0), 0);
    UsbDeviceInfo none;
    QCOMPARE(UsbEnumerator::claimInterfaces(&backend, handle, none), -1);
    backend.close(handle);
}

// Index 0 returns -2 and leaves text untouched. Otherwise the return value is the descriptor
// length: 2 bytes plus 2 per UTF-16 character, so the 9-character "Simulated" gives 20. An index
// with no string returns a negative value.
void TestUsbPort::stringDescriptors()
{
    SimulatedUsbBackend backend;
    backend.addAdapter(adapter());
    QVector<UsbDevice*> devices;
    QCOMPARE(backend.getDeviceList(nullptr, devices), 1);
    UsbDeviceHandle* handle = nullptr;
    QCOMPARE(backend.open(devices.first(), &handle), 0);
    QString text = QStringLiteral("untouched");
    QCOMPARE(UsbEnumerator::readStringDescriptor(&backend, handle, 0, text), -2);
    QCOMPARE(text, QStringLiteral("untouched"));
    QCOMPARE(UsbEnumerator::readStringDescriptor(&backend, handle, 2, text), 2 + 2 * kModel.size());
    QCOMPARE(text, kModel);
    QCOMPARE(UsbEnumerator::readStringDescriptor(&backend, handle, 1, text), 2 + 2 * 9);
    QCOMPARE(text, QStringLiteral("Simulated"));
    QVERIFY(UsbEnumerator::readStringDescriptor(&backend, handle, 7, text) < 0);
    backend.close(handle);
}

// Entries are separated by commas and are a hex vendor id, optionally followed by ":product". A
// vendor alone matches all its products. A device matched by two entries is listed once. An
// unreadable entry is dropped while the other entries still apply. Adapter a is FFFF:0001, b is
// FFFF:0002 and c is 1234:0001.
void TestUsbPort::allowList_data()
{
    QTest::addColumn<QString>("allowList");
    QTest::addColumn<QStringList>("names");
    const QString a = QStringLiteral("USB\\ТК4-2ЛС (С.Н.: 1, адрес: 11)");
    const QString b = QStringLiteral("USB\\ТК4-2ЛС (С.Н.: 2, адрес: 12)");
    const QString c = QStringLiteral("USB\\ТК4-2ЛС (С.Н.: 3, адрес: 13)");
    QTest::newRow("missing") << QString() << QStringList();
    QTest::newRow("empty") << QStringLiteral("") << QStringList();
    QTest::newRow("FFFF:0001") << QStringLiteral("FFFF:0001") << QStringList{a};
    QTest::newRow("vendor only") << QStringLiteral("FFFF") << QStringList{a, b};
    QTest::newRow("two entries") << QStringLiteral("FFFF:0002,1234:0001") << QStringList{b, c};
    QTest::newRow("same device twice") << QStringLiteral("FFFF:0001,FFFF") << QStringList{a, b};
    QTest::newRow("unreadable vendor dropped") << QStringLiteral("XYZ:0001,1234") << QStringList{c};
}

void TestUsbPort::allowList()
{
    QFETCH(QString, allowList);
    QFETCH(QStringList, names);
    UsbSetup setup(allowList, m_dir.path());
    setup.backend.addAdapter(adapter(1, 11));
    SimulatedUsbBackend::Adapter second = adapter(2, 12);
    second.productId = 0x0002;
    setup.backend.addAdapter(second);
    SimulatedUsbBackend::Adapter third = adapter(3, 13);
    third.vendorId = 0x1234;
    setup.backend.addAdapter(third);
    QStringList listed = setup.list();
    listed.sort();
    QCOMPARE(listed, names);
    // Each adapter has at most one handle, the factory's.
    for (int i = 0; i < 3; ++i) {
        const bool listedHere = listed.join(QLatin1Char(' ')).contains(QStringLiteral("С.Н.: %1,").arg(i + 1));
        QCOMPARE(setup.backend.openHandles(i), listedHere ? 1 : 0);
    }
    QCOMPARE(setup.factory->handleNames().size(), names.size());
}

// The product must contain the model, ignoring case and allowing extra text. The non-matching
// adapter's handle is closed after the queries. The listed adapter has neither serial number nor
// address, so its name is bare. Its two queries are not frames, so each goes out as count byte 4
// with no marker.
void TestUsbPort::productWithoutModelIsClosed()
{
    UsbSetup setup(QStringLiteral("FFFF"), m_dir.path());
    setup.backend.addAdapter(adapter(1, 1, QStringLiteral("Other adapter")));
    setup.backend.addAdapter(adapter(-1, -1, QStringLiteral("тк4-2лс rev. B")));
    QCOMPARE(setup.list(), QStringList{QStringLiteral("USB\\тк4-2лс rev. B")});
    QCOMPARE(setup.backend.openHandles(0), 0);
    QCOMPARE(setup.backend.openHandles(1), 1);
    // The queries went out without the marker.
    const QList<QByteArray> out = setup.backend.outReports(1);
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.at(0), padded(QByteArray::fromHex("041B0000C0")));
    QCOMPARE(out.at(1), padded(QByteArray::fromHex("041D0000C0")));
}

// Two adapters without serial number or address produce the same name, and the second one listed
// gets the suffix " 1". portName drops the "USB\\" prefix.
void TestUsbPort::duplicateNames()
{
    UsbSetup setup(QStringLiteral("FFFF:0001"), m_dir.path());
    setup.backend.addAdapter(adapter());
    setup.backend.addAdapter(adapter());
    setup.backend.addAdapter(adapter(9, 3));
    QStringList listed = setup.list();
    listed.sort();
    QCOMPARE(listed, (QStringList{QStringLiteral("USB\\ТК4-2ЛС"), QStringLiteral("USB\\ТК4-2ЛС (С.Н.: 9, адрес: 3)"),
                                  QStringLiteral("USB\\ТК4-2ЛС 1")}));
    // A second listing recognises the devices by their kept handles and keeps the names.
    QStringList again = setup.list();
    again.sort();
    QCOMPARE(again, listed);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(setup.backend.openHandles(i), 1);
    // Each adapter of the same product is captured on its own handle, with its interfaces claimed.
    QPointer<SerialPortUnit> first = setup.factory->createPort(QStringLiteral("USB\\ТК4-2ЛС"));
    QPointer<SerialPortUnit> second = setup.factory->createPort(QStringLiteral("USB\\ТК4-2ЛС 1"));
    QVERIFY(first && second);
    QVERIFY(qobject_cast<UsbPortUnit*>(first.data())->handle() != qobject_cast<UsbPortUnit*>(second.data())->handle());
    QCOMPARE(setup.backend.claimedInterfaces(0), 1);
    QCOMPARE(setup.backend.claimedInterfaces(1), 1);
    QCOMPARE(first->portName(), QStringLiteral("ТК4-2ЛС"));
    QCOMPARE(second->portName(), QStringLiteral("ТК4-2ЛС 1"));
    first->release();
    second->release();
    QVERIFY(waitGone(first));
    QVERIFY(waitGone(second));
}

// Listing fails in four ways here: open fails, claim fails, there is no interface, or there is no
// product string. None of these adapters is listed, none keeps a handle, and the claim failure is
// logged.
void TestUsbPort::unusableAdapters()
{
    LogCollector log;
    UsbSetup setup(QStringLiteral("FFFF"), m_dir.path());
    SimulatedUsbBackend::Adapter locked = adapter(1, 1);
    locked.openFails = true;
    setup.backend.addAdapter(locked);
    SimulatedUsbBackend::Adapter busy = adapter(2, 2);
    busy.claimFails = true;
    setup.backend.addAdapter(busy);
    SimulatedUsbBackend::Adapter noInterface = adapter(3, 3);
    noInterface.interfaceCount = 0;
    setup.backend.addAdapter(noInterface);
    setup.backend.addAdapter(adapter(-1, -1, QString())); // no product string
    QCOMPARE(setup.list(), QStringList());
    for (int i = 0; i < 4; ++i)
        QCOMPARE(setup.backend.openHandles(i), 0);
    QTRY_VERIFY(log.contains(QStringLiteral("UsbEnumerator::getAvailablePorts|Can not claim USB-device, error=")));
}

// Without a factory, and after its factory is deleted, the enumerator lists nothing. Destroying an
// enumerator that has a context calls exit once. When init fails there is no context, nothing is
// listed and no handle is opened.
void TestUsbPort::noContextOrFactory()
{
    TestSettings settings(m_dir.path() + QStringLiteral("/none.xml"));
    SimulatedUsbBackend backend;
    backend.addAdapter(adapter(1, 1));
    {
        UsbEnumerator withoutFactory(&settings, &backend);
        QVERIFY(withoutFactory.hasContext());
        QCOMPARE(withoutFactory.availablePorts(), QStringList());
        // The factory's end leaves the enumerator without one.
        auto* factory = new UsbFactory(nullptr, &backend);
        withoutFactory.setFactory(factory);
        delete factory;
        QCOMPARE(withoutFactory.availablePorts(), QStringList());
    }
    QCOMPARE(backend.exitCount(), 1);
    backend.setInitFails(true);
    UsbEnumerator withoutContext(&settings, &backend);
    QVERIFY(!withoutContext.hasContext());
    UsbFactory factory(nullptr, &backend);
    withoutContext.setFactory(&factory);
    QCOMPARE(withoutContext.availablePorts(), QStringList());
    QCOMPARE(backend.openHandles(0), 0);
}

// createPort refuses a name before it has been listed and refuses any name not listed, including
// the bare model name. Capture through the registry opens the unit in its own thread, named
// "thread_" plus the full name, and claims the interface. The factory refuses a second unit for
// the same name while the first exists.
void TestUsbPort::captureOnlyListedNames()
{
    UsbSetup setup(QStringLiteral("FFFF:0001"), m_dir.path());
    setup.backend.addAdapter(adapter(1234, 5));
    const QString name = QStringLiteral("USB\\ТК4-2ЛС (С.Н.: 1234, адрес: 5)");
    QVERIFY(!setup.factory->createPort(name));
    QCOMPARE(setup.list(), QStringList{name});
    QVERIFY(!setup.factory->createPort(QStringLiteral("USB\\ТК4-2ЛС")));

    SerialPortEnumerator registry;
    registry.addFactory(QStringLiteral("USB"), setup.factory);
    QPointer<SerialPortUnit> unit = registry.capturePort(name);
    QVERIFY(unit);
    QVERIFY(unit->isOpen());
    QCOMPARE(unit->portAddress(), 2);
    QCOMPARE(unit->portName(), QStringLiteral("ТК4-2ЛС (С.Н.: 1234, адрес: 5)"));
    QCOMPARE(unit->thread()->objectName(), QStringLiteral("thread_") + name);
    QCOMPARE(setup.backend.claimedInterfaces(0), 1);
    QCOMPARE(setup.factory->unitNames(), QStringList{name});
    QVERIFY(!setup.factory->createPort(name));
    // AutoConnection queues the call, because the unit lives in its own thread.
    QMetaObject::invokeMethod(unit.data(), "release", Qt::AutoConnection);
    QVERIFY(waitGone(unit));
    // Interfaces released with the unit; the handle stays for the next capture.
    QTRY_COMPARE(setup.backend.claimedInterfaces(0), 0);
    QCOMPARE(setup.backend.openHandles(0), 1);
    QPointer<SerialPortUnit> again = registry.capturePort(name);
    QVERIFY(again);
    QVERIFY(again != unit);
    QMetaObject::invokeMethod(again.data(), "release", Qt::AutoConnection);
    QVERIFY(waitGone(again));
}

// A listing made while the unit is captured reuses the unit's handle rather than opening a second
// one. A listing made after an unplug drops the name and closes the handle, and the name can then
// no longer be captured.
void TestUsbPort::listingKeepsCapturedHandle()
{
    UsbSetup setup(QStringLiteral("FFFF:0001"), m_dir.path());
    setup.backend.addAdapter(adapter(1234, 5));
    const QStringList names = setup.list();
    QCOMPARE(names.size(), 1);
    QPointer<SerialPortUnit> unit = setup.factory->createPort(names.first());
    QVERIFY(unit);
    UsbDeviceHandle* const handle = qobject_cast<UsbPortUnit*>(unit.data())->handle();
    // Listing again while captured: same name, the unit keeps its handle, no second handle stays open.
    QCOMPARE(setup.list(), names);
    QCOMPARE(setup.backend.openHandles(0), 1);
    QCOMPARE(qobject_cast<UsbPortUnit*>(unit.data())->handle(), handle);
    QVERIFY(unit->isOpen());
    unit->release();
    QVERIFY(waitGone(unit));
    // A listing after the adapter vanished drops its name and closes its handle.
    setup.backend.unplug(0);
    QCOMPARE(setup.list(), QStringList());
    QCOMPARE(setup.backend.openHandles(0), 0);
    QVERIFY(!setup.factory->createPort(names.first()));
}

// write returns the message length and emits writed once per report sent. A message that would
// overflow 64 bytes returns -1, is logged and sends nothing. A write time-out also returns -1 but
// keeps the port open.
void TestUsbPort::writesReportsAndRefusesBigData()
{
    LogCollector log;
    UsbSetup setup(QStringLiteral("FFFF:0001"), m_dir.path());
    QPointer<SerialPortUnit> unit = createListedUnit(setup);
    QVERIFY(unit);
    QSignalSpy written(unit.data(), &SerialPortUnit::writed);
    const int before = setup.backend.outReports(0).size();
    QCOMPARE(unit->write(QByteArray::fromHex("30410501B180FFAA")), 8);
    QCOMPARE(unit->write(QByteArray::fromHex("30C1BE")), 3);
    QCOMPARE(unit->write(QByteArray(64, 0x11)), -1);
    QList<QByteArray> out = setup.backend.outReports(0).mid(before);
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.at(0), padded(QByteArray::fromHex("093330410501B180FFAA")));
    QCOMPARE(out.at(1), padded(QByteArray::fromHex("043330C1BE")));
    QCOMPARE(written.count(), 2);
    QCOMPARE(written.at(0).at(0).toInt(), 8);
    QTRY_VERIFY(log.contains(QStringLiteral("UsbPortUnit::write|Can not write big data (total size > 64)")));
    QVERIFY(unit->isOpen());
    // A write time-out is a failure that keeps the port.
    setup.backend.injectWriteErrors(0, {UsbBackend::ErrorTimeout});
    QCOMPARE(unit->write(QByteArray::fromHex("30C1BE")), -1);
    QVERIFY(unit->isOpen());
    unit->release();
    QVERIFY(waitGone(unit));
}

// The report is pushed as a 5-byte transfer, so a count of 10 yields only 4 bytes; the 0xEE bytes
// are never returned, and the next report is read normally.
void TestUsbPort::lengthByteBeyondTransferIsClipped()
{
    UsbSetup setup(QStringLiteral("FFFF:0001"), m_dir.path());
    QPointer<SerialPortUnit> unit = createListedUnit(setup);
    QVERIFY(unit);
    // A report that says 10 bytes follow, of which 4 arrived; the rest of the buffer is stale.
    setup.backend.pushReport(0, QByteArray::fromHex("0A01020304") + QByteArray(59, char(0xEE)), 5);
    setup.backend.pushReport(0, padded(QByteArray::fromHex("043330C1BE")));
    QCOMPARE(unit->read(0, 1000), QByteArray::fromHex("01020304"));
    QCOMPARE(unit->read(0, 1000), QByteArray::fromHex("30C1BE"));
    unit->release();
    QVERIFY(waitGone(unit));
}

// With nothing queued, read(0, 500) returns empty after about its timeout; the upper bound only
// catches a hang. A 2-byte report is skipped, and the read returns the next report well within
// 5000 ms. readed is emitted once, for the only read that returned data.
void TestUsbPort::timedRead()
{
    UsbSetup setup(QStringLiteral("FFFF:0001"), m_dir.path());
    QPointer<SerialPortUnit> unit = createListedUnit(setup);
    QVERIFY(unit);
    QSignalSpy readed(unit.data(), &SerialPortUnit::readed);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(unit->read(0, 500), QByteArray());
    QVERIFY2(clock.elapsed() >= 490 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(unit->read(0, -1), QByteArray());
    QCOMPARE(unit->read(0, 0), QByteArray());
    // Reports of two bytes or fewer carry nothing; the next one does.
    setup.backend.pushReport(0, padded(QByteArray::fromHex("0133")), 2);
    setup.backend.pushReport(0, padded(QByteArray::fromHex("043330C1BE")));
    clock.restart();
    QCOMPARE(unit->read(0, 5000), QByteArray::fromHex("30C1BE"));
    QVERIFY(clock.elapsed() < 4000);
    QTRY_COMPARE(readed.count(), 1);
    QVERIFY(unit->isOpen());
    unit->release();
    QVERIFY(waitGone(unit));
}

// Each row gives the direction, the injected backend error, whether the unit must end, and the log
// text expected when it does.
void TestUsbPort::timeoutKeepsUnitOtherErrorsEndIt_data()
{
    QTest::addColumn<bool>("reading");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<QString>("logged");
    QTest::newRow("read time-out") << true << int(UsbBackend::ErrorTimeout) << false << QString();
    QTest::newRow("read no device") << true << int(UsbBackend::ErrorNoDevice) << true
                                    << QStringLiteral("UsbPortUnit::readFromUsb|Device is not available, so port will be "
                                                      "released, name=\"ТК4-2ЛС\", error=");
    QTest::newRow("read pipe error") << true << int(UsbBackend::ErrorPipe) << true
                                     << QStringLiteral("UsbPortUnit::readFromUsb|An error occurred when reading from USB, error=");
    QTest::newRow("write no device") << false << int(UsbBackend::ErrorNoDevice) << true
                                     << QStringLiteral("UsbPortUnit::write|Device is not available, so port will be released, error=");
    QTest::newRow("write io error") << false << int(UsbBackend::ErrorIo) << true
                                    << QStringLiteral("UsbPortUnit::write|An error occurred when writing to USB-device, error=");
}

// The unit is captured through the registry, so it runs in its own thread. Only a time-out leaves
// the unit open, with no loss announced. Any other error ends the unit, announces the loss once,
// removes it from the registry and logs the row's text.
void TestUsbPort::timeoutKeepsUnitOtherErrorsEndIt()
{
    QFETCH(bool, reading);
    QFETCH(int, error);
    QFETCH(bool, ends);
    QFETCH(QString, logged);
    LogCollector log;
    UsbSetup setup(QStringLiteral("FFFF:0001"), m_dir.path());
    setup.backend.addAdapter(adapter());
    QCOMPARE(setup.list().size(), 1);
    SerialPortEnumerator registry;
    registry.addFactory(QStringLiteral("USB"), setup.factory);
    QPointer<SerialPortUnit> unit = registry.capturePort(QStringLiteral("USB\\ТК4-2ЛС"));
    QVERIFY(unit);
    QSignalSpy lost(unit.data(), &SerialPortUnit::lost);
    if (reading) {
        setup.backend.injectReadErrors(0, {error});
        // A failure ends the unit without a read: only a time-out leaves one to read from.
        if (!ends)
            QCOMPARE(unit->read(0, 0), QByteArray());
    } else {
        setup.backend.injectWriteErrors(0, {error});
        QCOMPARE(unit->write(QByteArray::fromHex("30C1BE")), -1);
    }
    if (!ends) {
        QVERIFY(unit->isOpen());
        QTest::qWait(50);
        QVERIFY(unit);
        QCOMPARE(lost.count(), 0);
        unit->release();
        QVERIFY(waitGone(unit));
        return;
    }
    QVERIFY(waitGone(unit));
    QCOMPARE(lost.count(), 1);
    QCOMPARE(registry.portUnit(QStringLiteral("USB\\ТК4-2ЛС")), nullptr);
    QTRY_VERIFY(log.contains(logged));
}

// The lost handlers run directly in the emitting thread, before the unit is deleted, and see it
// closed and without data. The adapter plugged in again is named as before and can be captured
// again.
void TestUsbPort::unplugLosesUnit()
{
    UsbSetup setup(QStringLiteral("FFFF:0001"), m_dir.path());
    setup.backend.addAdapter(adapter(1234, 5));
    const QStringList names = setup.list();
    SerialPortEnumerator registry;
    registry.addFactory(QStringLiteral("USB"), setup.factory);
    QPointer<SerialPortUnit> unit = registry.capturePort(names.value(0));
    QVERIFY(unit);
    QSignalSpy lost(unit.data(), &SerialPortUnit::lost);
    // Looked at when the loss is announced, while the unit surely lives.
    int openAtLoss = -1;
    int dataAtLoss = -1;
    SerialPortUnit* raw = unit.data();
    connect(raw, &SerialPortUnit::lost, raw, [raw, &openAtLoss, &dataAtLoss] {
        openAtLoss = raw->isOpen();
        dataAtLoss = raw->hasData();
    }, Qt::DirectConnection);
    // The unit's reader meets the loss in its transfer; the unit gives itself up without a read.
    setup.backend.unplug(0);
    QVERIFY(waitGone(unit));
    QCOMPARE(openAtLoss, 0);
    QCOMPARE(dataAtLoss, 0);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(registry.portUnit(names.value(0)), nullptr);
    // Plugged in again it is a new device, named anew by the next listing.
    setup.backend.addAdapter(adapter(1234, 5));
    QCOMPARE(setup.list(), names);
    QVERIFY(registry.capturePort(names.value(0)));
}

// Odd rounds sleep 1, 3 or 5 ms before the factory is deleted, to vary how the release and the
// factory's end interleave. Handles must be closed as soon as the factory is gone, and the loss
// announced exactly once.
void TestUsbPort::factoryEndsWhileUnitReleasesItself()
{
    // The unit's own thread releases it (and deletes it) while the factory ends and closes the
    // handle: the factory touches no unit that is gone, no transfer outlives the handle.
    for (int round = 0; round < 6; ++round) {
        auto* setup = new UsbSetup(QStringLiteral("FFFF:0001"), m_dir.path());
        QPointer<SerialPortUnit> unit = createListedUnit(*setup);
        QVERIFY(unit);
        QAtomicInt lost;
        connect(unit.data(), &SerialPortUnit::lost, unit.data(), [&lost] { lost.ref(); }, Qt::DirectConnection);
        QMetaObject::invokeMethod(unit.data(), "release", Qt::QueuedConnection);
        if (round % 2)
            QThread::usleep(1000 * round);
        delete setup->factory;
        setup->factory = nullptr;
        QCOMPARE(setup->backend.openHandles(0), 0);
        QVERIFY(waitGone(unit));
        QCOMPARE(lost.loadAcquire(), 1);
        delete setup;
    }
}

// This unit was created by the factory in the test thread, so release runs directly here. The loss
// is announced during the call with the port already closed, and the deletion comes later through
// the event loop.
void TestUsbPort::releaseClosesAndAnnounces()
{
    UsbSetup setup(QStringLiteral("FFFF:0001"), m_dir.path());
    QPointer<SerialPortUnit> unit = createListedUnit(setup);
    QVERIFY(unit);
    QSignalSpy lost(unit.data(), &SerialPortUnit::lost);
    // Closed before its deletion: looked at when the loss is announced, while it surely lives.
    int openAtLoss = -1;
    SerialPortUnit* raw = unit.data();
    connect(raw, &SerialPortUnit::lost, raw, [raw, &openAtLoss] { openAtLoss = raw->property("is_open").toBool(); },
            Qt::DirectConnection);
    unit->release();
    QCOMPARE(lost.count(), 1);
    QCOMPARE(openAtLoss, 0);
    QVERIFY(waitGone(unit));
    QCOMPARE(lost.count(), 1);
}

// In mode false a timer reads the reports and emits readed for each, in order. The blocking no-op
// runs after the timer has stopped in the unit's thread, so a report pushed afterwards must stay
// unread. Before open, setMode stores nothing, and open fails with a null handle.
void TestUsbPort::timerDrivenReading()
{
    UsbSetup setup(QStringLiteral("FFFF:0001"), m_dir.path());
    QPointer<SerialPortUnit> unit = createListedUnit(setup);
    QVERIFY(unit);
    QSignalSpy readed(unit.data(), &SerialPortUnit::readed);
    unit->setMode(false);
    setup.backend.pushReport(0, padded(QByteArray::fromHex("043330C1BE")));
    setup.backend.pushReport(0, padded(QByteArray::fromHex("043330C2BD")));
    QTRY_COMPARE(readed.count(), 2);
    QCOMPARE(readed.at(0).at(0).toByteArray(), QByteArray::fromHex("30C1BE"));
    QCOMPARE(readed.at(1).at(0).toByteArray(), QByteArray::fromHex("30C2BD"));
    unit->setMode(true);
    // The read timer stops in the unit's thread: a tick queued before that must not read the next report.
    QVERIFY(QMetaObject::invokeMethod(unit.data(), [] {}, Qt::BlockingQueuedConnection));
    setup.backend.pushReport(0, padded(QByteArray::fromHex("043330C3BC")));
    QTest::qWait(100);
    QCOMPARE(readed.count(), 2);
    unit->release();
    QVERIFY(waitGone(unit));
    // Before open() the mode is not even stored.
    auto* closed = new UsbPortUnit(QStringLiteral("USB\\x"), nullptr, true, nullptr, &setup.backend);
    QPointer<SerialPortUnit> guard = closed;
    closed->setMode(false);
    QVERIFY(closed->mode());
    QVERIFY(!closed->open());
    closed->deleteLater();
    QVERIFY(waitGone(guard));
}

// The unit is built directly on a handle opened here. The guard deletes the unit only if the
// transceiver never took it, waits until it is gone, and only then closes the handle and the
// context, so no reader outlives the handle.
void TestUsbPort::idlePortIsNotReadBurstKeepsOrder()
{
    SimulatedUsbBackend backend;
    backend.addAdapter(adapter());
    UsbContext* context = nullptr;
    QCOMPARE(backend.init(&context), 0);
    QVector<UsbDevice*> devices;
    QCOMPARE(backend.getDeviceList(context, devices), 1);
    UsbDeviceHandle* handle = nullptr;
    QCOMPARE(backend.open(devices.first(), &handle), 0);
    backend.freeDeviceList(devices);
    auto* unit = new CountingUsbUnit(QStringLiteral("USB\\ТК4-2ЛС"), handle, true, nullptr, &backend);
    QPointer<SerialPortUnit> guard = unit;
    bool handedOver = false;
    // The transceiver deletes its unit; the handle is closed once the unit (and its reader) is gone.
    const auto finish = qScopeGuard([&] {
        if (!handedOver)
            unit->deleteLater();
        waitGone(guard);
        backend.close(handle);
        backend.exit(context);
    });
    QVERIFY(unit->open());
    QVERIFY(unit->announcesData());
    QSignalSpy readed(unit, &SerialPortUnit::readed);
    TranceiverProbe probe(unit);
    handedOver = true;
    // A burst of messages, all there before the first is read: taken in the order they came.
    QList<QByteArray> burst;
    for (int i = 0; i < 40; ++i) {
        burst << QByteArray::fromHex("10") + char(i) + QByteArray::fromHex("20");
        // A count of 3 with no marker, because these messages are not frames. The middle byte i
        // makes every message distinct, so the order can be checked.
        backend.pushReport(0, padded(char(3) + burst.last()));
    }
    QTRY_COMPARE(readed.count(), burst.size());
    for (int i = 0; i < burst.size(); ++i)
        QCOMPARE(readed.at(i).at(0).toByteArray(), burst.at(i));
    // Idle for a second: no look and no read through the transceiver, and the reader waits in
    // long transfers. The looks the burst's announcements queued in the unit's thread come first.
    QVERIFY(QMetaObject::invokeMethod(unit, [] {}, Qt::BlockingQueuedConnection));
    const int looks = unit->looks;
    const int reads = unit->reads;
    const int transfers = backend.inTransfers(0);
    QTest::qWait(1000);
    QCOMPARE(unit->looks.load(), looks);
    QCOMPARE(unit->reads.load(), reads);
    const int idleTransfers = backend.inTransfers(0) - transfers;
    QVERIFY2(idleTransfers <= 10, qPrintable(QString::number(idleTransfers)));
    // Read again as soon as a message comes.
    backend.pushReport(0, padded(QByteArray::fromHex("043330C1BE")));
    QTRY_COMPARE(readed.count(), burst.size() + 1);
    QCOMPARE(readed.last().at(0).toByteArray(), QByteArray::fromHex("30C1BE"));
}

// Kinds are listed in registration order. ETHERNET and IP2COM append separator and settings action
// entries after their ports. The ETHERNET and IP2COM port names expected are the ones captured
// just before. The units are released one at a time.
void TestUsbPort::registryListsKindsInOrder()
{
    // Registered as the transport controller does: USB, COM, ETHERNET, IP2COM.
    UsbSetup usb(QStringLiteral("FFFF:0001"), m_dir.path());
    usb.backend.addAdapter(adapter(1234, 5));
    PtyPair pty;
    QVERIFY(pty.isValid());
    ComEnumerator comEnumerator;
    ComPortFactory comFactory;
    comEnumerator.setFactory(&comFactory);
    comEnumerator.setPortListSource([&pty] { return QStringList{pty.slavePath()}; });
    EthernetEnumerator ethernetEnumerator;
    EthernetFactory ethernetFactory;
    const quint16 base = freeUdpPortBlock(1);
    QVERIFY(base);
    ethernetFactory.setLocalPortRange(base, 1);
    ethernetEnumerator.setFactory(&ethernetFactory);
    Ip2ComEnumerator ip2comEnumerator;
    Ip2ComFactory ip2comFactory;
    ip2comEnumerator.setFactory(&ip2comFactory);

    SerialPortEnumerator registry;
    registry.addEnumerator(usb.enumerator);
    registry.addFactory(QStringLiteral("USB"), usb.factory);
    registry.addEnumerator(&comEnumerator);
    registry.addFactory(QStringLiteral("COM"), &comFactory);
    registry.addEnumerator(&ethernetEnumerator);
    registry.addFactory(QStringLiteral("ETHERNET"), &ethernetFactory);
    registry.addEnumerator(&ip2comEnumerator);
    registry.addFactory(QStringLiteral("IP2COM"), &ip2comFactory);

    QTcpServer converter;
    QVERIFY(converter.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const QString ip2com = QStringLiteral("IP2COM\\127.0.0.1:%1").arg(converter.serverPort());
    QPointer<SerialPortUnit> ethernetUnit = registry.capturePort(QStringLiteral("ETHERNET\\127.0.0.7"));
    QPointer<SerialPortUnit> ip2comUnit = registry.capturePort(ip2com);
    QVERIFY(ethernetUnit && ip2comUnit);

    // The COM name is the pty slave path without its "/dev/" prefix.
    const QString com = QStringLiteral("COM\\") + QString(pty.slavePath()).remove(QStringLiteral("/dev/"));
    const QStringList expected = {QStringLiteral("USB\\ТК4-2ЛС (С.Н.: 1234, адрес: 5)"),
                                  com,
                                  QStringLiteral("ETHERNET\\127.0.0.7"),
                                  QStringLiteral("ETHERNET\\action:separator"),
                                  QStringLiteral("ETHERNET\\action:Настройки"),
                                  QStringLiteral("IP2COM\\127.0.0.1:%1").arg(converter.serverPort()),
                                  QStringLiteral("IP2COM\\action:separator"),
                                  QStringLiteral("IP2COM\\action:Настройки")};
    QCOMPARE(registry.availablePorts(), expected);
    // One after the other: the registry reads its table while a unit is destroyed.
    QMetaObject::invokeMethod(ethernetUnit.data(), "release", Qt::AutoConnection);
    QVERIFY(waitGone(ethernetUnit));
    QMetaObject::invokeMethod(ip2comUnit.data(), "release", Qt::AutoConnection);
    QVERIFY(waitGone(ip2comUnit));
}

// The rows are the shared station scenarios, so the same scenarios can run on other port kinds.
void TestUsbPort::stationScenarios_data()
{
    stationscenarios::addRows();
}

// The station listens on a UDP port the system picks, and ready() reports it as host:port.
// attachStation connects the simulated adapter to the station, so each scenario runs through a
// captured unit whose name contains serial 4321 and address 1.
void TestUsbPort::stationScenarios()
{
    QFETCH(QString, scenario);
    NpStationProcess station;
    QVERIFY(station.start({QStringLiteral("--udp"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--station"),
                           QStringLiteral("5")}));
    const QStringList udp = station.ready().value(QStringLiteral("udp")).toString().split(QLatin1Char(':'));
    QCOMPARE(udp.size(), 2);

    UsbSetup setup(QStringLiteral("FFFF:0001"), m_dir.path());
    const int adapterIndex = setup.backend.addAdapter(adapter(4321, 1));
    QVERIFY(setup.backend.attachStation(adapterIndex, udp.at(0), static_cast<quint16>(udp.at(1).toUInt())));
    SerialPortEnumerator registry;
    registry.addEnumerator(setup.enumerator);
    registry.addFactory(QStringLiteral("USB"), setup.factory);
    const QString name = QStringLiteral("USB\\ТК4-2ЛС (С.Н.: 4321, адрес: 1)");
    QCOMPARE(registry.availablePorts(), QStringList{name});
    QPointer<SerialPortUnit> unit = registry.capturePort(name);
    QVERIFY(unit);
    stationscenarios::runOnUnit(scenario, station, unit);
    QMetaObject::invokeMethod(unit.data(), "release", Qt::AutoConnection);
    QVERIFY(waitGone(unit));
}

QTEST_GUILESS_MAIN(TestUsbPort)
#include "tst_usbport.moc"
