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
    virtual void saveMapToFlash() = 0;
    virtual bool readNtpServers(QString &text) = 0;
    virtual void writeNtpServers(const QString &text) = 0;
    virtual void copyMapToOutput() = 0;
    virtual void copySettingsToOutput() = 0;
    virtual bool readNetmask(QString &text) = 0;
    virtual void writeNetmask(const QString &text) = 0;
    virtual bool readGateway(QString &text) = 0;
    virtual void writeGateway(const QString &text) = 0;
};
