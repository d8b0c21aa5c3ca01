#pragma once

#include "commands/commandinterface.h"
#include "foundation/abstractstopsubject.h"

// Command 57: stops the agent once no blocking command runs. It has no MIB object: the shutdown
// controller defers it once a day, so it waits in the deferred queue while a blocking command runs.
class BlockedStopProcessor : public CommandInterface, public AbstractStopSubject
{
    Q_OBJECT
public:
    explicit BlockedStopProcessor(QObject* parent = nullptr);
    ~BlockedStopProcessor() override;

    // Answers 0 and leaves the result as it was.
    CommandResult get(const QVariant& request, QVariant& result) override;
    // Any value: stops the agent and frees the Blocker.
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;
};
