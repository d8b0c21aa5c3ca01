#pragma once

#include "commands/processornetwork.h"

#include <functional>

class ISettings;

// Base of the processors that keep one of the agent's network settings both in the live network
// model and in the settings file (commands 5, 18, 19, 21 and 28). None blocks; a set changes the
// model in the model's thread and saves the setting at once.
class AgentSettingsProcessor : public ProcessorNetwork
{
    Q_OBJECT
public:
    ~AgentSettingsProcessor() override;

    bool isBlocking() const override;

protected:
    AgentSettingsProcessor(QSharedPointer<qel_core::network::ANetwork> network, ISettings* settings,
                           QObject* parent = nullptr);

    // The integer of a set's value; false, with the error "Input data is null." or the refusal
    // followed by the value's text under who, for a null value or one that is no integer.
    static bool integerInput(const QVariant& value, const QString& who, const QString& refusal, int& number);
    // Runs the change on the NP manager in the model's thread under the processor's mutex; held is
    // what the change answers there. False without a manager or when the change did not run.
    // A change that could not store its setting answers NOT_STORED and leaves the manager as it was.
    static constexpr int NOT_STORED = -1;
    bool changeManager(const std::function<int(np::network::NpManager&)>& change, int& held);

    // The board's settings controller.
    ISettings* const m_settings;
};
