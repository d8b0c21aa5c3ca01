#pragma once

#include <QString>

class ISettings;

// The trap sources of one kind of trap (station or parameter) as the commands that choose one see
// them: the chosen source id is stored in the settings under the kind's key, and only an id that
// has a sender may be chosen. The agent core's trap sender strategy implements it.
class ITrapSources
{
public:
    static const QString SETTINGS_BRANCH;
    static const QString PARAMETER_SOURCE_KEY;
    static const QString STATION_SOURCE_KEY;

    // The stored source id under the key; 0 without settings, when missing or not a number.
    static int storedSource(const QString& key, const ISettings* settings);

    virtual ~ITrapSources() = default;
    // True when a sender is filed under the id.
    virtual bool hasSource(int id) const = 0;
};
