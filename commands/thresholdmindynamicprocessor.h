/*
 * Declares the lower threshold command. Its only change from the shared threshold base is the type
 * it reports and the Lower bound it passes on.
 */
#pragma once

#include "commands/thresholddynamicprocessor.h"

// Command 41: the lower control threshold of a parameter.
class ThresholdMinDynamicProcessor : public ThresholdDynamicProcessor
{
    Q_OBJECT
public:
    explicit ThresholdMinDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                          QObject* parent = nullptr);
    ~ThresholdMinDynamicProcessor() override;

    ProcessorCommand type() const override;
};
