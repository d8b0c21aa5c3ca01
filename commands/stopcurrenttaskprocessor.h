#pragma once

#include "commands/taskstatusprocessor.h"

// Command 31: a set of any integer but 0 asks the running blocking command to stop and answers
// its stop (0 when none runs); a get answers 0.
class StopCurrentTaskProcessor : public TaskStatusProcessor
{
    Q_OBJECT
public:
    explicit StopCurrentTaskProcessor(QObject* parent = nullptr);
    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
};
