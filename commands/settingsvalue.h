#pragma once

#include <QString>
#include <QVariant>

class ISettings;

// The branches of the agent's settings file that the processors use.
static const QString DEVICE_CONFIGURATION_BRANCH = QStringLiteral("configuration/device-configuration");
static const QString CONTROL_MANAGEMENT_BRANCH = QStringLiteral("configuration/control-management");
static const QString NETWORK_CONFIGURATION_BRANCH = QStringLiteral("configuration/network-configuration");
static const QString DEVICE_STATE_BRANCH = QStringLiteral("device-state");

// One key of the agent's settings file. Every access names the storage that the settings
// controller gives at that moment; a write is saved at once.
class SettingsValue
{
public:
    SettingsValue(const QString& key, const QString& branch);

    // Invalid without settings or when the key is missing.
    QVariant read(const ISettings* settings) const;
    // The stored text read as an integer; false (number 0) when it is none or there are no settings.
    bool readInt(const ISettings* settings, int& number) const;
    // Nothing without settings.
    void write(const ISettings* settings, const QVariant& value) const;

private:
    QString m_key;
    QString m_branch;
};
