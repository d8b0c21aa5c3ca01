#pragma once

#include "commands/taskstatusprocessor.h"

// Command 30: the running command's percentage done (an unsigned 8-bit integer), 0 when none runs
// or the command measures nothing.
class CurrentTaskProgressProcessor : public TaskStatusProcessor
{
    Q_OBJECT
public:
    explicit CurrentTaskProgressProcessor(QObject* parent = nullptr);
    CommandResult get(const QVariant& request, QVariant& result) override;
};
