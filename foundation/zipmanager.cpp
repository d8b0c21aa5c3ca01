#include "foundation/zipmanager.h"

#include "foundation/atomicfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <sys/stat.h>
#include <zip.h>

ZipManager *ZipManager::m_zip_manager = nullptr;

namespace {

QMutex &instanceMutex()
{
    static QMutex mutex;
    return mutex;
}

// An archive opened read-only on bytes held in memory; the bytes live as long as the archive.
class MemoryArchive
{
public:
    MemoryArchive(const QByteArray &data, const QString &password)
        : m_data(data)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = zip_source_buffer_create(m_data.constData(), m_data.size(), 0, &error);
        if (source) {
            m_archive = zip_open_from_source(source, ZIP_RDONLY, &error);
            if (!m_archive)
                zip_source_free(source);
        }
        zip_error_fini(&error);
        if (m_archive && !password.isEmpty())
            zip_set_default_password(m_archive, password.toUtf8().constData());
    }
    ~MemoryArchive()
    {
        if (m_archive)
            zip_discard(m_archive);
    }
    MemoryArchive(const MemoryArchive &) = delete;
    MemoryArchive &operator=(const MemoryArchive &) = delete;

    zip_t *archive() const { return m_archive; }

    QStringList fileList() const
    {
        QStringList names;
        const zip_int64_t count = zip_get_num_entries(m_archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char *name = zip_get_name(m_archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
            names << (name ? QString::fromUtf8(name) : QString());
        }
        return names;
    }

private:
    QByteArray m_data;
    zip_t *m_archive = nullptr;
};

bool readWholeFile(const QString &path, QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    return file.error() == QFile::NoError;
}

// The bytes of an archive file: ZipSuccess, or ZipFileMissing / ZipOpenFailed.
int readArchiveFile(const QString &zipPath, QByteArray &data)
{
    if (!QFileInfo(zipPath).isFile())
        return ZipFileMissing;
    return readWholeFile(zipPath, data) ? ZipSuccess : ZipOpenFailed;
}

// Runs `use` on the archive held in `data`; ZipOpenFailed when the bytes are no archive.
template <typename Use>
int withArchive(const QByteArray &data, const QString &password, Use use)
{
    const MemoryArchive archive(data, password);
    return archive.archive() ? use(archive) : ZipOpenFailed;
}

template <typename Use>
int withArchiveFile(const QString &zipPath, const QString &password, Use use)
{
    QByteArray data;
    const int read = readArchiveFile(zipPath, data);
    return read == ZipSuccess ? withArchive(data, password, use) : read;
}

bool readWholeDevice(QIODevice *device, QByteArray &data)
{
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly))
        return false;
    if (!device->isReadable())
        return false;
    if (!device->isSequential() && !device->seek(0))
        return false;
    data = device->readAll();
    return true;
}

// A member name that would land outside the target folder: absolute, a drive, or a ".." step.
bool isHostileName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return true;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return true;
    const QStringList steps
        = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString &step : steps) {
        if (step == QLatin1String(".."))
            return true;
    }
    return false;
}

bool isSymlinkEntry(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0)
        return true;
    if (opsys != ZIP_OPSYS_UNIX)
        return false;
    return ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Whether a step between the folder and the target is a symbolic link, which would lead elsewhere.
bool passesSymlink(const QString &folder, const QString &relative)
{
    QString path = folder;
    const QStringList steps = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &step : steps) {
        path += QLatin1Char('/') + step;
        if (QFileInfo(path).isSymLink())
            return true;
    }
    return false;
}

// Unpacks every member below the folder; a single refused or unreadable member refuses the whole
// archive before anything is written.
int extractAll(const MemoryArchive &source, const QString &folder)
{
    zip_t *archive = source.archive();
    const QStringList names = source.fileList();
    for (int i = 0; i < names.size(); ++i) {
        if (isHostileName(names.at(i)) || isSymlinkEntry(archive, zip_uint64_t(i)))
            return ZipExtractFailed;
    }
    const QString root = QDir::cleanPath(folder);
    if (!QDir().mkpath(root))
        return ZipExtractFailed;
    QList<QPair<QString, QByteArray>> contents;
    for (int i = 0; i < names.size(); ++i) {
        const QString name = QString(names.at(i)).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (name.endsWith(QLatin1Char('/'))) {
            contents.append({name, QByteArray()});
            continue;
        }
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0)
            return ZipExtractFailed;
        const QByteArray content = ZipManager::getContent(archive, names.at(i));
        if (content.isEmpty() && stat.size != 0)
            return ZipExtractFailed;
        contents.append({name, content});
    }
    for (const auto &member : contents) {
        if (passesSymlink(root, member.first))
            return ZipExtractFailed;
        const QString target = root + QLatin1Char('/') + member.first;
        if (member.first.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(target))
                return ZipExtractFailed;
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !AtomicFile::write(target, member.second))
            return ZipExtractFailed;
    }
    return ZipSuccess;
}

// Writes an archive with no members: libzip removes an empty archive instead of writing one.
bool writeEmptyArchive(const QString &zipPath)
{
    static const char endOfDirectory[22] = {'P', 'K', 5, 6};
    return AtomicFile::write(zipPath, QByteArray(endOfDirectory, sizeof(endOfDirectory)));
}

// The automatic level of the archive kit: a file is deflated when that makes it smaller and stored
// otherwise (already packed or random data, tiny files). A sample from its start decides.
zip_int32_t compressionFor(const QString &path)
{
    constexpr int sampleSize = 64 * 1024;
    // qCompress puts a 4-byte length and the 6 bytes of the zlib frame around the deflate stream.
    constexpr int frameSize = 10;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ZIP_CM_DEFLATE;
    const QByteArray sample = file.read(sampleSize);
    if (sample.isEmpty())
        return ZIP_CM_STORE;
    return qCompress(sample).size() - frameSize < sample.size() ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
}

bool addFileEntry(zip_t *archive, const QString &path, const QString &name, const QString &password)
{
    if (!QFileInfo(path).isReadable())
        return false;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_file_create(QFile::encodeName(path).constData(), 0, -1, &error);
    zip_error_fini(&error);
    if (!source)
        return false;
    const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), compressionFor(path), 0) != 0)
        return false;
    if (!password.isEmpty()
        && zip_file_set_encryption(
               archive, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, password.toUtf8().constData())
            != 0)
        return false;
    return true;
}

// Adds a folder under its own name with everything below it; symbolic links are not followed.
bool addFolderEntry(zip_t *archive, const QString &dir, const QString &password)
{
    const QDir base(dir);
    const QString prefix = QFileInfo(QDir::cleanPath(dir)).fileName() + QLatin1Char('/');
    if (zip_dir_add(archive, prefix.toUtf8().constData(), ZIP_FL_ENC_UTF_8) < 0)
        return false;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    QStringList entries;
    while (it.hasNext())
        entries << it.next();
    entries.sort();
    for (const QString &entry : entries) {
        const QFileInfo info(entry);
        if (info.isSymLink())
            continue;
        const QString name = prefix + base.relativeFilePath(entry);
        if (info.isDir()) {
            if (zip_dir_add(archive, (name + QLatin1Char('/')).toUtf8().constData(), ZIP_FL_ENC_UTF_8) < 0)
                return false;
        } else if (info.isFile()) {
            if (!addFileEntry(archive, entry, name, password))
                return false;
        }
    }
    return true;
}

} // namespace

// One registered archive. It is opened at its first use and stays open until the resource is
// removed and the last read of it is over; libzip then reads only what a request needs from the file.
struct ZipManager::Resource
{
    Resource(const QString &p, const QString &pw)
        : path(p)
        , password(pw)
    {
    }
    ~Resource()
    {
        if (archive)
            zip_discard(archive);
    }
    Resource(const Resource &) = delete;
    Resource &operator=(const Resource &) = delete;

    // The open archive, opened now when it is not yet; null when it does not open. Call it with
    // the mutex held.
    zip_t *open()
    {
        if (archive)
            return archive;
        int error = 0;
        archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (archive && !password.isEmpty())
            zip_set_default_password(archive, password.toUtf8().constData());
        return archive;
    }

    QMutex mutex; // an open archive serves one read at a time
    const QString path;
    const QString password;
    zip_t *archive = nullptr;
};

ZipManager::ZipManager() = default;

ZipManager::~ZipManager() = default;

ZipManager *ZipManager::instance()
{
    QMutexLocker locker(&instanceMutex());
    if (!m_zip_manager)
        m_zip_manager = new ZipManager();
    return m_zip_manager;
}

void ZipManager::clear()
{
    ZipManager *manager = nullptr;
    {
        QMutexLocker locker(&instanceMutex());
        manager = m_zip_manager;
        m_zip_manager = nullptr;
    }
    if (!manager)
        return;
    {
        QMutexLocker tables(&manager->m_mutex);
        manager->m_resources.clear();
    }
    manager->deleteLater();
}

bool ZipManager::hasResource(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    return m_resources.contains(path);
}

int ZipManager::addResource(const QString &path, const QString &password)
{
    if (!QFileInfo::exists(path))
        return ZipFileMissing;
    QMutexLocker locker(&m_mutex);
    // An empty password keeps the one stored for the path.
    const std::shared_ptr<Resource> old = m_resources.value(path);
    const QString kept = password.isEmpty() && old ? old->password : password;
    m_resources.insert(path, std::make_shared<Resource>(path, kept));
    return ZipSuccess;
}

void ZipManager::removeResource(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    m_resources.remove(path);
}

std::shared_ptr<ZipManager::Resource> ZipManager::resource(const QString &path) const
{
    QMutexLocker locker(&m_mutex);
    return m_resources.value(path);
}

bool ZipManager::hasFile(const QString &path, const QString &fileName)
{
    const std::shared_ptr<Resource> archive = resource(path);
    if (!archive)
        return false;
    QMutexLocker locker(&archive->mutex);
    zip_t *open = archive->open();
    return open && zip_name_locate(open, fileName.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
}

QByteArray ZipManager::getZipContent(const QString &path, const QString &fileName)
{
    const std::shared_ptr<Resource> archive = resource(path);
    if (!archive)
        return QByteArray();
    QMutexLocker locker(&archive->mutex);
    return getContent(archive->open(), fileName);
}

QByteArray ZipManager::getContent(struct zip *archive, const QString &fileName)
{
    if (!archive)
        return QByteArray();
    const zip_int64_t index = zip_name_locate(archive, fileName.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        return QByteArray();
    zip_stat_t stat;
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return QByteArray();
    zip_file_t *member = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!member)
        return QByteArray();
    QByteArray content;
    char buffer[65536];
    bool failed = false;
    for (;;) {
        const zip_int64_t got = zip_fread(member, buffer, sizeof(buffer));
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        content.append(buffer, int(got));
    }
    // The check of the member's CRC also catches a wrong password that passed the header check.
    if (zip_fclose(member) != 0 || failed || zip_uint64_t(content.size()) != stat.size)
        return QByteArray();
    return content;
}

int ZipManager::compress(QStringList dirs, QStringList files, QString zipPath, QString password)
{
    if (zipPath.isEmpty())
        return ZipEmptyPath;
    for (const QString &dir : qAsConst(dirs)) {
        if (!QFileInfo(dir).isDir())
            return ZipNotAFolder;
    }
    for (const QString &file : qAsConst(files)) {
        const QFileInfo info(file);
        if (!info.exists() || !info.isFile())
            return ZipFileMissing;
    }
    if (dirs.isEmpty() && files.isEmpty())
        return writeEmptyArchive(zipPath) ? ZipSuccess : ZipCreateFailed;

    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return ZipCreateFailed;
    // libzip writes the new archive into a temporary file and renames it on close, so a failure below
    // leaves an earlier archive at the path as it was.
    for (const QString &dir : qAsConst(dirs)) {
        if (!addFolderEntry(archive, dir, password)) {
            zip_discard(archive);
            return ZipAddFolderFailed;
        }
    }
    for (const QString &file : qAsConst(files)) {
        if (!addFileEntry(archive, file, QFileInfo(file).fileName(), password)) {
            zip_discard(archive);
            return ZipAddFileFailed;
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return ZipCloseFailed;
    }
    return ZipSuccess;
}

int ZipManager::decompress(QString folder, QString zipPath, QString password)
{
    return withArchiveFile(
        zipPath, password, [&folder](const MemoryArchive &archive) { return extractAll(archive, folder); });
}

int ZipManager::decompress(QHash<QString, QByteArray> &members, QString zipPath, QString password)
{
    return withArchiveFile(zipPath, password, [&members](const MemoryArchive &archive) {
        const QStringList names = archive.fileList();
        for (const QString &name : names) {
            const QByteArray content = getContent(archive.archive(), name);
            if (content.isEmpty())
                return int(ZipExtractFailed);
            members.insert(name, content);
        }
        return int(ZipSuccess);
    });
}

int ZipManager::decompress(QString folder, QIODevice *device, QString password)
{
    if (!QFileInfo(folder).isDir())
        return ZipNotAFolder;
    if (!device)
        return ZipFileMissing;
    QByteArray data;
    if (!readWholeDevice(device, data))
        return ZipOpenFailed;
    return withArchive(
        data, password, [&folder](const MemoryArchive &archive) { return extractAll(archive, folder); });
}
