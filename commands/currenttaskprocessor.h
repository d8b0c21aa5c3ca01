#pragma once

#include "commands/taskstatusprocessor.h"

// Command 29: the id of the running blocking command, 0 when none runs.
class CurrentTaskProcessor : public TaskStatusProcessor
{
    Q_OBJECT
public:
    explicit CurrentTaskProcessor(QObject* parent = nullptr);
    CommandResult get(const QVariant& request, QVariant& result) override;
};
