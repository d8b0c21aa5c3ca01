#pragma once

#include "link/ports/serialportunit.h"
#include "loader_tool/winserial.h"

#include <QAtomicInt>

#include <thread>

namespace loader_tool {

// A COM port of the settings tool on the Windows serial API: "com\COM3" opens "\\.\COM3"
// exclusively at 8 data bits, no parity, one stop bit and no flow control. All input and output is
// synchronous within the port's time-outs (10 ms between bytes, 10 ms per byte in all); the unit
// logs nothing. It lives in its own thread ("thread_" + full name), where its transceiver calls it;
// open() runs in the capturing thread before the unit is shared. An open unit announces arriving
// bytes with readyRead(): a watcher thread waits for them (WaitCommEvent) and posts one
// announcement at a time to the unit's thread.
class ComPortUnit : public SerialPortUnit
{
    Q_OBJECT
public:
    static constexpr int defaultBaudRate = 38400;

    ComPortUnit(const QString &name, bool mode, QObject *parent = nullptr);
    ~ComPortUnit() override;

    // The rate the next open configures.
    int baudRate() const;
    void setBaudRate(int rate);

    // Opens the device of a full port name ("com\COM3") as the unit does; INVALID_HANDLE_VALUE when
    // the name has no address part or the device cannot be had.
    static HANDLE openDevice(const QString &name);

    bool announcesData() const override;

public slots:
    // read(0, t >= 1) collects everything arriving within t ms; read(n >= 1, t >= 1) fills up to
    // n bytes within t ms; any other form is one read of what is waiting (n of it for read(n, 0)).
    QByteArray read(int maxSize, int timeoutMs) override;
    // Bytes written, 0 when the write fails, -1 when closed or the error state cannot be cleared.
    int write(const QByteArray &data) override;
    bool hasData() override;
    void setMode(bool mode) override;
    int portAddress() const override;
    bool open() override;
    // Ends the unit; the device is closed when the unit is destroyed.
    void release() override;

private:
    bool openPort();
    bool configurePort();
    void closePort();
    // Bytes waiting in the driver, -1 when closed or the driver does not answer.
    int bytesAvailable();
    // One read of up to count bytes, announced by readed() when it brought any.
    QByteArray readBytes(int count);
    void startWatching();
    // Ends the watcher; before the handle is closed.
    void stopWatching();
    // The watcher thread: waits for bytes and announces them.
    void watchInput();

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    COMMCONFIG m_config {};
    COMMTIMEOUTS m_timeouts {};
    QAtomicInt m_baudRate {defaultBaudRate};

    std::thread m_watcher;
    QAtomicInt m_stopWatching {0};
    // An announcement is posted and has not run yet: bytes arriving meanwhile are read with the
    // ones it announces.
    QAtomicInt m_announcing {0};
};

} // namespace loader_tool
