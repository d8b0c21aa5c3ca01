/*
 * Looks up a secret by key in the storage whose name is registered here. It falls back to the
 * caller's built-in value when that storage is unnamed, absent or not loaded, or holds an empty
 * value. The name is read and written under one mutex.
 */
#include "foundation/secrets.h"

#include "foundation/settingsglobal.h"

#include <QMutex>
#include <QMutexLocker>

const QString Secrets::FILE_NAME = QStringLiteral("secrets.xml");
const QString Secrets::BRANCH = QStringLiteral("secrets");
const QString Secrets::SNMP_READ_COMMUNITY = QStringLiteral("snmp-read-community");
const QString Secrets::SNMP_WRITE_COMMUNITY = QStringLiteral("snmp-write-community");
const QString Secrets::NP_DAT_PASSWORD = QStringLiteral("np-dat-password");
const QString Secrets::CONFIGS_DAT_PASSWORD = QStringLiteral("configs-dat-password");

namespace {

// Function-local statics are built on first use, so the mutex and name exist before any caller
// reaches them.
QMutex &nameMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &currentName()
{
    static QString name;
    return name;
}

} // namespace

QString Secrets::value(const QString &key, const QString &builtIn)
{
    const QString storage = storageName();
    // An empty name would address settings.xml in the store, so here it means no secrets storage
    // is set up yet.
    if (storage.isEmpty())
        return builtIn;
    SettingsGlobal *store = SettingsGlobal::instance();
    // An unloaded storage is not loaded here: that is the controller's work, and reading must not
    // create files.
    if (!store || !store->isLoaded(storage))
        return builtIn;
    const QString stored = store->value(key, BRANCH, storage).toString();
    // An invalid or empty stored value gives an empty string, so an empty value can never override
    // the built-in one.
    return stored.isEmpty() ? builtIn : stored;
}

QString Secrets::storageName()
{
    QMutexLocker locker(&nameMutex());
    return currentName();
}

void Secrets::setStorageName(const QString &name)
{
    QMutexLocker locker(&nameMutex());
    currentName() = name;
}
