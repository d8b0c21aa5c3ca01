#pragma once

#include "link/ports/serialportunit.h"
#include "link/ports/usbbackend.h"
#include "link/ports/usbdeviceinfo.h"

#include <QMutex>
#include <QSharedPointer>


// A port of kind "USB": the maker's USB adapter, one 64-byte interrupt report per message in
// each direction. A report is a length byte, then the marker 0x33 and the frame when the message
// is an NP frame, otherwise the message itself (adapter commands); the rest is zeros. A message
// never spans reports. The unit gives itself up (closed, lost(), deleted) when the adapter is
// gone or a transfer fails; time-outs never end it. The handle belongs to the factory.
//
// Locking: reads and the give-up hold the I/O mutex; writes hold the write mutex, which release()
// takes after the I/O mutex, so that a release waits for running transfers in both directions;
// the handle and the device info have their own state mutex (the address part is kept by the
// base), held only for the access and never while calling out. No lock is held while a signal is emitted.
class UsbPortUnit : public SerialPortUnit
{
    Q_OBJECT
public:
    static constexpr char MARKER = 0x33;
    static constexpr int TRANSFER_TIMEOUT_MS = 2;
    static constexpr int DEFAULT_REPORT_LENGTH = 64;

    UsbPortUnit(const QString& name, UsbDeviceHandle* handle, bool mode, QObject* parent = nullptr,
                UsbBackend* backend = UsbBackend::system());
    ~UsbPortUnit() override;

    // Whether a message travels as an NP frame (with the marker): longer than 2 bytes, 0x30
    // first, and a short frame (0xC1..0xC5 second) or exactly as long as its header says.
    static bool isNpFrame(const QByteArray& message);
    // The report that carries a message (empty when it does not fit in reportLength bytes).
    static QByteArray reportOf(const QByteArray& message, int reportLength);
    // The message of the first `transferred` bytes of a report; clipped to what arrived.
    static QByteArray messageOf(const QByteArray& report, int transferred);

    UsbDeviceHandle* handle() const;
    UsbDeviceInfo deviceInfo() const;
    int reportLength() const;

public slots:
    QByteArray read(int maxSize, int timeoutMs) override;
    int write(const QByteArray& data) override;
    bool hasData() override;
    void setMode(bool mode) override;
    int portAddress() const override;
    bool open() override;
    void release() override;

protected slots:
    void onAsyncModeTimer() override;

private:
    // One report read (sleep 5 ms, one interrupt IN transfer); the message or empty.
    QByteArray readFromUsb();
    // Marks the unit closed and forgets the handle; true for the caller that did it first.
    // Call with the I/O mutex held; the caller announces the loss once the mutex is free.
    bool giveUpUnlocked();
    // After giveUpUnlocked(): lost() and the scheduled deletion.
    void announceLoss();
    void logError(const QString& who, const QString& what);

    UsbBackend* const m_backend;
    QSharedPointer<QMutex> m_ioMutex;
    QMutex m_writeMutex;
    mutable QMutex m_stateMutex;
    UsbDeviceInfo m_info;
    UsbDeviceHandle* m_handle = nullptr;
    bool m_givenUp = false;
};
