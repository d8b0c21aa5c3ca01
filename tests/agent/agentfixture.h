#pragma once

// Shared pieces of the agent tests: settings on a storage file in a temporary folder, and a trap
// notifier that keeps every notification it is handed.

#include "agent/itrapnotifier.h"
#include "foundation/settingsglobal.h"
#include "tests/tools/storagesettings.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

struct TemporaryFolder
{
    QTemporaryDir dir;
};

// Settings on a storage file in a temporary folder of their own, loaded while they live.
class TestSettings : private TemporaryFolder, public StorageSettings
{
public:
    TestSettings()
        : StorageSettings(dir.filePath(QStringLiteral("settings.xml")))
    {
        SettingsGlobal::instance()->load(settingsName());
    }
    ~TestSettings() override { SettingsGlobal::instance()->unload(settingsName()); }

    QString folder() const { return dir.path(); }
    void set(const QString& key, const QString& branch, const QVariant& value)
    {
        SettingsGlobal::instance()->setValue(value, key, branch, settingsName());
    }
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
