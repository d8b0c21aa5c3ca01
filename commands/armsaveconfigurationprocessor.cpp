/*
 * Handles the saving command. get always answers 0. setx chooses a save by the integer it is
 * given, runs it, and reports the outcome through finish before returning it.
 */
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
    // finish gets the same result the caller receives.
    finish(result);
    return result;
}

CommandResult ArmSaveConfigurationProcessor::save(const QVariant& value)
{
    // Settings that are not IArmSettings make every save fail with COMMAND_ERROR.
    IArmSettings* arm = dynamic_cast<IArmSettings*>(m_settings);
    bool ok = false;
    // A null value gives what 0 and ok false, and a non-integer gives ok false, so both return
    // COMMAND_ERROR.
    const int what = value.isNull() ? 0 : value.toInt(&ok);
    if (!arm || !ok || what == 0)
        return COMMAND_ERROR;
    bool saved = false;
    // For example, 714 saves through the map manager, 713 goes through saveMapToFlash, and 5
    // copies the configuration and then dumps.
    if (what == SAVE_MAP) {
        saved = m_mapManager.saveMaps();
    } else if (what == SAVE_MAP_TO_FLASH) {
        saved = arm->saveMapToFlash();
    } else {
        saved = arm->saveConfigurationToFlash();
        // The dump archives what flash holds, whether or not the copies reached it.
        arm->lightDumpSettings();
    }
    return saved ? COMMAND_OK : COMMAND_ERROR;
}

bool ArmSaveConfigurationProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand ArmSaveConfigurationProcessor::type() const
{
    return SAVE_CONFIGURATION_COMMAND;
}
