/*
 * Builds a fresh set of dynamic-table command processors over one network, so a test can register
 * them the same way the command initialisation does. All nine take the same network pointer, and
 * each is held by a std::shared_ptr through its CommandInterface base.
 */
#pragma once

// One processor of every dynamic-table command (35, 36, 38, 41 to 46) on a network, as the
// command initialisation makes them.

#include "commands/allowedvaluedynamicprocessor.h"
#include "commands/avaryprioritydynamicprocessor.h"
#include "commands/blocknamedynamicprocessor.h"
#include "commands/controlmodedynamicprocessor.h"
#include "commands/currentvaluedynamicprocessor.h"
#include "commands/parameterformatdynamicprocessor.h"
#include "commands/parameternamedynamicprocessor.h"
#include "commands/thresholdmaxdynamicprocessor.h"
#include "commands/thresholdmindynamicprocessor.h"

#include <QList>

#include <memory>

// Every make_shared result converts to shared_ptr<CommandInterface>, so every processor class
// listed must derive from CommandInterface; each call builds new objects, so two calls never share
// a processor.
inline QList<std::shared_ptr<CommandInterface>> makeDynamicProcessors(
    const QSharedPointer<qel_core::network::ANetwork>& network)
{
    return {std::make_shared<BlockNameDynamicProcessor>(network),
            std::make_shared<ParameterNameDynamicProcessor>(network),
            std::make_shared<CurrentValueDynamicProcessor>(network),
            std::make_shared<ThresholdMinDynamicProcessor>(network),
            std::make_shared<ThresholdMaxDynamicProcessor>(network),
            std::make_shared<AllowedValueDynamicProcessor>(network),
            std::make_shared<ControlModeDynamicProcessor>(network),
            std::make_shared<AvaryPriorityDynamicProcessor>(network),
            std::make_shared<ParameterFormatDynamicProcessor>(network)};
}
