/*
 * Writes and copies files through a temporary file beside the target, which is synced, closed and
 * then renamed over the target, so a failure leaves the target untouched. TemporaryFile holds the
 * descriptor and the temporary path. Its open picks an unused random name next to the target with
 * symbolic links resolved, write and setPermissions fill that file, and commit syncs, closes and
 * renames it. Its destructor closes and removes whatever commit did not finish. writeWith and copy
 * call these steps in that order, and temporaryPattern matches the names that open builds.
 */
#include "foundation/atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char RANDOM_CHARACTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int RANDOM_LENGTH = 6;
const int NAME_ATTEMPTS = 16;
const int MAX_LINK_DEPTH = 128;

void setError(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
}

QString randomCharacters()
{
    // The count leaves out the literal's terminating NUL, so bounded draws only among the 62
    // letters and digits.
    const int count = int(sizeof RANDOM_CHARACTERS) - 1;
    QString text;
    for (int i = 0; i < RANDOM_LENGTH; ++i)
        text += QLatin1Char(RANDOM_CHARACTERS[QRandomGenerator::global()->bounded(count)]);
    return text;
}

// The file a save of path replaces: a symbolic link is followed to the file it names.
QString finalTarget(const QString &path)
{
    QFileInfo info(path);
    // A chain longer than MAX_LINK_DEPTH, or a loop, still reads as a link after the loop; the
    // given path is then returned unchanged.
    for (int depth = 0; depth < MAX_LINK_DEPTH && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// The temporary file of one save, beside its target; removed unless it has replaced the target.
class TemporaryFile
{
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }

    // An existing target's permissions go over to the new file; until they are set the temporary
    // file is its owner's only, also when restricted says that the caller sets them.
    bool open(const QString &target, bool restricted, QString *errorText)
    {
        m_target = finalTarget(target);
        const QFileInfo existing(m_target);
        if (existing.exists() && !existing.isWritable()) {
            setError(errorText, QStringLiteral("Existing file %1 is not writable").arg(m_target));
            return false;
        }
        // The new file starts as 0600 when the permissions will be set later. Otherwise it starts
        // as 0666, which the process umask reduces.
        const mode_t mode = existing.exists() || restricted ? 0600 : 0666;
        // O_EXCL makes open fail with EEXIST when the name is taken. Only that error tries another
        // random name, up to NAME_ATTEMPTS times; any other error ends the loop and is reported.
        for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
            const QString path = existing.absolutePath() + QStringLiteral("/.") + existing.fileName()
                + QLatin1Char('.') + randomCharacters() + QStringLiteral(".part");
            m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (m_fd >= 0) {
                m_path = path;
                return !existing.exists() || setPermissions(existing.permissions(), errorText);
            }
            if (errno != EEXIST)
                break;
        }
        setError(errorText, qt_error_string(errno));
        return false;
    }

    bool setPermissions(QFileDevice::Permissions permissions, QString *errorText)
    {
        if (QFile::setPermissions(m_path, permissions))
            return true;
        setError(errorText, QStringLiteral("Can not set the permissions of ") + m_path);
        return false;
    }

    bool write(const QByteArray &data, QString *errorText)
    {
        const char *next = data.constData();
        qint64 left = data.size();
        while (left > 0) {
            const ssize_t written = ::write(m_fd, next, size_t(left));
            // A write interrupted by a signal is retried. A short write advances next and left
            // until every byte is out, and an empty array writes nothing.
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                setError(errorText, qt_error_string(errno));
                return false;
            }
            next += written;
            left -= written;
        }
        return true;
    }

    // The data reaches the disk before the name does.
    bool commit(QString *errorText)
    {
        const bool synced = ::fsync(m_fd) == 0;
        // errno is saved at once because close may overwrite it, so a failed fsync is the error
        // that gets reported.
        const int syncError = errno;
        const bool closed = ::close(m_fd) == 0;
        // Cleared even when close fails, so the destructor never closes the descriptor a second
        // time.
        m_fd = -1;
        if (!synced || !closed) {
            setError(errorText, qt_error_string(synced ? errno : syncError));
            return false;
        }
        // Both names are in the same folder, so rename replaces the target in one step. On failure
        // m_path is still set and the destructor removes the temporary file.
        if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_target).constData()) != 0) {
            setError(errorText, qt_error_string(errno));
            return false;
        }
        // With the path cleared, the destructor no longer removes the file that now bears the
        // target's name.
        m_path.clear();
        return true;
    }

private:
    QString m_target;
    QString m_path;
    int m_fd = -1;
};

} // namespace

bool AtomicFile::write(const QString &path, const QByteArray &data, QString *errorText)
{
    return writeWith(path, data, false, QFileDevice::Permissions(), errorText);
}

bool AtomicFile::write(
    const QString &path, const QByteArray &data, QFileDevice::Permissions permissions, QString *errorText)
{
    return writeWith(path, data, true, permissions, errorText);
}

bool AtomicFile::writeWith(const QString &path, const QByteArray &data, bool setPermissions,
    QFileDevice::Permissions permissions, QString *errorText)
{
    if (path.isEmpty()) {
        setError(errorText, QStringLiteral("empty file name"));
        return false;
    }
    TemporaryFile file;
    // The chain stops at the first failure. With explicit permissions the file opens as 0600 and
    // gets them before any data is written.
    return file.open(path, setPermissions, errorText)
        && (!setPermissions || file.setPermissions(permissions, errorText)) && file.write(data, errorText)
        && file.commit(errorText);
}

bool AtomicFile::copy(const QString &source, const QString &target, QString *errorText)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        setError(errorText, in.errorString());
        return false;
    }
    TemporaryFile out;
    // The source's permissions go onto the temporary file before any data. The data then moves in
    // 64 KiB chunks.
    if (!out.open(target, true, errorText) || !out.setPermissions(in.permissions(), errorText))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(64 * 1024);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            setError(errorText, in.errorString());
            return false;
        }
        if (!out.write(chunk, errorText))
            return false;
    }
    return out.commit(errorText);
}

QString AtomicFile::temporaryPattern(const QString &targetPattern)
{
    // For example, "a|b" gives \.(?:a|b)\.[A-Za-z0-9]{6}\.part. The group keeps the alternation
    // inside the name part.
    return QStringLiteral("\\.(?:") + targetPattern
        + QStringLiteral(")\\.[A-Za-z0-9]{%1}\\.part").arg(RANDOM_LENGTH);
}
