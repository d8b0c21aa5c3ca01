#pragma once

#include "commands/commandinterface.h"
#include "commands/mapmanagerlink.h"

class ISettings;

// Command 7: saving. 714 writes the map file into the memory folder, 713 also copies it to the
// flash folder, any other integer but 0 copies the configuration files to flash and makes the
// settings dump. The set waits for the saving but does not look at how it went.
class ArmSaveConfigurationProcessor : public CommandInterface
{
    Q_OBJECT
public:
    static const int SAVE_MAP = 714;
    static const int SAVE_MAP_TO_FLASH = 713;

    ArmSaveConfigurationProcessor(ISettings* settings, const MapManagerLink& mapManager, QObject* parent = nullptr);
    ~ArmSaveConfigurationProcessor() override;

    // Integer 0.
    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

private:
    CommandResult save(const QVariant& value);

    ISettings* const m_settings;
    MapManagerLink m_mapManager;
};
