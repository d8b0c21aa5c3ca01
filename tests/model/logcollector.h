/*
 * Records each message the log system accepts as "who|what" text under a mutex, so tests can read
 * or clear them while other threads log.
 */
#pragma once

#include "foundation/logsystem.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStringList>

// Collects the records the process-wide log system accepts, from any thread.
class LogCollector : public QObject
{
public:
    LogCollector()
    {
        // The direct connection runs this lambda in whichever thread emits, hence the lock.
        connect(LogSystem::instance(), &LogSystem::acceptedMessage, this,
                [this](const Message& m) {
                    QMutexLocker lock(&m_mutex);
                    m_records << m.who() + QLatin1Char('|') + m.what();
                },
                Qt::DirectConnection);
    }
    QStringList records() const
    {
        QMutexLocker lock(&m_mutex);
        return m_records;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_records.clear();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_records;
};
