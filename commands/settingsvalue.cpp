/*
 * Wraps one settings key and its branch. Each call takes the storage name from the ISettings it is
 * given at that moment and goes through the global settings store.
 */
#include "commands/settingsvalue.h"

#include "foundation/isettings.h"
#include "foundation/settingsglobal.h"

SettingsValue::SettingsValue(const QString& key, const QString& branch)
    : m_key(key), m_branch(branch)
{
}

QVariant SettingsValue::read(const ISettings* settings) const
{
    if (!settings)
        return QVariant();
    return SettingsGlobal::instance()->value(m_key, m_branch, settings->settingsName());
}

bool SettingsValue::readInt(const ISettings* settings, int& number) const
{
    bool ok = false;
    // An invalid variant turns into empty text, so toInt fails and sets number to 0.
    number = read(settings).toString().toInt(&ok);
    return ok;
}

bool SettingsValue::write(const ISettings* settings, const QVariant& value) const
{
    // With no settings the write counts as done and nothing is stored.
    return !settings || SettingsGlobal::instance()->storeValue(value, m_key, m_branch, settings->settingsName());
}
