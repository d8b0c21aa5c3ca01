/*
 * Names the settings place of the chosen trap sources and reads a stored source id from it.
 */
#include "foundation/itrapsources.h"

#include "foundation/isettings.h"
#include "foundation/settingsglobal.h"

const QString ITrapSources::SETTINGS_BRANCH = QStringLiteral("configuration/control-management/monitoring-settings");
const QString ITrapSources::PARAMETER_SOURCE_KEY = QStringLiteral("param-trap-current-source");
const QString ITrapSources::STATION_SOURCE_KEY = QStringLiteral("station-trap-current-source");

int ITrapSources::storedSource(const QString& key, const ISettings* settings)
{
    if (!settings)
        return 0;
    // toInt gives 0 for a missing or non-numeric value, so these read the same as a stored 0.
    return SettingsGlobal::instance()->value(key, SETTINGS_BRANCH, settings->settingsName()).toInt();
}
