#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Software packages for the tool's tests, made by tests/tools/make_package.py. Each package gets a
// path of its own: the archive service keeps an archive it has read under its path.
class PackageBuilder
{
public:
    // The archive holding the files (name -> content), or empty when it could not be made.
    QString build(const QMap<QString, QByteArray> &files)
    {
        const QString name = QStringLiteral("package%1").arg(++m_count);
        const QString folder = m_dir.filePath(name);
        if (!QDir().mkpath(folder))
            return QString();
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QFile file(QDir(folder).filePath(it.key()));
            if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
                return QString();
        }
        const QString archive = m_dir.filePath(name + QStringLiteral(".zip"));
        const int exitCode = QProcess::execute(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(KAVRIX_TOOLS_DIR "/make_package.py"), folder, archive});
        return exitCode == 0 ? archive : QString();
    }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};
