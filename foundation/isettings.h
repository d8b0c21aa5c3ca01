#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What every component of the agent needs of the settings controller.
class ISettings
{
public:
    virtual ~ISettings() = default;

    // The storage name to pass to the settings store.
    virtual QString settingsName() const = 0;
    virtual QDateTime createMapMarkerFile() = 0;
    virtual bool mapMarkerExists() = 0;
    virtual bool removeMapMarker() = 0;
    virtual bool readIp(QString &text) = 0;
    // false when the file could not be written (logged); it then keeps its former content.
    virtual bool writeIp(const QString &text) = 0;
    // Appends the configured trap destinations (empty and "0.0.0.0" entries left out).
    virtual void trapAddresses(QStringList &addresses) = 0;
    // Copies the working configuration to flash; false when a file could not be written (logged).
    virtual bool saveConfigurationToFlash() = 0;
};
