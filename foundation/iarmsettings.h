#pragma once

#include "foundation/isettings.h"

// The board's own operations: folders, board files, copies to flash, dump and factory reset.
class IArmSettings : public ISettings
{
public:
    virtual bool isColdStart() const = 0;
    virtual QString outputFolder() const = 0;
    virtual QString flashFolder() const = 0;
    virtual QString memoryFolder() const = 0;
    virtual void lightDumpSettings() = 0;
    virtual QDateTime createFirstWarmFile() = 0;
    virtual void resetToFactorySettings() = 0;
    // Saves the map and copies it to flash; false when a file could not be written (logged).
    virtual bool saveMapToFlash() = 0;
    virtual bool readNtpServers(QString &text) = 0;
    // false when the file could not be written (logged); it then keeps its former content.
    virtual bool writeNtpServers(const QString &text) = 0;
    virtual void copyMapToOutput() = 0;
    virtual void copySettingsToOutput() = 0;
    virtual bool readNetmask(QString &text) = 0;
    // The board files: false when the file could not be written (logged), as writeIp.
    virtual bool writeNetmask(const QString &text) = 0;
    virtual bool readGateway(QString &text) = 0;
    virtual bool writeGateway(const QString &text) = 0;
};
