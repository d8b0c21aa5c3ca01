#pragma once

#include "foundation/constants.h"

#include <QString>
#include <QVariant>

class ISettings;

// The branch of the NP link settings; the other branches are in the constants.
static const QString DEVICE_STATE_BRANCH = QStringLiteral("device-state");

// One key of the agent's settings file. Every access names the storage that the settings
// controller gives at that moment; a write is saved at once or not made at all.
class SettingsValue
{
public:
    SettingsValue(const QString& key, const QString& branch);

    // Invalid without settings or when the key is missing.
    QVariant read(const ISettings* settings) const;
    // The stored text read as an integer; false (number 0) when it is none or there are no settings.
    bool readInt(const ISettings* settings, int& number) const;
    // Stores the value in the file (nothing to store without settings); false when the file cannot
    // be written, and then the setting keeps the value the file holds (the store logs why).
    bool write(const ISettings* settings, const QVariant& value) const;

private:
    QString m_key;
    QString m_branch;
};
