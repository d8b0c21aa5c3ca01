/*
 * A test double of the board settings interface. It keeps the address, trap destinations, start
 * kind and map marker in public fields that a test sets or reads. Settings storage goes to a
 * TestSettings in a temporary folder. Operations that would save, dump or reset on the board only
 * increment boardCalls, and every folder query answers the temporary folder.
 */
#pragma once

// Board settings for the agent tests: the storage of TestSettings, a cold or warm start the test
// chooses, the own address, trap destinations and the map marker as plain fields, and a count of
// every board operation that would touch the board's folders.

#include "agentfixture.h"
#include "foundation/iarmsettings.h"

#include <QAtomicInt>

class BoardSettings : public IArmSettings
{
public:
    QString folder() const { return m_storage.folder(); }
    void set(const QString &key, const QString &branch, const QVariant &value)
    {
        m_storage.set(key, branch, value);
    }

    QString settingsName() const override { return m_storage.settingsName(); }
    QDateTime createMapMarkerFile() override
    {
        markerExists = true;
        return QDateTime::currentDateTime();
    }
    bool mapMarkerExists() override { return markerExists; }
    bool removeMapMarker() override
    {
        markerExists = false;
        return true;
    }
    bool readIp(QString &text) override
    {
        text = ip;
        // An empty ip reads as a failure, so a test leaves ip empty to act as a board without an
        // address.
        return !ip.isEmpty();
    }
    bool writeIp(const QString &text) override
    {
        ip = text;
        return true;
    }
    // Appends rather than replaces, so entries the caller already holds are kept.
    void trapAddresses(QStringList &addresses) override { addresses << traps; }
    bool saveConfigurationToFlash() override { ++boardCalls; return true; }

    bool isColdStart() const override { return coldStart; }
    QString outputFolder() const override { return folder(); }
    QString flashFolder() const override { return folder(); }
    QString memoryFolder() const override { return folder(); }
    void lightDumpSettings() override { ++boardCalls; }
    QDateTime createFirstWarmFile() override { return QDateTime(); }
    void resetToFactorySettings() override { ++boardCalls; }
    bool saveMapToFlash() override { ++boardCalls; return true; }
    // The netmask, gateway and NTP reads report no value, while the matching writes succeed
    // without storing anything.
    bool readNtpServers(QString &) override { return false; }
    bool writeNtpServers(const QString &) override { return true; }
    void copyMapToOutput() override { }
    void copySettingsToOutput() override { }
    bool readNetmask(QString &) override { return false; }
    bool writeNetmask(const QString &) override { return true; }
    bool readGateway(QString &) override { return false; }
    bool writeGateway(const QString &) override { return true; }

    bool coldStart = false;
    bool markerExists = false;
    QString ip;
    QStringList traps;
    // Kept atomic so that calls made from other threads are counted too.
    QAtomicInt boardCalls = 0;

private:
    TestSettings m_storage;
};
