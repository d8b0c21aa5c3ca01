#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class QThread;
class QTimer;

// One connection to the NP network (serial device, USB adapter, UDP peer, TCP connection).
// A unit lives in a worker thread of its own ("thread_" + port name) and moves raw bytes;
// the transceiver polls it with hasData() and read(0, 0) and writes each frame with one write().
//
// Lifecycle: closed after construction, open after a successful open(), ended after release()
// (or a loss), destroyed after the scheduled deletion. Owners learn of the end only from
// destroyed(QObject*). release() from another thread is invoked through the meta-object
// system with an automatic connection, so that it runs in the unit's thread.
class SerialPortUnit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool is_open READ isOpen)
public:
    SerialPortUnit(const QString& name, bool mode, QObject* parent = nullptr);
    ~SerialPortUnit() override;

    // Full port name given at construction; never changes.
    QString name() const;
    bool isOpen() const;
    void setOpen(bool open);
    // false: timer-driven reading; true: synchronous reading (the owner polls).
    bool mode() const;

public slots:
    // maxSize 0: no limit; timeoutMs 0: only what is there now. Empty: nothing arrived or closed.
    virtual QByteArray read(int maxSize, int timeoutMs) = 0;
    // Bytes accepted, or -1 on failure or when closed.
    virtual int write(const QByteArray& data) = 0;
    // Whether a read(0, 0) is worth doing now.
    virtual bool hasData() = 0;
    // The base stores the mode; kinds extend it.
    virtual void setMode(bool mode);
    // The unit's own copy of its name: the address part for COM and USB units, the full name
    // for ETHERNET, IP2COM and the IP2COM server.
    virtual QString portName() const = 0;
    // Replaces that copy; the connection is always made from name().
    virtual void setPortName(const QString& name) = 0;
    // NP source-port nibble of the kind (see PortName).
    virtual int portAddress() const = 0;
    // Makes the connection; false when already open, unusable name or no connection.
    virtual bool open() = 0;
    // Ends the unit (see the lifecycle above).
    virtual void release() = 0;

signals:
    void lost();
    void readed(QByteArray data);
    void writed(int count);
    void readyRead();

protected slots:
    // One tick of timer-driven reading; kinds that read on a timer override it.
    virtual void onAsyncModeTimer();

protected:
    // Timer-driven reading for the kinds that need it: a 5 ms timer in the unit's thread
    // whose ticks run onAsyncModeTimer(). Start and stop go through queued invocations.
    void startReadTimer();
    void stopReadTimer();
    bool hasReadTimer() const;
    // True when a call must be carried into the unit's running worker thread.
    bool callFromOtherThread() const;

    // Worker threads of the kinds: created without parent under the given object name
    // ("thread_" + port name), deleting themselves once finished.
    static QThread* createWorkerThread(const QString& threadName);
    // Starts the thread with inherited priority and moves the unit into it.
    void runInWorkerThread(QThread* thread);
    // Asks the thread to quit; a thread that never ran is deleted at once.
    static void finishWorkerThread(QThread* thread);

private:
    mutable QMutex m_unitMutex;
    const QString m_name;
    bool m_mode;
    bool m_open = false;

    mutable QMutex m_timerMutex;
    QPointer<QTimer> m_readTimer;
};
