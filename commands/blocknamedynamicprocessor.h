#pragma once

#include "commands/dynamicprocessor.h"

// Command 35: the name of block (dev_id, ver) of the station at addr, as text. A blocked station
// still answers its block names. Writes are refused.
class BlockNameDynamicProcessor : public DynamicProcessor
{
    Q_OBJECT
public:
    explicit BlockNameDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                       QObject* parent = nullptr);
    ~BlockNameDynamicProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    ProcessorCommand type() const override;
};
