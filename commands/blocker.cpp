/*
 * Allows one blocking command at a time. lock and unlock change the state under a mutex and
 * describe what happened in a Change. announce logs that Change and emits locked or unlocked;
 * callers can call it after the state change, outside the lock.
 */
#include "commands/blocker.h"

#include "commands/commandinterface.h"
#include "foundation/logsystem.h"

#include <QMutexLocker>

Blocker::Blocker(QObject* parent)
    : QObject(parent)
{
}

Blocker::~Blocker() = default;

bool Blocker::lock(CommandInterface* command, Change& change)
{
    // A null command is admitted without touching change.
    if (!command)
        return true;
    return lock(command, command->isBlocking(), command->type(), change);
}

bool Blocker::lock(CommandInterface* command, bool blocking, ProcessorCommand type, Change& change)
{
    // A non-blocking command leaves change as None, so announce does nothing for it.
    change = Change();
    if (!command || !blocking)
        return true;
    bool admitted = false;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_held) {
            m_held = true;
            m_holder = command;
            m_holderType = type;
            admitted = true;
        }
    }
    // The Change is filled after the mutex is released; only the held state needs the lock.
    change.command = command;
    change.source = QStringLiteral("Blocker::lock");
    if (!admitted) {
        // The id of the command that asked, not of the holder.
        change.kind = Change::Refused;
        change.text = QStringLiteral("Locker already locked by command, type=") + QString::number(type);
        return false;
    }
    change.kind = Change::Locked;
    change.text = QStringLiteral("Locked by command, type=") + QString::number(type);
    return true;
}

void Blocker::unlock(Change& change)
{
    change = Change();
    // Holding the holder as a QPointer means a command destroyed while it held the lock shows up
    // as null.
    QPointer<CommandInterface> holder;
    ProcessorCommand type = 0;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_held)
            return;
        holder = m_holder;
        // A destroyed holder is reported with type 0.
        type = holder ? m_holderType : 0;
        m_held = false;
        m_holder = nullptr;
        m_holderType = 0;
    }
    change.kind = Change::Unlocked;
    change.command = holder;
    change.source = QStringLiteral("Blocker::unlock");
    change.text = QStringLiteral("Unlocked command, type=") + QString::number(type);
}

void Blocker::announce(const Change& change)
{
    if (change.kind == Change::None)
        return;
    // The log line is written even when the command is gone; only the signal is skipped.
    LogSystem::instance()->debug(change.source, change.text);
    // A holder destroyed meanwhile has nothing left to announce.
    if (!change.command)
        return;
    if (change.kind == Change::Locked)
        emit locked(*change.command);
    else if (change.kind == Change::Unlocked)
        emit unlocked(*change.command);
}

bool Blocker::isHeld() const
{
    QMutexLocker locker(&m_mutex);
    return m_held;
}

CommandInterface* Blocker::holder() const
{
    QMutexLocker locker(&m_mutex);
    // This is null when nothing is held or the holder has been destroyed.
    return m_holder.data();
}
