#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;
struct zip;

// Result codes of the packing and unpacking operations.
enum ZipManagerResult
{
    ZipNotAFolder = 0,
    ZipFileMissing = 1,
    ZipEmptyPath = 2,
    ZipCreateFailed = 3,
    ZipOpenFailed = 4,
    ZipAddFolderFailed = 5,
    ZipExtractFailed = 6,
    ZipAddFileFailed = 7,
    ZipCloseFailed = 8,
    ZipSuccess = 9
};

// The one place through which zip archives are read and written. An archive registered as a resource
// is opened at its first use and stays open until it is removed; each read takes only the requested
// member from the file. Several threads may use the manager; reads of one archive take turns.
class ZipManager : public QObject
{
    Q_OBJECT
public:
    static ZipManager *instance();
    static void clear();

    bool hasResource(const QString &path) const;
    int addResource(const QString &path, const QString &password);
    void removeResource(const QString &path);

    bool hasFile(const QString &path, const QString &fileName);
    QByteArray getZipContent(const QString &path, const QString &fileName);

    int compress(QStringList dirs, QStringList files, QString zipPath, QString password);
    int decompress(QString folder, QString zipPath, QString password);
    int decompress(QHash<QString, QByteArray> &members, QString zipPath, QString password);
    int decompress(QString folder, QIODevice *device, QString password);

    // One member of an open archive, read into memory; empty on failure (a wrong password included).
    static QByteArray getContent(struct zip *archive, const QString &fileName);

    ~ZipManager() override;

private:
    struct Resource;

    ZipManager();
    std::shared_ptr<Resource> resource(const QString &path) const;

    QHash<QString, std::shared_ptr<Resource>> m_resources;
    mutable QMutex m_mutex;

    static ZipManager *m_zip_manager;
};
