/*
 * Polls the modification times of registered files on a timer started at construction, and emits
 * modified with the files now newer than their recorded time. The table is read under the owner's
 * mutex, or under the checker's own mutex when none is given. Only addFile changes a recorded
 * time, so a changed file is reported again on each tick until it is recorded anew.
 */
#include "foundation/settingschecker.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QTimerEvent>

namespace {

QAtomicInt s_defaultInterval(SettingsChecker::DEFAULT_INTERVAL_MS);

} // namespace

SettingsChecker::SettingsChecker(QMutex *tableMutex, QObject *parent)
    : QObject(parent)
    , m_interval(s_defaultInterval.loadAcquire())
    , m_mutex(tableMutex ? tableMutex : &m_ownMutex)
{
    m_timerId = startTimer(m_interval);
}

SettingsChecker::~SettingsChecker() = default;

void SettingsChecker::addFile(const QString &name)
{
    const QFileInfo info(name);
    // A file that does not exist yet is not recorded, so it is never reported.
    if (info.exists())
        m_files.insert(name, info.lastModified());
}

void SettingsChecker::removeFile(const QString &name)
{
    m_files.remove(name);
}

int SettingsChecker::interval() const
{
    return m_interval;
}

void SettingsChecker::setInterval(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    // Timers can only be started and killed in the object's own thread, hence the queued retry
    // there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, milliseconds] { setInterval(milliseconds); }, Qt::QueuedConnection);
        return;
    }
    // startTimer gives 0 when it fails, so there may be no timer to kill.
    if (m_timerId)
        killTimer(m_timerId);
    m_interval = milliseconds;
    m_timerId = startTimer(m_interval);
}

void SettingsChecker::setDefaultInterval(int milliseconds)
{
    if (milliseconds > 0)
        s_defaultInterval.storeRelease(milliseconds);
}

int SettingsChecker::defaultInterval()
{
    return s_defaultInterval.loadAcquire();
}

void SettingsChecker::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QObject::timerEvent(event);
        return;
    }
    const QStringList changed = changedFiles();
    // The mutex has been released by now, so the signal does not go out under the lock.
    if (!changed.isEmpty())
        emit modified(changed);
}

QStringList SettingsChecker::changedFiles() const
{
    QMutexLocker locker(m_mutex);
    QStringList changed;
    for (auto it = m_files.constBegin(); it != m_files.constEnd(); ++it) {
        const QFileInfo info(it.key());
        // E.g. recorded 10:00:00 and file now stamped 10:00:05 means it is listed; a vanished file
        // is skipped.
        if (info.exists() && info.lastModified() > it.value())
            changed.append(it.key());
    }
    return changed;
}
