#pragma once

#include <QString>

// The tool's "settings.ini" beside the program (INI format, string values). Every read and write
// opens the file afresh; a write is synced at once. A missing or unreadable file reads as empty.

// The program's folder + "/settings.ini", computed on first use and kept.
QString settingsFilePath();
// Tests point the tool at another file; an empty path restores the program's own.
void overrideSettingsFilePath(const QString &path);
// The value as text, empty when absent.
QString readSetting(const QString &filePath, const QString &key);
void writeSetting(const QString &filePath, const QString &key, const QString &value);
