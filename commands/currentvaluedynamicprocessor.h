#pragma once

#include "commands/dynamicparameterprocessor.h"

// Command 38: the current value of a parameter. A get answers what the model holds and asks the
// station for a fresh reading, which a later get answers; a set hands a new value to a settable
// parameter or runs an operation. Neither waits for the station.
class CurrentValueDynamicProcessor : public DynamicParameterProcessor
{
    Q_OBJECT
public:
    explicit CurrentValueDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                          QObject* parent = nullptr);
    ~CurrentValueDynamicProcessor() override;

    ProcessorCommand type() const override;

protected:
    CommandResult read(const QString& who, const Target& target, QVariant& result) override;
    bool acceptValue(const QString& who, const QVariant& value, QVariant& accepted) override;
    CommandResult write(const QString& who, const Target& target, const QVariant& value) override;

private:
    // Queues a fresh reading of a telemetry or settable parameter unless one is queued already.
    static void refresh(const QString& who, const Target& target);
    static CommandResult applyNewValue(const QString& who, const Target& target, const QVariant& value);
};
