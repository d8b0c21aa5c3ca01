#pragma once

#include "commands/taskstatusprocessor.h"

// Command 53: the deferred queue as text, "id/value" per entry joined by ";" (a null string for an
// empty queue); a set of any value empties the queue.
class DeferredTaskQueueProcessor : public TaskStatusProcessor
{
    Q_OBJECT
public:
    explicit DeferredTaskQueueProcessor(QObject* parent = nullptr);
    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
};
