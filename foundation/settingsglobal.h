#pragma once

#include "foundation/settingschange.h"

#include <QAtomicPointer>
#include <QFileDevice>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariant>

class SettingsGlobalPrivate;

// The process-wide settings store. A value is addressed by key, branch path
// ("configuration/control-management") and storage name (file path; empty means "settings.xml").
// Writes are announced by modified(); loaded files are watched and a file changed from outside
// is reloaded and announced by storagesModified(). Changes reach the disk only through save().
class SettingsGlobal : public QObject
{
    Q_OBJECT
public:
    static SettingsGlobal *instance();
    // Lets the current store go (deleted once control returns to its thread's event loop);
    // the next instance() makes a new, empty store.
    static void release();

    // Not the singleton: a separate store, e.g. for tests.
    explicit SettingsGlobal(QObject *parent = nullptr);
    ~SettingsGlobal() override;

    void load(const QString &storage);
    void unload(const QString &storage);
    bool isLoaded(const QString &storage) const;
    QStringList storages() const;
    // Writes the storage's file atomically; false when it could not be written.
    bool save(const QString &storage = QString());

    QVariant value(
        const QString &key, const QString &branch = QString(), const QString &storage = QString()) const;
    QList<QVariant> values(
        const QString &key, const QString &branch = QString(), const QString &storage = QString()) const;
    bool contains(
        const QString &key, const QString &branch = QString(), const QString &storage = QString()) const;
    int count(
        const QString &key, const QString &branch = QString(), const QString &storage = QString()) const;
    bool valueIsEmpty(
        const QString &key, const QString &branch = QString(), const QString &storage = QString()) const;
    QStringList childKeys(const QString &branch = QString(), const QString &storage = QString()) const;
    QStringList branches(const QString &storage = QString()) const;
    bool hasBranch(const QString &path, const QString &storage = QString()) const;

    void createBranch(const QString &branch, const QString &storage = QString());
    void insertValue(const QVariant &value, const QString &key, int index, const QString &branch = QString(),
        const QString &storage = QString());
    void setValue(const QVariant &value, const QString &key, const QString &branch = QString(),
        const QString &storage = QString());
    // setValue of every change followed by save, as one step that either reaches the file or changes
    // nothing: when the file cannot be written the storage keeps its former values, the log says why
    // and the answer is false. modified() is emitted for each stored value only.
    bool store(const QList<SettingsChange> &changes, const QString &storage = QString());
    bool storeValue(const QVariant &value, const QString &key, const QString &branch = QString(),
        const QString &storage = QString());
    void setValues(const QStringList &values, const QString &key, const QString &branch = QString(),
        const QString &storage = QString());
    void replaceValue(const QVariant &value, const QString &key, int index, const QString &branch = QString(),
        const QString &storage = QString());
    void remove(const QString &path, const QString &storage = QString());

    QString virtualValue(const QString &key) const;
    void setVirtualValue(const QString &key, const QString &value);

    // Period of the file watch (30000 ms unless changed); call in the store's thread.
    int watchInterval() const;
    void setWatchInterval(int milliseconds);
    // Permissions that save() gives the storage's file, e.g. 0600 for a storage of secrets.
    void setStoragePermissions(const QString &storage, QFileDevice::Permissions permissions);

signals:
    void modified(const QString &key, const QString &branch, const QString &storage);
    void storagesModified(const QStringList &storages);

public slots:
    void onModified(const QStringList &storages);

protected:
    // For a class that extends the store with a ready implementation part; makes no connections.
    explicit SettingsGlobal(SettingsGlobalPrivate *impl, QObject *parent = nullptr);

private:
    SettingsGlobalPrivate *d;

    static QAtomicPointer<SettingsGlobal> s_instance;
    static QMutex s_instanceMutex;
};
