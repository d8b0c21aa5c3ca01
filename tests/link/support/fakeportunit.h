#pragma once

#include <functional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QThread>

#include "link/ports/serialportunit.h"

// A deterministic port unit for tests: it records every write with the time it happened and
// hands out the bytes a test pushed, announcing each push. By default it lives in the thread
// that creates it (so the transceiver on it runs in the test's own event loop); startOwnThread()
// gives it a worker thread like a real unit. Every member is safe to call from any thread.
class FakePortUnit : public SerialPortUnit
{
    Q_OBJECT
public:
    // Answers a written frame with the bytes to push back (may be empty).
    using Responder = std::function<QByteArray(const QByteArray &written)>;

    explicit FakePortUnit(
        const QString &name = QStringLiteral("FAKE\\1"), int portAddress = 1, QObject *parent = nullptr);
    ~FakePortUnit() override;

    // Moves the unit into a thread of its own, named "thread_" + name.
    void startOwnThread();

    // Bytes the next reads return; announced by readyRead().
    void push(const QByteArray &bytes);
    // Reads return at most this many bytes at a time (0: all); simulates slow arrival.
    void setReadChunk(int bytes);
    void setWriteFails(bool fails);
    void setResponder(Responder responder);

    QList<QByteArray> writes() const;
    QList<qint64> writeTimes() const; // ms on the unit's clock (see elapsed())
    int writeCount() const;
    int countWrites(const QByteArray &bytes) const;
    void clearWrites();
    int pendingBytes() const;
    int hasDataCalls() const;
    int readCalls() const;
    bool announcesData() const override;
    qint64 elapsed() const;

public slots:
    QByteArray read(int maxSize, int timeoutMs) override;
    int write(const QByteArray &data) override;
    bool hasData() override;
    int portAddress() const override;
    bool open() override;
    void release() override;

signals:
    void written(QByteArray data);

private:
    mutable QMutex m_mutex;
    QByteArray m_rx;
    QList<QByteArray> m_writes;
    QList<qint64> m_writeTimes;
    int m_portAddress;
    int m_readChunk = 0;
    bool m_writeFails = false;
    int m_hasDataCalls = 0;
    int m_readCalls = 0;
    Responder m_responder;
    QElapsedTimer m_clock;
};
