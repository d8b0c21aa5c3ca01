/*
 * Gives the port a fake in-memory transport. push() queues incoming bytes in m_rx and emits
 * readyRead; read() drains them, limited by the read chunk and maxSize. write() records the frame
 * and its clock time, then asks the responder for a reply to push back. Every accessor takes the
 * one mutex, which is not recursive, so the unit never calls push() while holding it.
 */
#include "fakeportunit.h"

#include <QMutexLocker>

FakePortUnit::FakePortUnit(const QString &name, int portAddress, QObject *parent)
    : SerialPortUnit(name, true, parent)
    , m_portAddress(portAddress)
{
    m_clock.start();
    // The unit starts open, so open() returns false until the port has been closed.
    setOpen(true);
}

FakePortUnit::~FakePortUnit() = default;

void FakePortUnit::startOwnThread()
{
    createWorkerThread(QStringLiteral("thread_") + name());
}

void FakePortUnit::push(const QByteArray &bytes)
{
    {
        QMutexLocker locker(&m_mutex);
        m_rx.append(bytes);
    }
    // The signal is emitted after the lock is dropped, so slots it reaches directly can call
    // read() or hasData() without a deadlock.
    emit readyRead();
}

void FakePortUnit::setReadChunk(int bytes)
{
    QMutexLocker locker(&m_mutex);
    m_readChunk = bytes;
}

void FakePortUnit::setWriteFails(bool fails)
{
    QMutexLocker locker(&m_mutex);
    m_writeFails = fails;
}

void FakePortUnit::setResponder(Responder responder)
{
    QMutexLocker locker(&m_mutex);
    m_responder = std::move(responder);
}

QList<QByteArray> FakePortUnit::writes() const
{
    QMutexLocker locker(&m_mutex);
    return m_writes;
}

QList<qint64> FakePortUnit::writeTimes() const
{
    QMutexLocker locker(&m_mutex);
    return m_writeTimes;
}

int FakePortUnit::writeCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_writes.size();
}

int FakePortUnit::countWrites(const QByteArray &bytes) const
{
    QMutexLocker locker(&m_mutex);
    return m_writes.count(bytes);
}

void FakePortUnit::clearWrites()
{
    QMutexLocker locker(&m_mutex);
    m_writes.clear();
    m_writeTimes.clear();
}

int FakePortUnit::pendingBytes() const
{
    QMutexLocker locker(&m_mutex);
    return m_rx.size();
}

int FakePortUnit::hasDataCalls() const
{
    QMutexLocker locker(&m_mutex);
    return m_hasDataCalls;
}

int FakePortUnit::readCalls() const
{
    QMutexLocker locker(&m_mutex);
    return m_readCalls;
}

bool FakePortUnit::announcesData() const
{
    return true;
}

qint64 FakePortUnit::elapsed() const
{
    return m_clock.elapsed();
}

QByteArray FakePortUnit::read(int maxSize, int)
{
    QMutexLocker locker(&m_mutex);
    ++m_readCalls;
    if (!isOpen())
        return QByteArray();
    // Both limits apply and the smaller wins. With 10 bytes pending, chunk 4 and maxSize 3, the
    // read returns 3 bytes and leaves 7. The time-out is ignored, and an empty m_rx returns at
    // once.
    int take = m_rx.size();
    if (m_readChunk > 0)
        take = qMin(take, m_readChunk);
    if (maxSize > 0)
        take = qMin(take, maxSize);
    const QByteArray out = m_rx.left(take);
    m_rx.remove(0, take);
    return out;
}

int FakePortUnit::write(const QByteArray &data)
{
    Responder responder;
    {
        QMutexLocker locker(&m_mutex);
        // A failed write returns -1 and records nothing, so writes() and writeTimes() stay the
        // same length.
        if (!isOpen() || m_writeFails)
            return -1;
        m_writes.append(data);
        m_writeTimes.append(m_clock.elapsed());
        // The responder is copied under the lock but called outside it, because push() locks the
        // same mutex again.
        responder = m_responder;
    }
    if (responder) {
        // An empty reply pushes nothing. A reply is queued and announced before written() is
        // emitted for the frame that caused it.
        const QByteArray reply = responder(data);
        if (!reply.isEmpty())
            push(reply);
    }
    emit written(data);
    return data.size();
}

bool FakePortUnit::hasData()
{
    QMutexLocker locker(&m_mutex);
    ++m_hasDataCalls;
    return isOpen() && !m_rx.isEmpty();
}

int FakePortUnit::portAddress() const
{
    return m_portAddress;
}

bool FakePortUnit::open()
{
    if (isOpen())
        return false;
    setOpen(true);
    return true;
}

void FakePortUnit::release()
{
    // The unit closes before deleteLater, so calls already queued to it see a closed port. After
    // deletion the factory's QPointer to it reads null.
    setOpen(false);
    deleteLater();
}
