#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Writes files so that a reader sees either the old content or the new one, never a part:
// the data goes to a temporary file in the target's folder, is flushed to disk, and the
// temporary file is then renamed over the target. On any failure the old target stays as it
// was and the temporary file is removed. A target that is a symbolic link stays one: the file
// it names is replaced.
class AtomicFile
{
public:
    // Writes data to path. An existing target keeps its permissions; a new one gets the
    // default permissions of the process (umask applies).
    static bool write(const QString &path, const QByteArray &data, QString *errorText = nullptr);
    // The same, with the given permissions for the written file (for example 0600 files).
    static bool write(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions,
        QString *errorText = nullptr);
    // Copies source over target the same way; the target gets the source's permissions.
    static bool copy(const QString &source, const QString &target, QString *errorText = nullptr);

    // The temporary file of a save is "." + the target's name + "." + six letters or digits + ".part";
    // a save cut short (a crash, a power loss) leaves it behind. The pattern of those names for the
    // targets whose names match targetPattern (a regular expression).
    static QString temporaryPattern(const QString &targetPattern);

private:
    static bool writeWith(const QString &path, const QByteArray &data, bool setPermissions,
        QFileDevice::Permissions permissions, QString *errorText);
};
