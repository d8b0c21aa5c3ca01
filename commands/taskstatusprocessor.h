#pragma once

#include "commands/commandinterface.h"

// Base of the processors that publish and steer the processor manager's task state (commands 29,
// 30, 31, 32 and 53): none blocks, and a set does nothing and answers 0 unless the command acts.
class TaskStatusProcessor : public CommandInterface
{
    Q_OBJECT
public:
    ~TaskStatusProcessor() override;

    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

protected:
    explicit TaskStatusProcessor(ProcessorCommand type, QObject* parent = nullptr);

private:
    const ProcessorCommand m_type;
};
