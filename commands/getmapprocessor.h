#pragma once

#include "commands/commandinterface.h"

class IMapStore;
class ISettings;

// Command 49: publishes the current map and settings for download: a set of a positive integer
// writes the map file and copies "map.map" and "settings.xml" into the output folder.
class GetMapProcessor : public CommandInterface
{
    Q_OBJECT
public:
    GetMapProcessor(ISettings* settings, IMapStore* maps, QObject* parent = nullptr);
    ~GetMapProcessor() override;

    // Answers the integer 0.
    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

private:
    ISettings* const m_settings;
    IMapStore* const m_maps;
};
