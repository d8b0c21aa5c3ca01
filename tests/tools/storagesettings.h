#pragma once

// Settings that only name the storage of the settings store under which a test or benchmark keeps
// its values; every board operation does nothing.

#include "foundation/isettings.h"

class StorageSettings : public ISettings
{
public:
    explicit StorageSettings(const QString& storage)
        : m_storage(storage)
    {
    }
    QString settingsName() const override { return m_storage; }
    QDateTime createMapMarkerFile() override { return QDateTime(); }
    bool mapMarkerExists() override { return false; }
    bool removeMapMarker() override { return false; }
    bool readIp(QString&) override { return false; }
    bool writeIp(const QString&) override { return true; }
    void trapAddresses(QStringList&) override {}
    bool saveConfigurationToFlash() override { return true; }

private:
    QString m_storage;
};
