#pragma once

#include "commands/processornetwork.h"

// Command 27: a set of any integer but 0 drops the NP requests that wait at the port for every
// station; the set does not wait for the link layer to do it.
class ClearPacketQueueProcessor : public ProcessorNetwork
{
    Q_OBJECT
public:
    explicit ClearPacketQueueProcessor(QSharedPointer<qel_core::network::ANetwork> network, QObject* parent = nullptr);
    ~ClearPacketQueueProcessor() override;

    // Integer 0.
    CommandResult get(const QVariant& request, QVariant& result) override;
    // 2 for a null value, one that is no integer and 0, or when the network had no manager.
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;
};
