#pragma once

#include "commands/commandinterface.h"

class ISettings;

// Command 54: whether the agent rebuilds the segment's stations when it starts
// ("update-network-on-startup"). A get answers 1 or 0; a set of a positive integer switches it on,
// anything else off, and saves only a change.
class UpdateNetworkOnStartupProcessor : public CommandInterface
{
    Q_OBJECT
public:
    explicit UpdateNetworkOnStartupProcessor(ISettings* settings, QObject* parent = nullptr);
    ~UpdateNetworkOnStartupProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

private:
    int flag() const;

    ISettings* const m_settings;
};
