#pragma once

#include "commands/dynamicparameterprocessor.h"

#include <map>
#include <tuple>

// Command 38: the current value of a parameter. A get answers what the model holds and asks the
// station for a fresh reading, which a later get answers; a set hands a new value to a settable
// parameter or runs an operation. Neither waits for the station.
//
// A manager that polls a parameter faster than the station answers would get the same debug
// record for every get; each is logged once for a parameter until its next reading is queued.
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
    // The debug records of a get, one bit each.
    enum Note { NullValue = 1, UnknownRelease = 2, AlreadyRequested = 4 };

    // Queues a fresh reading of a telemetry or settable parameter unless one is queued already.
    void refresh(const QString& who, const Target& target);
    // Logs the record unless it is logged for the parameter since its last reading was queued.
    void note(const QString& who, const Target& target, Note kind, const QString& text);
    static CommandResult applyNewValue(const QString& who, const Target& target, const QVariant& value);

    // The records logged per parameter index (address, block id, version, parameter index); used
    // with the processor's mutex held.
    std::map<std::tuple<int, int, int, int>, int> m_noted;
};
