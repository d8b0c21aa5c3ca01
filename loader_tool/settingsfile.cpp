/*
 * Resolves which INI file is used and reads or writes single string values in it, each call
 * through its own QSettings.
 */
#include "loader_tool/settingsfile.h"

#include <QCoreApplication>
#include <QSettings>

namespace {

QString s_override;

} // namespace

QString settingsFilePath()
{
    // Computed only once, so the first call must come after the application object exists.
    static const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/settings.ini");
    return s_override.isEmpty() ? path : s_override;
}

void overrideSettingsFilePath(const QString &path)
{
    s_override = path;
}

QString readSetting(const QString &filePath, const QString &key)
{
    return QSettings(filePath, QSettings::IniFormat).value(key).toString();
}

void writeSetting(const QString &filePath, const QString &key, const QString &value)
{
    QSettings settings(filePath, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}
