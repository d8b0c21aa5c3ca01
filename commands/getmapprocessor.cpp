/*
 * Publishes the map and settings on a set. It needs the board settings controller, a map store and
 * a positive integer. It then saves all maps and copies the map and the settings into the output
 * folder.
 */
#include "commands/getmapprocessor.h"

#include "foundation/iarmsettings.h"
#include "foundation/imapstore.h"

GetMapProcessor::GetMapProcessor(ISettings* settings, IMapStore* maps, QObject* parent)
    : CommandInterface(parent), m_settings(settings), m_maps(maps)
{
}

GetMapProcessor::~GetMapProcessor() = default;

CommandResult GetMapProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = 0;
    return COMMAND_OK;
}

CommandResult GetMapProcessor::setx(const QVariant& value)
{
    // Settings of any other kind are refused.
    IArmSettings* board = dynamic_cast<IArmSettings*>(m_settings);
    bool ok = false;
    const int number = value.isNull() ? 0 : value.toInt(&ok);
    // For example, 0, -1, text or a null value are answered 2 without touching any file.
    if (!board || !m_maps || !ok || number <= 0) {
        finish(COMMAND_ERROR);
        return COMMAND_ERROR;
    }
    // Returns once the map manager's thread has written the map.
    m_maps->saveAllMaps();
    board->copyMapToOutput();
    board->copySettingsToOutput();
    finish(COMMAND_OK);
    return COMMAND_OK;
}

bool GetMapProcessor::isBlocking() const
{
    return true;
}

ProcessorCommand GetMapProcessor::type() const
{
    return GET_MAP_COMMAND;
}
