#pragma once

#include "link/ports/serialportunit.h"

#include <QPointer>
#include <QSerialPort>

// A serial device (tty) of kind "COM": "COM\ttyS2" opens /dev/ttyS2, "COM\/dev/pts/4" the path.
// The serial device is created, opened and used only in the unit's own worker thread; calls
// from other threads are carried there with blocking queued invocations.
class ComPortUnit : public SerialPortUnit
{
    Q_OBJECT
public:
    static constexpr int DEFAULT_BAUD_RATE = 38400;

    ComPortUnit(const QString& name, bool mode, QObject* parent = nullptr);
    ~ComPortUnit() override;

    void setBaudRate(int baudRate);
    int baudRate() const;
    // The updater opens its port quietly: no log line when the device cannot be opened.
    void setLogOpenErrors(bool log);

    // The device path of an address part: a name that does not begin with "/" lies under "/dev/".
    static QString devicePath(const QString& address);

    bool announcesData() const override;

public slots:
    QByteArray read(int maxSize, int timeoutMs) override;
    int write(const QByteArray& data) override;
    bool hasData() override;
    void setMode(bool mode) override;
    int portAddress() const override;
    bool open() override;
    void release() override;

private slots:
    bool openInOwnThread();
    void onDeviceError(QSerialPort::SerialPortError error);

private:
    bool openPort();
    bool configure();
    // One read of the device (at most maxBytes, all when negative), announced by readed().
    QByteArray readOnce(qint64 maxBytes);
    // Pulls what the system holds for the device into its buffer, waiting at most waitMs.
    qint64 available(int waitMs);

    QPointer<QSerialPort> m_device;
    QAtomicInt m_baudRate{DEFAULT_BAUD_RATE};
    QAtomicInt m_logOpenErrors{1};
};
