#pragma once

#include "commands/commandinterface.h"
#include "commands/mapmanagerlink.h"
#include "foundation/abstractstopsubject.h"

class ISettings;

// Command 55: reset to factory settings. A set of any value drops the NP requests and the deferred
// commands, stops the running blocking command, closes the maps, resets the board's settings
// (keeping the SNMP port) and stops the agent, which starts next time with a new default map. When
// the settings controller does not run the reset within the setter's wait, the set answers 2 and
// the agent does not stop.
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
    ISettings* const m_settings;
    MapManagerLink m_mapManager;
};
