#include "foundation/atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace {

void setError(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
}

// Why a write or flush failed: Qt may report a full disk as "Unknown error", while the system's
// own reason is still in errno, which the caller cleared before the write.
QString writeFailure(const QFileDevice &file)
{
    return errno != 0 ? qt_error_string(errno) : file.errorString();
}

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
    // QSaveFile writes a temporary file next to the target, syncs it and renames it on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(errorText, file.errorString());
        return false;
    }
    if (setPermissions && !file.setPermissions(permissions)) {
        setError(errorText, file.errorString());
        file.cancelWriting();
        return false;
    }
    // The write only fills Qt's buffer; a full disk shows at the flush, which commit() ignores.
    errno = 0;
    if (file.write(data) != data.size() || !file.flush()) {
        setError(errorText, writeFailure(file));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(errorText, file.errorString());
        return false;
    }
    return true;
}

bool AtomicFile::copy(const QString &source, const QString &target, QString *errorText)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        setError(errorText, in.errorString());
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        setError(errorText, out.errorString());
        return false;
    }
    if (!out.setPermissions(in.permissions())) {
        setError(errorText, out.errorString());
        out.cancelWriting();
        return false;
    }
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(64 * 1024);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            setError(errorText, in.errorString());
            out.cancelWriting();
            return false;
        }
        errno = 0;
        if (out.write(chunk) != chunk.size()) {
            setError(errorText, writeFailure(out));
            out.cancelWriting();
            return false;
        }
    }
    errno = 0;
    if (!out.flush()) {
        setError(errorText, writeFailure(out));
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        setError(errorText, out.errorString());
        return false;
    }
    return true;
}
