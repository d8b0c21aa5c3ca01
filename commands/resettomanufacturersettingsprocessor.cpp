#include "commands/resettomanufacturersettingsprocessor.h"

#include "commands/processormanager.h"
#include "foundation/iarmsettings.h"
#include "model/setter.h"

ResetToManufacturerSettingsProcessor::ResetToManufacturerSettingsProcessor(ISettings* settings,
                                                                           const MapManagerLink& mapManager,
                                                                           QObject* parent)
    : CommandInterface(parent), m_settings(settings), m_mapManager(mapManager)
{
}

ResetToManufacturerSettingsProcessor::~ResetToManufacturerSettingsProcessor() = default;

CommandResult ResetToManufacturerSettingsProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = 0;
    return COMMAND_OK;
}

CommandResult ResetToManufacturerSettingsProcessor::setx(const QVariant& value)
{
    Q_UNUSED(value)
    if (!m_settings)
        return COMMAND_ERROR;
    ProcessorManager* processors = ProcessorManager::instance();
    processors->set(CLEAR_PACKET_QUEUE_COMMAND, 1);
    processors->clearDeferredQueue();
    processors->stopCurrentCommand();
    processors->set(CLEAR_PACKET_QUEUE_COMMAND, 1);
    m_mapManager.closeMaps();
    IArmSettings* arm = dynamic_cast<IArmSettings*>(m_settings);
    if (!arm)
        return COMMAND_ERROR;
    // The controller reloads the settings store and writes its files anew: in its own thread, so
    // the store it makes lives there and not in this request thread.
    // A reset that did not run within the setter's wait is not run later either: the agent goes on
    // with the settings it has, and the manager learns of it.
    QObject* controller = dynamic_cast<QObject*>(m_settings);
    if (controller && !Setter::invoke(controller, [arm] { arm->resetToFactorySettings(); }))
        return COMMAND_ERROR;
    if (!controller)
        arm->resetToFactorySettings();
    notify();
    return COMMAND_OK;
}

bool ResetToManufacturerSettingsProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand ResetToManufacturerSettingsProcessor::type() const
{
    return RESET_TO_MANUFACTURER_SETTINGS_COMMAND;
}
