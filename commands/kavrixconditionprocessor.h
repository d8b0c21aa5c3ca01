#pragma once

#include "commands/boardprocessor.h"

// Command 48: the board's condition, the first three lines of "top -bn1" (uptime, tasks and load).
// A set does nothing.
class KavrixConditionProcessor : public BoardProcessor
{
    Q_OBJECT
public:
    explicit KavrixConditionProcessor(const ProcessRunner& runner = ProcessRunner(), QObject* parent = nullptr);
    ~KavrixConditionProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;
};
