#pragma once

#include "link/ports/serialportunit.h"
#include "link/ports/usbbackend.h"
#include "link/ports/usbdeviceinfo.h"

#include <QMutex>
#include <QQueue>
#include <QSharedPointer>
#include <QWaitCondition>

#include <thread>


// A port of kind "USB": the maker's USB adapter, one 64-byte interrupt report per message in
// each direction. A report is a length byte, then the marker 0x33 and the frame when the message
// is an NP frame, otherwise the message itself (adapter commands); the rest is zeros. A message
// never spans reports. While open, a reader thread of the unit waits in IN transfers (at most
// READER_TIMEOUT_MS each) and queues the messages that arrive; the unit announces them with
// readyRead() in its own thread, and reads take them in order. The unit gives itself up (closed,
// lost(), deleted) when the adapter is gone or a transfer fails, as soon as a read or its own
// thread takes that failure; time-outs never end it. The handle belongs to the factory.
//
// Locking: the reader's transfers and the give-up hold the I/O mutex; writes hold the write mutex,
// which release() takes after the I/O mutex, so that a release waits for running transfers in
// both directions; the queue of arrived messages has its own mutex, taken after the I/O mutex
// when both are held; the handle and the device info have their own state mutex (the address part
// is kept by the base), held only for the access and never while calling out. No lock is held
// while a signal is emitted.
class UsbPortUnit : public SerialPortUnit
{
    Q_OBJECT
public:
    static constexpr char MARKER = 0x33;
    static constexpr int TRANSFER_TIMEOUT_MS = 2;
    // Longest wait of one reader transfer: bounds the reader's wake-ups on an idle adapter and
    // how long a release waits for it.
    static constexpr int READER_TIMEOUT_MS = 250;
    // Messages kept for the reads at most; beyond, arrivals are dropped.
    static constexpr int MAX_QUEUED = 4096;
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
    // A release for a caller in another thread that closes the handle next: ends the reader and
    // waits for running transfers now; the loss is announced (and the unit deleted) in the unit's
    // own thread. The caller keeps the unit from ending meanwhile (see ending()).
    void detachHandle();

signals:
    // Emitted last in the destructor, in the deleting thread, while the unit is still whole: a
    // holder that calls the unit from other threads forgets it here, under the lock of its calls.
    void ending();

public slots:
    QByteArray read(int maxSize, int timeoutMs) override;
    int write(const QByteArray& data) override;
    bool hasData() override;
    bool announcesData() const override;
    void setMode(bool mode) override;
    int portAddress() const override;
    bool open() override;
    void release() override;

private:
    // Ends the reader thread and waits for its transfer.
    void stopReader();
    // Stops the reader, waits for transfers in both directions and gives the unit up; true for the
    // caller that gave it up.
    bool dropHandle();
    // The reader thread's loop: IN transfers until a failure, the give-up or stopReader().
    void readReports();
    // The first queued message (announced by readed()), or, when none is queued, the failure the
    // reader met: logged and followed by the give-up. Empty when nothing was queued.
    QByteArray takeArrival();
    // The failure the reader met, now taken by the caller; empty when none (or taken already).
    QString takeFailure();
    // The give-up after a failure (logged when not empty) or a read on a closed unit.
    void giveUpAfter(const QString& failure);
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

    QMutex m_readerMutex; // start and end of the reader thread
    std::thread m_reader;
    QMutex m_queueMutex;
    QWaitCondition m_arrived;
    QQueue<QByteArray> m_messages;
    QString m_failure; // what the reader met, until taken
    bool m_stopReading = false;
};
