/*
 * Builds one processor for each static-MIB command, wires it to the network, settings, trap
 * address updater and map manager link the caller passes, and keeps them all in one list of shared
 * pointers. Four of the processors are also stop subjects, so they are built as named locals and a
 * raw pointer to each goes into a second list. The subject pointers own nothing; they borrow from
 * the shared pointers in processors and stay valid only while something still holds those.
 */
#pragma once

// One processor of every command this tree answers for the static MIB (4, 5, 7 to 19, 21, 27 to
// 34, 50, 53 to 57), as the command initialisation makes them, and the subjects among them.

#include "commands/armsaveconfigurationprocessor.h"
#include "commands/blockedstopprocessor.h"
#include "commands/clearpacketqueueprocessor.h"
#include "commands/connectionnpaddressprocessor.h"
#include "commands/currenttaskprocessor.h"
#include "commands/currenttaskprogressprocessor.h"
#include "commands/deferredtaskqueueprocessor.h"
#include "commands/lasttaskresultprocessor.h"
#include "commands/networksegmentprocessor.h"
#include "commands/networkupdatingperiodprocessor.h"
#include "commands/ntpserversprocessor.h"
#include "commands/parametersupdatingperiodprocessor.h"
#include "commands/portprocessor.h"
#include "commands/resettomanufacturersettingsprocessor.h"
#include "commands/responsetimeoutprocessor.h"
#include "commands/stationconfiginnetworkprocessor.h"
#include "commands/stationsinnetworkprocessor.h"
#include "commands/stopcurrenttaskprocessor.h"
#include "commands/stopprocessor.h"
#include "commands/trapipaddressprocessor.h"
#include "commands/updatenetworkonstartupprocessor.h"

#include <QList>

#include <memory>

// A plain aggregate: everything is built in the constructor, and both lists are public for the
// test to read.
struct StaticProcessorSet
{
    // The network and the settings pointer go to each processor that takes them, so every
    // processor in the set shares the same settings object and network.
    StaticProcessorSet(const QSharedPointer<qel_core::network::ANetwork>& network, ISettings* settings,
                       ITrapAddressUpdater* updater, const MapManagerLink& mapManager)
    {
        processors = {std::make_shared<ClearPacketQueueProcessor>(network),
                      std::make_shared<CurrentTaskProcessor>(),
                      std::make_shared<CurrentTaskProgressProcessor>(),
                      std::make_shared<StopCurrentTaskProcessor>(),
                      std::make_shared<LastTaskResultProcessor>(),
                      std::make_shared<DeferredTaskQueueProcessor>(),
                      std::make_shared<ConnectionNPAddressProcessor>(network, settings),
                      std::make_shared<NetworkUpdatingPeriodProcessor>(network, settings),
                      std::make_shared<ParametersUpdatingPeriodProcessor>(network, settings),
                      std::make_shared<NetworkSegmentProcessor>(network, settings, mapManager),
                      std::make_shared<ResponseTimeoutProcessor>(network, settings),
                      std::make_shared<UpdateNetworkOnStartupProcessor>(settings),
                      std::make_shared<ArmSaveConfigurationProcessor>(settings, mapManager),
                      std::make_shared<NtpServersProcessor>(settings),
                      std::make_shared<StationsInNetworkProcessor>(network),
                      std::make_shared<StationConfigInNetworkProcessor>(network)};
        // Ten trap address processors, one per index from 1 to 10. The first argument is 7 +
        // index, so index 1 gets 8 and index 10 gets 17.
        for (int index = 1; index <= 10; ++index)
            processors << std::make_shared<TrapIpAddressProcessor>(7 + index, index, updater, settings);
        // Named locals, unlike the inline entries above, so the same objects can go into
        // processors and also into stopSubjects.
        const auto port = std::make_shared<PortProcessor>(settings);
        const auto reset = std::make_shared<ResetToManufacturerSettingsProcessor>(settings, mapManager);
        const auto stop = std::make_shared<StopProcessor>();
        const auto blockedStop = std::make_shared<BlockedStopProcessor>();
        processors << port << reset << stop << blockedStop;
        // get() yields non-owning pointers to the objects just appended to processors. The
        // implicit conversion to AbstractStopSubject* compiles only because each of these four
        // types derives from it.
        stopSubjects = {port.get(), reset.get(), stop.get(), blockedStop.get()};
    }

    // Owns every processor: the sixteen listed above, the ten trap processors and the four
    // subjects, 30 in all.
    QList<std::shared_ptr<CommandInterface>> processors;
    // Non-owning and in construction order: port, reset, stop, blocked stop.
    QList<AbstractStopSubject*> stopSubjects;
};
