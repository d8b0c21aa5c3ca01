/*
 * Keeps a process-wide registry from command id to processor and routes gets and sets to it. A get
 * goes straight to the processor. A set of a blocking processor must first be admitted by the
 * Blocker, which makes that processor the running command until its commandFinished reaches
 * onBlockedCommandFinished. A deferred set that finds the Blocker held is merged into a queue by
 * enqueue; each finish takes the queue's head and posts it back to deferredSet, or emits
 * emptyDeferredQueue when nothing waits. Locks are taken in the order blocker, registry, queue.
 */
#include "commands/processormanager.h"

#include "commands/commandinterface.h"
#include "foundation/logsystem.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

// Double-checked creation: the acquire load skips the mutex once an instance is published, and the
// mutex keeps two first callers from building two instances.
QAtomicPointer<ProcessorManager> ProcessorManager::s_instance;
QMutex ProcessorManager::s_instanceMutex;

namespace {

// Log source shared by every deferred-set record.
const char* const kDeferredSet = "ProcessorManager::deferredSet";
// Command 23 follows its own merge rules in enqueue.
const ProcessorCommand kWholeNetworkUpdateCommand = UPDATE_NETWORK_CONFIG_COMMAND;
// The destructor waits this many times 50 ms for a running blocking command to finish.
const int kDestroyAttempts = 201;
const unsigned long kDestroyWaitMs = 50;

QString number(int value)
{
    return QString::number(value);
}

} // namespace

ProcessorManager* ProcessorManager::instance()
{
    if (ProcessorManager* existing = s_instance.loadAcquire())
        return existing;
    // Read again under the mutex, because another thread may have published an instance between
    // the first load and the lock.
    QMutexLocker locker(&s_instanceMutex);
    ProcessorManager* current = s_instance.loadRelaxed();
    if (!current) {
        current = new ProcessorManager();
        s_instance.storeRelease(current);
    }
    return current;
}

void ProcessorManager::release()
{
    QMutexLocker locker(&s_instanceMutex);
    if (ProcessorManager* current = s_instance.loadRelaxed()) {
        // deleteLater deletes once the object's event loop regains control, and the pointer is
        // cleared at once: the next instance() builds a fresh manager even while the old one still
        // awaits deletion.
        current->deleteLater();
        s_instance.storeRelease(nullptr);
    }
}

ProcessorManager::ProcessorManager(QObject* parent)
    : QObject(parent)
{
    // The registered names let the queued invokeMethod in onBlockedCommandFinished carry a
    // ProcessorCommand.
    qRegisterMetaType<CommandResult>("CommandResult");
    qRegisterMetaType<ProcessorCommand>("ProcessorCommand");
}

ProcessorManager::~ProcessorManager()
{
    // Waits about ten seconds for a running blocking command, then forgets it by force.
    for (int attempt = 0;; ++attempt) {
        {
            // The check and the forced clear run under the registry lock, and the sleep runs
            // outside it, so onBlockedCommandFinished can still clear m_runningCommand meanwhile;
            // attempts 0 to 200 sleep, so the clear is forced after about 201 × 50 ms, roughly 10
            // s.
            QMutexLocker locker(&m_registryLock);
            if (attempt >= kDestroyAttempts)
                m_runningCommand = nullptr;
            if (!m_runningCommand)
                break;
        }
        QThread::msleep(kDestroyWaitMs);
    }
    // The blocker lock first, as everywhere else.
    QMutexLocker blockerLocker(&m_blockerLock);
    QMutexLocker registryLocker(&m_registryLock);
    // Clearing drops only the QPointers; the processors themselves are not deleted here.
    m_registry.clear();
}

void ProcessorManager::registerProcessor(QPointer<CommandInterface> processor)
{
    if (!processor)
        return;
    // The processor's type is asked outside the lock, keeping to the rule that no processor is
    // called under a lock.
    connect(processor.data(), &QObject::destroyed, this, &ProcessorManager::onCommandDestroyed);
    const ProcessorCommand type = processor->type();
    QMutexLocker locker(&m_registryLock);
    // insert overwrites an earlier processor of the same id.
    m_registry.insert(type, processor);
}

QPointer<CommandInterface> ProcessorManager::lookup(ProcessorCommand command) const
{
    QMutexLocker locker(&m_registryLock);
    // An unknown id yields a null QPointer, which get and set turn into COMMAND_NOT_FOUND.
    return m_registry.value(command);
}

QPointer<CommandInterface> ProcessorManager::runningCommand() const
{
    QMutexLocker locker(&m_registryLock);
    return m_runningCommand;
}

CommandResult ProcessorManager::get(ProcessorCommand command, const QVariant& request, QVariant& result)
{
    const QPointer<CommandInterface> processor = lookup(command);
    if (!processor)
        return COMMAND_NOT_FOUND;
    // No Blocker check: a get runs even while a blocking command is running.
    return processor->get(request, result);
}

bool ProcessorManager::admit(CommandInterface* processor)
{
    const bool blocking = processor->isBlocking();
    const ProcessorCommand type = processor->type();
    // change collects what lock decided to report; announce runs only after the blocker lock is
    // released, so no signal is sent under a lock.
    Blocker::Change change;
    bool admitted = false;
    {
        QMutexLocker locker(&m_blockerLock);
        admitted = m_blocker.lock(processor, blocking, type, change);
        if (admitted)
            makeRunning(processor);
    }
    m_blocker.announce(change);
    return admitted;
}

void ProcessorManager::makeRunning(CommandInterface* processor)
{
    QMutexLocker locker(&m_registryLock);
    // UniqueConnection keeps a processor admitted again from being connected twice;
    // onBlockedCommandFinished disconnects it.
    connect(processor, &CommandInterface::commandFinished, this, &ProcessorManager::onBlockedCommandFinished,
            Qt::UniqueConnection);
    m_runningCommand = processor;
    // While the command runs, lastResult answers COMMAND_BUSY.
    m_lastResult = COMMAND_BUSY;
}

CommandResult ProcessorManager::set(ProcessorCommand command, const QVariant& value)
{
    const QPointer<CommandInterface> processor = lookup(command);
    if (!processor)
        return COMMAND_NOT_FOUND;
    // Only blocking processors pass through admit; a non-blocking set runs at once even while a
    // blocking command is running.
    if (processor->isBlocking() && !admit(processor.data()))
        return COMMAND_BUSY;
    return processor->set(value);
}

void ProcessorManager::deferredSet(ProcessorCommand command, const QVariant& value)
{
    LogSystem* log = LogSystem::instance();
    log->debug(kDeferredSet, QStringLiteral("Executed a deferred set command: ") + number(command)
                                 + QStringLiteral(", data=") + value.toString());
    const QPointer<CommandInterface> processor = lookup(command);
    if (!processor)
        return;
    const QString failure = QStringLiteral("An error occurred when deferred executing command=") + number(command);
    // A non-blocking deferred command runs at once, and its failure is only logged.
    if (!processor->isBlocking()) {
        if (processor->set(value) != COMMAND_OK)
            log->error(kDeferredSet, failure);
        return;
    }
    // An admitted command runs now; a refused one is queued instead of being answered busy.
    if (admit(processor.data())) {
        if (processor->set(value) != COMMAND_OK)
            log->error(kDeferredSet, failure);
        return;
    }
    // The debug texts are written after enqueue has released the queue lock.
    debug(enqueue(command, value));
}

QStringList ProcessorManager::enqueue(ProcessorCommand command, const QVariant& value)
{
    QStringList texts;
    QMutexLocker locker(&m_queueLock);
    texts << QStringLiteral("Started queue processing. Its size=") + number(m_deferredQueue.size());
    const QString found = QStringLiteral("Found command=") + number(command);
    bool absorbed = false;
    bool replaced = false;
    bool endedEarly = false;
    // i advances only past kept entries: after removeAt the next entry slides into slot i, which
    // is then examined.
    for (int i = 0; i < m_deferredQueue.size() && !endedEarly;) {
        DeferredEntry& entry = m_deferredQueue[i];
        if (entry.first != command) {
            ++i;
            continue;
        }
        // Other commands: an entry with the same id and an equal value drops the new one, while
        // different values both stay; e.g. with (5,1) queued, adding (5,1) ends early, and adding
        // (5,2) appends.
        if (command != kWholeNetworkUpdateCommand) {
            if (entry.second == value) {
                texts << QStringLiteral("Queue already contains command=") + number(command) + QStringLiteral(" arg=[")
                             + value.toString() + QStringLiteral("]. It is NOT added into the queue.");
                endedEarly = true;
            } else {
                ++i;
            }
            continue;
        }
        // Command 23: a null value rebuilds the whole network, any other value one station.
        const bool newWhole = value.isNull();
        const bool entryWhole = entry.second.isNull();
        // E.g. queue [(23,"a"),(23,"b")] plus a null value: the first entry turns whole, the
        // second is removed, and nothing is appended, leaving [(23,null)]; with (23,null) queued,
        // adding "a" ends early.
        if (newWhole && entryWhole) {
            texts << found + QStringLiteral(" which updates whole network and added command does the same, so it is NOT "
                                            "added into the queue.");
            endedEarly = true;
        } else if (newWhole && !replaced) {
            texts << found + QStringLiteral(" which updates only one station, but added command updates whole network, "
                                            "so it is replaced one. Continue searching...");
            entry.second = QVariant();
            replaced = true;
            absorbed = true;
            ++i;
        } else if (newWhole) {
            texts << found + QStringLiteral(" which updates only one station, but added command updates whole network, "
                                            "so it is removed from queue. Continue searching...");
            m_deferredQueue.removeAt(i);
            absorbed = true;
        } else if (entryWhole) {
            texts << found + QStringLiteral(" which updates whole network. It is NOT added into the queue.");
            endedEarly = true;
        } else if (entry.second == value) {
            texts << found + QStringLiteral(" with same address: ") + value.toString()
                         + QStringLiteral(". It is NOT added into the queue.");
            endedEarly = true;
        } else {
            texts << found + QStringLiteral(" with different addresses. Continue searching...");
            absorbed = false;
            ++i;
        }
    }
    // Appended only when no duplicate ended the walk and no queued entry was turned into a
    // whole-network update.
    if (!endedEarly && !absorbed) {
        texts << QStringLiteral("Command=") + number(command) + QStringLiteral(" arg=[") + value.toString()
                     + QStringLiteral("] added into the queue.");
        m_deferredQueue.append(DeferredEntry(command, value));
    }
    texts << QStringLiteral("Queue size=") + number(m_deferredQueue.size());
    return texts;
}

void ProcessorManager::debug(const QStringList& texts)
{
    for (const QString& text : texts)
        LogSystem::instance()->debug(kDeferredSet, text);
}

void ProcessorManager::onBlockedCommandFinished(CommandResult result)
{
    Blocker::Change change;
    DeferredEntry next(0, QVariant());
    {
        // The whole finish runs under the blocker lock, so no admit can take the freed Blocker
        // before the running command is cleared and the next entry taken.
        QMutexLocker blockerLocker(&m_blockerLock);
        m_blocker.unlock(change);
        {
            QMutexLocker registryLocker(&m_registryLock);
            // Disconnecting pairs with the UniqueConnection made in makeRunning.
            if (m_runningCommand)
                disconnect(m_runningCommand.data(), &CommandInterface::commandFinished, this,
                           &ProcessorManager::onBlockedCommandFinished);
            m_runningCommand = nullptr;
            m_lastResult = result;
        }
        QMutexLocker queueLocker(&m_queueLock);
        // id 0 in next marks "no entry", the same 0 that currentCommandType answers when nothing
        // runs.
        if (!m_deferredQueue.isEmpty())
            next = m_deferredQueue.takeFirst();
    }
    m_blocker.announce(change);
    // The queued call runs deferredSet later, and deferredSet admits the command afresh; if
    // another set took the Blocker in between, the entry goes back to the queue's tail.
    if (next.first != 0) {
        // Runs on a later turn of this object's event loop.
        QMetaObject::invokeMethod(this, "deferredSet", Qt::QueuedConnection, Q_ARG(ProcessorCommand, next.first),
                                  Q_ARG(QVariant, next.second));
    } else {
        // Emitted only when nothing was waiting.
        emit emptyDeferredQueue();
    }
}

void ProcessorManager::onCommandDestroyed()
{
    QMutexLocker locker(&m_registryLock);
    // Every entry whose QPointer is null is removed, not only the sender's.
    for (auto it = m_registry.begin(); it != m_registry.end();) {
        if (it.value().isNull())
            it = m_registry.erase(it);
        else
            ++it;
    }
}

ProcessorManager::DeferredQueue ProcessorManager::deferredQueue() const
{
    QMutexLocker locker(&m_queueLock);
    // A copy, so the caller reads it without holding the lock.
    return m_deferredQueue;
}

void ProcessorManager::clearDeferredQueue()
{
    QMutexLocker locker(&m_queueLock);
    // Only waiting entries go; the running command is untouched.
    m_deferredQueue.clear();
}

ProcessorCommand ProcessorManager::currentCommandType() const
{
    // The processor is asked outside the lock: its operations may finish the command synchronously.
    const QPointer<CommandInterface> running = runningCommand();
    return running ? running->type() : 0;
}

void ProcessorManager::currentCommandProgress(quint8& percent) const
{
    const QPointer<CommandInterface> running = runningCommand();
    // With no running command, percent keeps whatever the caller put in it.
    if (running)
        running->progress(percent);
}

CommandResult ProcessorManager::stopCurrentCommand()
{
    const QPointer<CommandInterface> running = runningCommand();
    if (!running)
        return COMMAND_OK;
    const ProcessorCommand command = running->type();
    // stop is asked outside every lock; the command stays running until its commandFinished
    // arrives.
    const CommandResult result = running->stop();
    LogSystem::instance()->debug(QStringLiteral("ProcessorManager::stopCurrentCommand"),
                                 QStringLiteral("Asked the running command to stop: ") + number(command)
                                     + QStringLiteral(", answer=") + number(result));
    return result;
}

CommandResult ProcessorManager::lastResult() const
{
    QMutexLocker locker(&m_registryLock);
    // m_lastResult starts as COMMAND_OK and is replaced on each admit and each finish.
    return m_lastResult;
}

const Blocker& ProcessorManager::blocker() const
{
    return m_blocker;
}
