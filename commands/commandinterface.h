#pragma once

#include "commands/commandresult.h"
#include "commands/processorcommand.h"

#include <QMutex>
#include <QObject>
#include <QVariant>

// Base of every command processor. ProcessorManager always calls set (never setx); a blocking
// processor reports the end of every piece of work through finish, which emits commandFinished.
class CommandInterface : public QObject
{
    Q_OBJECT
public:
    explicit CommandInterface(QObject* parent = nullptr);
    ~CommandInterface() override;

    // Writes what the command reports into result. Never ends the work of a running command.
    virtual CommandResult get(const QVariant& request, QVariant& result) = 0;
    // Checks the value and performs the command or starts its work.
    virtual CommandResult setx(const QVariant& value) = 0;
    // Asks running work to stop; processors without stoppable work answer a fixed code.
    virtual CommandResult stop();
    // Constant per class: true for the long commands that hold the Blocker while they run.
    virtual bool isBlocking() const = 0;
    virtual ProcessorCommand type() const = 0;
    // A processor that measures its running work writes the percentage done and answers true.
    virtual bool progress(quint8& percent);

    // Keeps the value as the last value, then answers setx with it.
    CommandResult set(const QVariant& value);
    // Emits commandFinished(result) when the processor is blocking; does nothing otherwise.
    void finish(CommandResult result);

    QVariant lastValue() const;

signals:
    void commandFinished(CommandResult result);

private:
    // Sets may arrive on several request threads at once.
    mutable QMutex m_lastValueMutex;
    QVariant m_lastValue;
};
