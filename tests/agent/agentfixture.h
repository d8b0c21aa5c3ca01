#pragma once

// Shared pieces of the agent tests: settings on a storage file in a temporary folder, and a trap
// notifier that keeps every notification it is handed.

#include "agent/itrapnotifier.h"
#include "foundation/isettings.h"
#include "foundation/settingsglobal.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

class TestSettings : public ISettings
{
public:
    TestSettings()
        : m_storage(m_dir.filePath(QStringLiteral("settings.xml")))
    {
        SettingsGlobal::instance()->load(m_storage);
    }
    ~TestSettings() override { SettingsGlobal::instance()->unload(m_storage); }

    QString folder() const { return m_dir.path(); }
    void set(const QString& key, const QString& branch, const QVariant& value)
    {
        SettingsGlobal::instance()->setValue(value, key, branch, m_storage);
    }

    QString settingsName() const override { return m_storage; }
    QDateTime createMapMarkerFile() override { return QDateTime(); }
    bool mapMarkerExists() override { return false; }
    bool removeMapMarker() override { return false; }
    bool readIp(QString&) override { return false; }
    void writeIp(const QString&) override {}
    void trapAddresses(QStringList&) override {}
    void saveConfigurationToFlash() override {}

private:
    QTemporaryDir m_dir;
    QString m_storage;
};

class CapturingNotifier : public ITrapNotifier
{
public:
    void sendTraps(const QList<TrapNotification>& notifications) override
    {
        QMutexLocker lock(&m_mutex);
        m_sent.append(notifications);
    }
    QList<QList<TrapNotification>> sent() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sent;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_sent.clear();
    }

private:
    mutable QMutex m_mutex;
    QList<QList<TrapNotification>> m_sent;
};
