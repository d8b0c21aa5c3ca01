#pragma once

#include "commands/blocker.h"
#include "commands/commandresult.h"
#include "commands/processorcommand.h"

#include <QAtomicPointer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class CommandInterface;

// The one door to the command processors: a registry from command id to processor, gets and sets
// run on the caller's thread, one blocking command at a time through the Blocker, and a queue of
// deferred commands that wait until the running blocking command has finished.
//
// Lives in the main thread. No signal is sent and no processor is called while one of its locks
// is held.
class ProcessorManager : public QObject
{
    Q_OBJECT
public:
    // One waiting deferred command: its id and value.
    typedef QPair<ProcessorCommand, QVariant> DeferredEntry;
    typedef QList<DeferredEntry> DeferredQueue;

    static ProcessorManager* instance();
    // Schedules the instance's deletion; the next instance() makes a new one.
    static void release();

    // Not the singleton: a separate manager, e.g. for tests.
    explicit ProcessorManager(QObject* parent = nullptr);
    ~ProcessorManager() override;

    // Files the processor under its type, replacing an earlier entry of that id.
    void registerProcessor(QPointer<CommandInterface> processor);

    // 4 when no processor is registered for the id; otherwise the processor's get, also while a
    // blocking command runs.
    CommandResult get(ProcessorCommand command, const QVariant& request, QVariant& result);
    // 4 without a processor; 1 when the processor is blocking and the Blocker is held (the value is
    // then not stored); otherwise the processor's set.
    CommandResult set(ProcessorCommand command, const QVariant& value);

    DeferredQueue deferredQueue() const;
    void clearDeferredQueue();
    // The id of the running blocking command, 0 when none runs.
    ProcessorCommand currentCommandType() const;
    // Lets the running command write its percentage; with none running the variable is unchanged.
    void currentCommandProgress(quint8& percent) const;
    // The running command's stop answer, 0 when none runs.
    CommandResult stopCurrentCommand();
    // 0 before the first blocking command, 1 while one runs, then the result it finished with.
    CommandResult lastResult() const;

    const Blocker& blocker() const;

signals:
    void emptyDeferredQueue();

public slots:
    void deferredSet(ProcessorCommand command, const QVariant& value);
    void onBlockedCommandFinished(CommandResult result);
    void onCommandDestroyed();

private:
    QPointer<CommandInterface> lookup(ProcessorCommand command) const;
    QPointer<CommandInterface> runningCommand() const;
    // Locks the Blocker for a blocking processor and makes it the running command; the Blocker's
    // log line and signal follow once the blocker lock is released.
    bool admit(CommandInterface* processor);
    // Under the blocker lock, once the Blocker admitted the processor.
    void makeRunning(CommandInterface* processor);
    // Walks the queue by the merge rules and appends the entry when nothing absorbs it; returns the
    // debug texts to write once the queue lock is released.
    QStringList enqueue(ProcessorCommand command, const QVariant& value);
    static void debug(const QStringList& texts);

    // Serialises every lock and unlock of the Blocker and the whole of onBlockedCommandFinished.
    QMutex m_blockerLock;
    Blocker m_blocker;
    // Guards the running command, the registry and the last result.
    mutable QMutex m_registryLock;
    QPointer<CommandInterface> m_runningCommand;
    QHash<ProcessorCommand, QPointer<CommandInterface>> m_registry;
    CommandResult m_lastResult = COMMAND_OK;
    mutable QMutex m_queueLock;
    DeferredQueue m_deferredQueue;

    static QAtomicPointer<ProcessorManager> s_instance;
    static QMutex s_instanceMutex;
};
