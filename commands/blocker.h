#pragma once

#include "commands/processorcommand.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class CommandInterface;

// Admits one blocking command at a time. Only ProcessorManager calls it, always under its blocker
// lock. lock and unlock only change the state and describe what they did; announce writes the log
// line and sends the signal once the caller has released its locks, so nothing outside is called
// while a lock is held.
class Blocker : public QObject
{
    Q_OBJECT
public:
    // What a lock or unlock did, for announce.
    struct Change
    {
        enum Kind { None, Locked, Refused, Unlocked };
        Kind kind = None;
        QPointer<CommandInterface> command;
        QString source;
        QString text;
    };

    explicit Blocker(QObject* parent = nullptr);
    ~Blocker() override;

    // true when the command is not blocking or the Blocker was free (it is then held by the command).
    bool lock(CommandInterface* command, Change& change);
    // The same with the command's blocking flag and id read beforehand, so that a caller holding a
    // lock does not call into the command.
    bool lock(CommandInterface* command, bool blocking, ProcessorCommand type, Change& change);
    // Frees a held Blocker; nothing happens when it is free.
    void unlock(Change& change);
    // Logs the change and emits locked or unlocked for it.
    void announce(const Change& change);

    bool isHeld() const;
    CommandInterface* holder() const;

signals:
    void locked(const CommandInterface& command);
    void unlocked(const CommandInterface& command);

private:
    QPointer<CommandInterface> m_holder;
    // The holder's id, kept for the log line of unlock (the holder may be gone by then).
    ProcessorCommand m_holderType = 0;
    bool m_held = false;
    mutable QMutex m_mutex;
};
