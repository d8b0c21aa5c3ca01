#pragma once

#include "commands/commandinterface.h"
#include "commands/mapmanagerlink.h"
#include "foundation/abstractstopsubject.h"

class IArmSettings;
class ISettings;

// Command 55: reset to factory settings. A set of any value drops the NP requests and the deferred
// commands, stops the running blocking command, closes the maps, resets the board's settings
// (keeping the SNMP port) and stops the agent, which starts next time with a new default map. When
// the settings controller's thread does not take the reset up within the setter's wait, nothing of
// it happens; when the map manager does not close the maps, the settings are not reset. Either way
// the set answers 2 and the agent goes on serving its network.
class ResetToManufacturerSettingsProcessor : public CommandInterface, public AbstractStopSubject
{
    Q_OBJECT
public:
    ResetToManufacturerSettingsProcessor(ISettings* settings, const MapManagerLink& mapManager,
                                         QObject* parent = nullptr);
    ~ResetToManufacturerSettingsProcessor() override;

    // Integer 0.
    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

private:
    // In the settings controller's thread: everything of the reset; false when the maps were not
    // closed, and the settings then not reset.
    static bool resetBoard(IArmSettings& board, const MapManagerLink& mapManager);

    ISettings* const m_settings;
    MapManagerLink m_mapManager;
};
