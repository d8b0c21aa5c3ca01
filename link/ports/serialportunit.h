#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class QIODevice;
class QThread;
class QTimer;

// One connection to the NP network (serial device, USB adapter, UDP peer, TCP connection).
// A unit lives in a worker thread of its own ("thread_" + port name) and moves raw bytes;
// a kind that announces its bytes (announcesData()) emits readyRead() there when they arrive, and
// the transceiver then takes them with hasData() and read(0, 0); any other kind is polled. The
// transceiver writes each frame with one write().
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

    // Waits until the worker thread of every unit that started one has ended; for the application's
    // thread, once the owners of the units have let them go (each unit's thread ends with the unit).
    static void waitForWorkerThreads();

    // Full port name given at construction; never changes.
    QString name() const;
    bool isOpen() const;
    void setOpen(bool open);
    // false: timer-driven reading; true: synchronous reading (the owner reads).
    bool mode() const;
    // Whether the unit emits readyRead() whenever bytes arrive; a reader polls a unit that does not
    // (the base's answer: false).
    virtual bool announcesData() const;

public slots:
    // maxSize 0: no limit; timeoutMs 0: only what is there now. Empty: nothing arrived or closed.
    virtual QByteArray read(int maxSize, int timeoutMs) = 0;
    // Bytes accepted, or -1 on failure or when closed.
    virtual int write(const QByteArray& data) = 0;
    // Whether a read(0, 0) finds bytes now; never waits.
    virtual bool hasData() = 0;
    // The base stores the mode; kinds extend it.
    virtual void setMode(bool mode);
    // The unit's own copy of its name: the address part for COM and USB units, the full name
    // for ETHERNET, IP2COM and the IP2COM server. The base keeps the full name unless a kind
    // sets another copy.
    virtual QString portName() const;
    // Replaces that copy; the connection is always made from name().
    virtual void setPortName(const QString& name);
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
    // Bytes arrived for read(0, 0); emitted in the unit's thread, also while a read waits.
    void readyRead();

protected slots:
    // One tick of timer-driven reading: what waits is read and announced by readed(); kinds
    // that read otherwise override it.
    virtual void onAsyncModeTimer();

protected:
    // Timer-driven reading for the kinds that need it: a 5 ms timer in the unit's thread
    // whose ticks run onAsyncModeTimer(). Start and stop go through queued invocations.
    void startReadTimer();
    void stopReadTimer();
    bool hasReadTimer() const;
    // setMode() of the kinds that read on that timer: ignored while closed; timer-driven mode
    // runs the timer, synchronous mode stops it.
    void setModeWithReadTimer(bool mode);
    // True when a call must be carried into the unit's running worker thread.
    bool callFromOtherThread() const;

    // Runs fn in the unit's worker thread and waits for its result; for callers in another
    // thread (see callFromOtherThread()). fallback is the result when the call cannot be made.
    template <typename Result, typename Fn>
    Result callInOwnThread(Fn fn, Result fallback = Result())
    {
        Result result = fallback;
        QMetaObject::invokeMethod(
            this, [&result, &fn] { result = fn(); }, Qt::BlockingQueuedConnection);
        return result;
    }
    // Runs fn in the unit's worker thread: waits for it from another thread, else runs it here.
    template <typename Fn>
    void runInOwnThread(Fn fn)
    {
        if (callFromOtherThread())
            QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
        else
            fn();
    }

    // The unit's worker thread: created without parent under the given object name
    // ("thread_" + port name), belonging to the application's thread (where one exists) and deleted
    // there once finished; with start, started with inherited
    // priority and the unit moved into it. The base asks it to quit when the unit is destroyed
    // (a thread that never ran is deleted at once).
    QThread* createWorkerThread(const QString& threadName, bool start = true);
    // Starts the worker thread with inherited priority and moves the unit into it.
    void runInWorkerThread();
    QThread* workerThread() const;

    // Ends an I/O object of the unit (device or socket): its signals to the unit are cut; in its
    // own thread it is closed (a socket aborted) and deleted at once, otherwise its thread deletes
    // it, which closes it (also when that thread finishes).
    void disposeDevice(QIODevice* device);
    // The same for an object of the unit's thread that needs no closing (a server owning its clients).
    static void disposeObject(QObject* object);

private:
    mutable QMutex m_unitMutex;
    const QString m_name;
    bool m_mode;
    bool m_open = false;

    mutable QMutex m_timerMutex;
    QPointer<QTimer> m_readTimer;

    mutable QMutex m_portNameMutex;
    QString m_portName;

    QThread* m_workerThread = nullptr;
};
