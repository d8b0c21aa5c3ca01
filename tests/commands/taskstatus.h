#pragma once

#include "commands/commandinterface.h"
#include "commands/processormanager.h"

#include <QString>

// Where the agent publishes them: the running command (29), its progress (30) and its stop (31).
const QString kCurrentTask = QStringLiteral(".2.3.0");
const QString kProgress = QStringLiteral(".2.4.0");
const QString kStopTask = QStringLiteral(".2.5.0");

// Stands for the task status commands in processor tests: the running command (29), its progress
// (30) and its stop (31), read from the process-wide ProcessorManager as those commands do.
class TaskStatus : public CommandInterface
{
public:
    explicit TaskStatus(ProcessorCommand type) : m_type(type) {}
    CommandResult get(const QVariant&, QVariant& result) override
    {
        ProcessorManager* manager = ProcessorManager::instance();
        quint8 percent = 0;
        if (m_type == CURRENT_TASK_PROGRESS_COMMAND)
            manager->currentCommandProgress(percent);
        result = m_type == CURRENT_TASK_COMMAND ? manager->currentCommandType() : int(percent);
        return COMMAND_OK;
    }
    CommandResult setx(const QVariant&) override
    {
        return m_type == STOP_CURRENT_TASK_COMMAND ? ProcessorManager::instance()->stopCurrentCommand() : COMMAND_ERROR;
    }
    bool isBlocking() const override { return false; }
    ProcessorCommand type() const override { return m_type; }

private:
    ProcessorCommand m_type;
};
