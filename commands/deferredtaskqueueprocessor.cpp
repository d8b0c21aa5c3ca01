/*
 * Command 53 lists the processor manager's deferred queue as text, and any set empties it.
 */
#include "commands/deferredtaskqueueprocessor.h"

#include "commands/processormanager.h"

#include <QStringList>

DeferredTaskQueueProcessor::DeferredTaskQueueProcessor(QObject* parent)
    : TaskStatusProcessor(DEFERRED_TASK_QUEUE_COMMAND, parent)
{
}

CommandResult DeferredTaskQueueProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    QStringList entries;
    // Each entry gives its first part as a number, a slash and its second part's text. For
    // example, entries (7, "on") and (9, 1) give "7/on;9/1".
    for (const ProcessorManager::DeferredEntry& entry : ProcessorManager::instance()->deferredQueue())
        entries << QString::number(entry.first) + QLatin1Char('/') + entry.second.toString();
    // An empty queue answers a null QString, not an empty one.
    result = entries.isEmpty() ? QString() : entries.join(QLatin1Char(';'));
    return COMMAND_OK;
}

CommandResult DeferredTaskQueueProcessor::setx(const QVariant& value)
{
    Q_UNUSED(value)
    ProcessorManager::instance()->clearDeferredQueue();
    return COMMAND_OK;
}
