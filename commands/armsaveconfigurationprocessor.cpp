#include "commands/armsaveconfigurationprocessor.h"

#include "foundation/iarmsettings.h"

ArmSaveConfigurationProcessor::ArmSaveConfigurationProcessor(ISettings* settings, const MapManagerLink& mapManager,
                                                             QObject* parent)
    : CommandInterface(parent), m_settings(settings), m_mapManager(mapManager)
{
}

ArmSaveConfigurationProcessor::~ArmSaveConfigurationProcessor() = default;

CommandResult ArmSaveConfigurationProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = 0;
    return COMMAND_OK;
}

CommandResult ArmSaveConfigurationProcessor::setx(const QVariant& value)
{
    const CommandResult result = save(value);
    finish(result);
    return result;
}

CommandResult ArmSaveConfigurationProcessor::save(const QVariant& value)
{
    IArmSettings* arm = dynamic_cast<IArmSettings*>(m_settings);
    bool ok = false;
    const int what = value.isNull() ? 0 : value.toInt(&ok);
    if (!arm || !ok || what == 0)
        return COMMAND_ERROR;
    if (what == SAVE_MAP) {
        m_mapManager.saveMaps();
    } else if (what == SAVE_MAP_TO_FLASH) {
        arm->saveMapToFlash();
    } else {
        arm->saveConfigurationToFlash();
        arm->lightDumpSettings();
    }
    return COMMAND_OK;
}

bool ArmSaveConfigurationProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand ArmSaveConfigurationProcessor::type() const
{
    return SAVE_CONFIGURATION_COMMAND;
}
