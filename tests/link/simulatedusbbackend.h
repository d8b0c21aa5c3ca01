#pragma once

#include "link/ports/usbbackend.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QWaitCondition>

#include <netinet/in.h>

// A USB backend with simulated adapters for tests. Each adapter has ids (FFFF:0001 unless
// changed), manufacturer and product strings, one interface with an interrupt IN (0x81) and an
// interrupt OUT (0x02) endpoint of 64 bytes, and answers the serial-number (1B 00 00 C0) and
// address (1D 00 00 C0) queries when it has them. NP frames it receives (after the 0x33 marker)
// go to the station behind it: the simulated station's UDP link when attached, whose answers
// come back as IN reports. An IN transfer waits up to its time-out for a report. Errors can be injected per direction (no device, time-out, others);
// unplugging makes every transfer fail with "no device" and leaves the device out of the list.
// Every member is safe to call from any thread.
class SimulatedUsbBackend : public UsbBackend
{
public:
    struct Adapter
    {
        quint16 vendorId = 0xFFFF;
        quint16 productId = 0x0001;
        QString manufacturer = QStringLiteral("Simulated");
        QString product = QStringLiteral("ТК4-2ЛС");
        int serialNumber = -1; // no answer to the query when negative
        int address = -1;      // no answer to the query when negative
        quint8 interfaceCount = 1;
        quint16 packetSize = 64;
        // Endpoints of interface 0 (alternate setting 0); empty: interrupt IN 0x81 and OUT 0x02.
        QVector<UsbEndpointDescriptor> endpoints;
        bool openFails = false;
        bool claimFails = false;
    };

    SimulatedUsbBackend();
    ~SimulatedUsbBackend() override;

    int addAdapter(const Adapter& adapter);
    void unplug(int adapter);
    // The next IN (or OUT) transfers of the adapter end with these results, one each.
    void injectReadErrors(int adapter, const QList<int>& errors);
    void injectWriteErrors(int adapter, const QList<int>& errors);
    // A full report whose transfer reports only `transferred` bytes.
    void pushReport(int adapter, const QByteArray& report, int transferred = -1);
    // NP frames to and from the station on the simulated station's UDP link.
    bool attachStation(int adapter, const QString& host, quint16 port);

    QList<QByteArray> outReports(int adapter) const;
    // IN transfers made on the adapter so far.
    int inTransfers(int adapter) const;
    int openHandles(int adapter) const;
    int claimedInterfaces(int adapter) const;
    void setInitFails(bool fails);
    int exitCount() const;

    int init(UsbContext** context) override;
    void setDebug(UsbContext* context, int level) override;
    void exit(UsbContext* context) override;
    int getDeviceList(UsbContext* context, QVector<UsbDevice*>& devices) override;
    void freeDeviceList(QVector<UsbDevice*>& devices) override;
    UsbDevice* getDevice(UsbDeviceHandle* handle) override;
    int getDeviceDescriptor(UsbDevice* device, UsbDeviceDescriptor& descriptor) override;
    int getConfigDescriptor(UsbDevice* device, quint8 index, UsbConfigDescriptor& config) override;
    int open(UsbDevice* device, UsbDeviceHandle** handle) override;
    void close(UsbDeviceHandle* handle) override;
    int kernelDriverActive(UsbDeviceHandle* handle, int interfaceNumber) override;
    int detachKernelDriver(UsbDeviceHandle* handle, int interfaceNumber) override;
    int claimInterface(UsbDeviceHandle* handle, int interfaceNumber) override;
    int releaseInterface(UsbDeviceHandle* handle, int interfaceNumber) override;
    int controlTransfer(UsbDeviceHandle* handle, quint8 requestType, quint8 request, quint16 value, quint16 index,
                        unsigned char* data, quint16 length, unsigned int timeoutMs) override;
    int interruptTransfer(UsbDeviceHandle* handle, quint8 endpoint, unsigned char* data, int length, int* transferred,
                          unsigned int timeoutMs) override;
    QString errorName(int error) override;
    QString strError(int error) override;

private:
    struct Device
    {
        int index = 0;
        Adapter adapter;
        bool plugged = true;
        QList<QPair<QByteArray, int>> inReports;
        QList<QByteArray> outReports;
        QList<int> readErrors;
        QList<int> writeErrors;
        QSet<int> claimed;
        int openHandles = 0;
        int inTransfers = 0;
        int stationSocket = -1;
        sockaddr_in station {};
    };
    struct Handle
    {
        Device* device = nullptr;
        bool open = true;
    };

    Device* deviceOf(UsbDeviceHandle* handle) const;
    QByteArray stringDescriptor(const Device& device, int index) const;
    void answerReport(Device& device, const QByteArray& report);
    QByteArray reportFromStation(Device& device);

    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QList<Device*> m_devices;
    QList<Handle*> m_handles;
    bool m_initFails = false;
    int m_exitCount = 0;
    int m_context = 0;
};
