/*
 * Declares the upper threshold command. Its only change from the shared threshold base is the type
 * it reports and the Upper bound it passes on.
 */
#pragma once

#include "commands/thresholddynamicprocessor.h"

// Command 42: the upper control threshold of a parameter.
class ThresholdMaxDynamicProcessor : public ThresholdDynamicProcessor
{
    Q_OBJECT
public:
    explicit ThresholdMaxDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                          QObject* parent = nullptr);
    ~ThresholdMaxDynamicProcessor() override;

    ProcessorCommand type() const override;
};
