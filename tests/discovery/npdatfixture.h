#pragma once

// The shared description archives for tests (tests/fixtures/np_dat/README.md), and small archives
// of a test's own, made with Info-ZIP in a folder of the test.

#include "discovery/npconfigholder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace NpDatFixture {

// The folder of the built np.dat and configs.dat.
inline QString folder()
{
    return QFileInfo(QStringLiteral(KAVRIX_NP_DAT)).absolutePath();
}

// The plain file of one np.dat member.
inline QString sourceFile(const QString &member)
{
    return QStringLiteral(KAVRIX_NP_DAT_SOURCES) + QLatin1Char('/') + member;
}

// Lets the holder read the archives of the folder (np.dat and configs.dat directly in it).
inline void pointAt(np::network::NpConfigHolder &holder, const QString &archiveFolder = folder())
{
    holder.setBaseFolder(archiveFolder);
    holder.setSubFolder(QString());
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Zips the members (names relative to the folder) into archive with Info-ZIP, replacing an older
// archive; an empty password makes a plain archive.
inline bool zip(
    const QString &memberFolder, const QString &archive, const QStringList &members, const QString &password)
{
    QFile::remove(archive);
    QStringList arguments {QStringLiteral("-q"), QStringLiteral("-X"), QStringLiteral("-D")};
    if (!password.isEmpty())
        arguments << QStringLiteral("-P") << password;
    arguments << archive << members;
    QProcess process;
    process.setWorkingDirectory(memberFolder);
    process.start(QStringLiteral("zip"), arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace NpDatFixture
