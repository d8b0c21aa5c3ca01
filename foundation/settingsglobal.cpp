/*
 * Forwards each read and write of the settings store to the private part d, and emits modified
 * after the writes. The singleton is made and let go through an atomic pointer guarded by a mutex.
 * The file checker's reports reach onModified through a queued connection, so reloading runs from
 * the store's own event loop. Storages that reload are announced together, while a failed reload
 * leaves the settings in memory untouched.
 */
#include "foundation/settingsglobal.h"

#include "foundation/logsystem.h"
#include "foundation/settingschecker.h"
#include "foundation/settingsglobalprivate.h"

#include <QMutexLocker>

QAtomicPointer<SettingsGlobal> SettingsGlobal::s_instance;
QMutex SettingsGlobal::s_instanceMutex;

SettingsGlobal *SettingsGlobal::instance()
{
    // Read without the lock first; a second look under the lock makes one instance only.
    if (SettingsGlobal *existing = s_instance.loadAcquire())
        return existing;
    QMutexLocker locker(&s_instanceMutex);
    // A relaxed load is enough under the mutex. The release store lets the lock-free acquire load
    // above see a fully built object.
    SettingsGlobal *current = s_instance.loadRelaxed();
    if (!current) {
        current = new SettingsGlobal();
        s_instance.storeRelease(current);
    }
    return current;
}

void SettingsGlobal::release()
{
    if (!s_instance.loadAcquire())
        return;
    QMutexLocker locker(&s_instanceMutex);
    if (SettingsGlobal *current = s_instance.loadRelaxed()) {
        // Callers holding the old pointer can keep using it until its thread returns to the event
        // loop. The pointer is cleared at once, so an instance() call right after builds a new
        // store.
        current->deleteLater();
        s_instance.storeRelease(nullptr);
    }
}

SettingsGlobal::SettingsGlobal(QObject *parent)
    : QObject(parent)
    , d(new SettingsGlobalPrivate(this))
{
    // Queued, so onModified runs from this object's event loop after the checker's scan has
    // returned and released its mutex.
    QMutexLocker locker(d->checkerMutex());
    connect(
        d->checker(), &SettingsChecker::modified, this, &SettingsGlobal::onModified, Qt::QueuedConnection);
}

SettingsGlobal::SettingsGlobal(SettingsGlobalPrivate *impl, QObject *parent)
    : QObject(parent)
    , d(impl)
{
    // Only the owner is set; nothing is connected to the checker, so this store does not react to
    // file changes by itself.
    d->setOwner(this);
}

SettingsGlobal::~SettingsGlobal()
{
    delete d;
}

void SettingsGlobal::load(const QString &storage)
{
    d->load(storage);
}

void SettingsGlobal::unload(const QString &storage)
{
    d->unload(storage);
}

bool SettingsGlobal::isLoaded(const QString &storage) const
{
    return d->isLoaded(storage);
}

QStringList SettingsGlobal::storages() const
{
    return d->storages();
}

bool SettingsGlobal::save(const QString &storage)
{
    return d->save(storage);
}

QVariant SettingsGlobal::value(const QString &key, const QString &branch, const QString &storage) const
{
    return d->value(key, branch, storage);
}

QList<QVariant> SettingsGlobal::values(
    const QString &key, const QString &branch, const QString &storage) const
{
    return d->values(key, branch, storage);
}

bool SettingsGlobal::contains(const QString &key, const QString &branch, const QString &storage) const
{
    return d->contains(key, branch, storage);
}

int SettingsGlobal::count(const QString &key, const QString &branch, const QString &storage) const
{
    return d->count(key, branch, storage);
}

bool SettingsGlobal::valueIsEmpty(const QString &key, const QString &branch, const QString &storage) const
{
    return d->valueIsEmpty(key, branch, storage);
}

QStringList SettingsGlobal::childKeys(const QString &branch, const QString &storage) const
{
    return d->childKeys(branch, storage);
}

QStringList SettingsGlobal::branches(const QString &storage) const
{
    return d->branches(storage);
}

bool SettingsGlobal::hasBranch(const QString &path, const QString &storage) const
{
    return d->hasBranch(path, storage);
}

void SettingsGlobal::createBranch(const QString &branch, const QString &storage)
{
    d->createBranch(branch, storage);
}

void SettingsGlobal::insertValue(
    const QVariant &value, const QString &key, int index, const QString &branch, const QString &storage)
{
    d->insertValue(value, key, index, branch, storage);
    // As in setValue, setValues and replaceValue, the signal follows the write unconditionally.
    // createBranch and remove emit nothing.
    emit modified(key, branch, storage);
}

void SettingsGlobal::setValue(
    const QVariant &value, const QString &key, const QString &branch, const QString &storage)
{
    d->setValue(value, key, branch, storage);
    emit modified(key, branch, storage);
}

bool SettingsGlobal::store(const QList<SettingsChange> &changes, const QString &storage)
{
    // Nothing is announced on failure, since the storage then kept its former values.
    if (!d->store(changes, storage))
        return false;
    for (const SettingsChange &change : changes)
        emit modified(change.key, change.branch, storage);
    return true;
}

bool SettingsGlobal::storeValue(
    const QVariant &value, const QString &key, const QString &branch, const QString &storage)
{
    return store({SettingsChange {value, key, branch}}, storage);
}

void SettingsGlobal::setValues(
    const QStringList &values, const QString &key, const QString &branch, const QString &storage)
{
    d->setValues(values, key, branch, storage);
    emit modified(key, branch, storage);
}

void SettingsGlobal::replaceValue(
    const QVariant &value, const QString &key, int index, const QString &branch, const QString &storage)
{
    d->replaceValue(value, key, index, branch, storage);
    emit modified(key, branch, storage);
}

void SettingsGlobal::remove(const QString &path, const QString &storage)
{
    d->remove(path, storage);
}

QString SettingsGlobal::virtualValue(const QString &key) const
{
    return d->virtualValue(key);
}

void SettingsGlobal::setVirtualValue(const QString &key, const QString &value)
{
    // Announced only when the private part reports a change, with "virtual" standing for both
    // branch and storage.
    if (d->setVirtualValue(key, value))
        emit modified(key, QStringLiteral("virtual"), QStringLiteral("virtual"));
}

int SettingsGlobal::watchInterval() const
{
    return d->checker()->interval();
}

void SettingsGlobal::setWatchInterval(int milliseconds)
{
    // From another thread the restart is queued, so interval() may still give the old period for a
    // while.
    d->checker()->setInterval(milliseconds);
}

void SettingsGlobal::setStoragePermissions(const QString &storage, QFileDevice::Permissions permissions)
{
    d->setStoragePermissions(storage, permissions);
}

void SettingsGlobal::onModified(const QStringList &storages)
{
    QStringList reloaded;
    for (const QString &name : storages) {
        QString reason;
        if (d->reload(name, &reason)) {
            reloaded.append(name);
            continue;
        }
        // A half-written or vanished file must not replace the settings in memory; the file's
        // record stays as it was, so the next scan tries again.
        if (d->isLoaded(name))
            LogSystem::instance()->error(QStringLiteral("SettingsGlobal::onModified"),
                QStringLiteral("Can not reload settings file ") + name
                    + QStringLiteral(", the previous settings are kept") + LogSystem::SEPARATOR + reason);
    }
    // One signal for the whole batch; e.g. if the scan reports a and b and only a reloads,
    // storagesModified gets [a].
    if (!reloaded.isEmpty())
        emit storagesModified(reloaded);
}
