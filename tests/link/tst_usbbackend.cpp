// The libusb backend on the host: the context comes up, the device list can be read (whatever
// is attached, possibly nothing) and given back, descriptors of listed devices read, and the
// context goes away. No device is opened.
#include "link/ports/libusbbackend.h"
#include "link/ports/usbenumerator.h"
#include "link/ports/usbfactory.h"

#include <QtTest>

class TestUsbBackend : public QObject
{
    Q_OBJECT
private slots:
    void initListExit();
    void errorTexts();
    void enumeratorOnTheHost();
};

void TestUsbBackend::initListExit()
{
    UsbBackend* backend = UsbBackend::system();
    UsbContext* context = nullptr;
    const int result = backend->init(&context);
    if (result < 0)
        QSKIP(qPrintable(QStringLiteral("libusb cannot start here: ") + backend->errorName(result)));
    QVERIFY(context);
    backend->setDebug(context, 3);
    QVector<UsbDevice*> devices;
    const int count = backend->getDeviceList(context, devices);
    QVERIFY2(count >= 0, qPrintable(backend->errorName(count)));
    QCOMPARE(devices.size(), count);
    for (UsbDevice* device : qAsConst(devices)) {
        UsbDeviceDescriptor descriptor;
        QVERIFY(backend->getDeviceDescriptor(device, descriptor) >= 0);
    }
    backend->freeDeviceList(devices);
    QVERIFY(devices.isEmpty());
    backend->exit(context);
}

void TestUsbBackend::errorTexts()
{
    UsbBackend* backend = UsbBackend::system();
    QCOMPARE(backend->errorName(UsbBackend::ErrorNoDevice), QStringLiteral("LIBUSB_ERROR_NO_DEVICE"));
    QCOMPARE(backend->errorName(UsbBackend::ErrorTimeout), QStringLiteral("LIBUSB_ERROR_TIMEOUT"));
    QVERIFY(!backend->strError(UsbBackend::ErrorNoDevice).isEmpty());
}

void TestUsbBackend::enumeratorOnTheHost()
{
    // Without settings the allow-list is empty: nothing is opened, nothing is listed.
    UsbEnumerator enumerator(nullptr);
    UsbFactory factory;
    enumerator.setFactory(&factory);
    QCOMPARE(enumerator.availablePorts(), QStringList());
    QCOMPARE(factory.handleNames(), QStringList());
}

QTEST_GUILESS_MAIN(TestUsbBackend)
#include "tst_usbbackend.moc"
