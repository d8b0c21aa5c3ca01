#pragma once

#include "foundation/logsystem.h"
#include "foundation/message.h"

#include <QAtomicInt>
#include <QObject>
#include <QSemaphore>
#include <QSharedPointer>

// Holds the thread that logs the `occurrence`-th record beginning with "who|what" text until letGo() or
// the end of the hold: the work that follows the record in that thread waits meanwhile, while this
// thread runs on. letGo() may be called from any thread (a slot connected directly to another record).
// A thread is held two minutes at most, so that a test whose release never comes fails instead of hanging.
class LogHold
{
public:
    static constexpr int MAX_HOLD_MS = 120000;

    explicit LogHold(const QString &record, int occurrence = 1)
    {
        const QSharedPointer<Gate> gate = m_gate;
        m_connection = QObject::connect(
            LogSystem::instance(), &LogSystem::acceptedMessage, LogSystem::instance(),
            [record, occurrence, gate](const Message &m) {
                if (!(m.who() + QLatin1Char('|') + m.what()).startsWith(record)
                    || gate->seen.fetchAndAddOrdered(1) + 1 != occurrence)
                    return;
                gate->entered.release();
                gate->open.tryAcquire(1, MAX_HOLD_MS);
            },
            Qt::DirectConnection);
    }
    ~LogHold()
    {
        QObject::disconnect(m_connection);
        letGo();
    }
    bool waitEntered() { return m_gate->entered.tryAcquire(1, 60000); }
    void letGo()
    {
        if (m_gate->released.testAndSetOrdered(0, 1))
            m_gate->open.release();
    }

private:
    struct Gate
    {
        QSemaphore entered;
        QSemaphore open;
        QAtomicInt seen = 0;
        QAtomicInt released = 0;
    };
    QSharedPointer<Gate> m_gate = QSharedPointer<Gate>::create();
    QMetaObject::Connection m_connection;
};
