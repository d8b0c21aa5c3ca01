#pragma once

#include "commands/taskstatusprocessor.h"

// Command 32: the result of the last blocking command (1 while one runs).
class LastTaskResultProcessor : public TaskStatusProcessor
{
    Q_OBJECT
public:
    explicit LastTaskResultProcessor(QObject* parent = nullptr);
    CommandResult get(const QVariant& request, QVariant& result) override;
};
