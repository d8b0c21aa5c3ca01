#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QFileDevice>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QVariant>

class SettingsChecker;
class SettingsGlobal;

// The storage part of the settings store: one XML document per settings file, addressed by key,
// branch path ("configuration/device-configuration") and storage name (file path; empty means
// "settings.xml"). Every operation may be called from any thread.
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
    // setValue and save as one step: when the file cannot be written, the storage gets back the
    // document it had before, so memory keeps what the file holds; false then (the log says why).
    bool storeValue(const QVariant &value, const QString &key, const QString &branch, const QString &storage);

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
    // Drops every value under the key, then appends the given ones in order.
    void setValueList(
        const QVariantList &values, const QString &key, const QString &branch, const QString &storage);
    // save without its log record; error receives why the file could not be written.
    bool write(const QString &storage, QString *error);
    static void logSaveError(const QString &storage, const QString &error);
    static QDomDocument emptyStorage();
    static bool parseFile(const QString &fileName, QDomDocument *document, QString *reason);
    // Both with the storage mutex held.
    bool loadedLocked(const QString &name) const;
    QDomElement findBranch(const QString &name, const QString &branch) const;

    SettingsGlobal *m_owner;
    QMap<QString, QDomDocument> m_storages;
    mutable QMutex m_storageMutex;
    QMap<QString, QString> m_virtualValues;
    mutable QMutex m_virtualMutex;
    SettingsChecker *m_checker;
    QMutex m_checkerMutex;
    QHash<QString, QFileDevice::Permissions> m_permissions; // under the storage mutex
    QMutex m_storeMutex; // taken by storeValue only, before any other
};
