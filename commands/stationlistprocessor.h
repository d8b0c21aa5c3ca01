#pragma once

#include "commands/processornetwork.h"

// Base of the two read-only station list commands (33, 34): a set or a stop answers 2, nothing
// blocks and nothing is measured.
class StationListProcessor : public ProcessorNetwork
{
    Q_OBJECT
public:
    ~StationListProcessor() override;

    CommandResult setx(const QVariant& value) override;
    CommandResult stop() override;
    bool isBlocking() const override;

protected:
    explicit StationListProcessor(QSharedPointer<qel_core::network::ANetwork> network, QObject* parent = nullptr);
};
