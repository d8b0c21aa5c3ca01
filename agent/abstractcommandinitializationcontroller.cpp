#include "agent/abstractcommandinitializationcontroller.h"

#include "commands/commandinterface.h"

AbstractCommandInitializationController::AbstractCommandInitializationController() = default;

AbstractCommandInitializationController::~AbstractCommandInitializationController() = default;

void AbstractCommandInitializationController::setTrapAddressUpdater(ITrapAddressUpdater *updater)
{
    m_trapAddressUpdater = updater;
}

void AbstractCommandInitializationController::setMapManager(KavrixMapManager *manager)
{
    m_mapManager = manager;
}

QPointer<CommandInterface> AbstractCommandInitializationController::processor(ProcessorCommand command) const
{
    return m_processors.value(command);
}

QHash<ProcessorCommand, QPointer<CommandInterface>>
AbstractCommandInitializationController::processors() const
{
    return m_processors;
}
