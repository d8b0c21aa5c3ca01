#pragma once

#include "foundation/settingschange.h"

#include <QDomDocument>
#include <QFileDevice>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QVariant>

#include <functional>

class SettingsChecker;
class SettingsGlobal;

// The storage part of the settings store: one XML document per settings file, addressed by key,
// branch path ("configuration/device-configuration") and storage name (file path; empty means
// "settings.xml"). Every operation may be called from any thread. Every change of a storage, its
// loading and every write of its file happen one at a time, so what a write puts into the file is
// what memory holds, and a change that cannot be written never reaches memory.
class SettingsGlobalPrivate
{
public:
    explicit SettingsGlobalPrivate(SettingsGlobal *owner = nullptr);
    ~SettingsGlobalPrivate();

    SettingsGlobalPrivate(const SettingsGlobalPrivate &) = delete;
    SettingsGlobalPrivate &operator=(const SettingsGlobalPrivate &) = delete;

    void setOwner(SettingsGlobal *owner);
    SettingsGlobal *owner() const;

    void load(const QString &storage);
    // Re-reads a loaded storage changed from outside. A file that is gone or does not parse
    // leaves the document in memory as it was and returns false, so the next scan tries again.
    bool reload(const QString &storage, QString *reason = nullptr);
    void unload(const QString &storage);
    bool isLoaded(const QString &storage) const;
    QStringList storages() const;
    // false when the file could not be written (the document stays in memory; the log says why).
    bool save(const QString &storage);
    // Sets every value of the list and saves, as one step: the changed storage is written first and
    // takes the place of the one in memory only once its file is written. When the file cannot be
    // written nothing changes and the answer is false (the log says why).
    bool store(const QList<SettingsChange> &changes, const QString &storage);

    QVariant value(const QString &key, const QString &branch, const QString &storage) const;
    QList<QVariant> values(const QString &key, const QString &branch, const QString &storage) const;
    bool contains(const QString &key, const QString &branch, const QString &storage) const;
    int count(const QString &key, const QString &branch, const QString &storage) const;
    bool valueIsEmpty(const QString &key, const QString &branch, const QString &storage) const;
    QStringList childKeys(const QString &branch, const QString &storage) const;
    QStringList branches(const QString &storage) const;
    bool hasBranch(const QString &path, const QString &storage) const;

    void createBranch(const QString &branch, const QString &storage);
    void insertValue(
        const QVariant &value, const QString &key, int index, const QString &branch, const QString &storage);
    void setValue(const QVariant &value, const QString &key, const QString &branch, const QString &storage);
    void setValues(
        const QStringList &values, const QString &key, const QString &branch, const QString &storage);
    void replaceValue(
        const QVariant &value, const QString &key, int index, const QString &branch, const QString &storage);
    void remove(const QString &path, const QString &storage);

    QString virtualValue(const QString &key) const;
    // Returns whether the stored value changed (the key had none before or another one).
    bool setVirtualValue(const QString &key, const QString &value);

    // Permissions of the file written by save (for storages that hold secrets); without an entry
    // an existing file keeps its permissions.
    void setStoragePermissions(const QString &storage, QFileDevice::Permissions permissions);

    SettingsChecker *checker() const;
    QMutex *checkerMutex();

    static QString storageName(const QString &storage);

private:
    // Runs the change on the document of a loaded storage, holding the write and storage mutexes.
    void change(const QString &storage, const std::function<void(QDomDocument &)> &apply);
    // Writes the text to the storage's file, with the write mutex held; error receives why it could
    // not be written.
    bool write(const QString &name, const QByteArray &data, QString *error);
    static void logSaveError(const QString &storage, const QString &error);
    static QDomDocument emptyStorage();
    static bool parseFile(const QString &fileName, QDomDocument *document, QString *reason);
    // With the storage mutex held.
    bool loadedLocked(const QString &name) const;

    SettingsGlobal *m_owner;
    QMap<QString, QDomDocument> m_storages;
    mutable QMutex m_storageMutex;
    QMap<QString, QString> m_virtualValues;
    mutable QMutex m_virtualMutex;
    SettingsChecker *m_checker;
    QMutex m_checkerMutex;
    QHash<QString, QFileDevice::Permissions> m_permissions; // under the storage mutex
    // Held across every change, load, unload and write of a file, from first step to last; taken
    // before the storage and checker mutexes.
    QMutex m_writeMutex;
};
