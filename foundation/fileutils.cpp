/*
 * File helpers: writes and copies go through AtomicFile, and comparison uses sizes, then MD5
 * digests. Reading gives a one-line value or, when the first line is empty, the whole remaining
 * text.
 */
#include "foundation/fileutils.h"

#include "foundation/atomicfile.h"
#include "model/codec/dataconverter.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

bool writeFile(const QString &path, const QString &text, QString *errorText)
{
    // Text after the first NUL character is dropped: "ab", NUL, "cd" writes only "ab".
    const int zero = text.indexOf(QChar(0));
    const QByteArray content = (zero < 0 ? text : text.left(zero)).toUtf8();
    // A file that cannot be created beside the target counts as one that cannot be opened.
    const QFileInfo info(path);
    // A path that is a folder, or whose parent folder is missing, is refused.
    if (info.isDir() || !QFileInfo(info.absolutePath()).isDir()) {
        qCritical() << "Can not open file: " << path << " to write content: " << text;
        if (errorText)
            *errorText = QStringLiteral("not a file in an existing folder");
        return false;
    }
    if (!AtomicFile::write(path, content, errorText)) {
        qCritical() << "Can not write into file: " << path << " content: " << text;
        return false;
    }
    return true;
}

int filesDiffer(const QString &path1, const QString &path2)
{
    const QFileInfo first(path1);
    const QFileInfo second(path2);
    if (!first.exists() || !first.isFile() || !second.exists() || !second.isFile())
        return 1;
    // Unequal sizes decide it without reading either file.
    if (first.size() != second.size())
        return 1;
    // Two empty files both give an empty digest and so count as equal.
    return fileMd5(path1) == fileMd5(path2) ? 0 : 1;
}

bool copyFile(const QString &source, const QString &target)
{
    if (!QFile::exists(source)) {
        qCritical() << "Can not copy file:" << source << " . It is not exist.";
        return false;
    }
    const QFileInfo targetInfo(target);
    // A folder in the way is refused; an existing file is replaced.
    if (targetInfo.exists() && targetInfo.isDir()) {
        qCritical() << "Can not remove file:" << target;
        return false;
    }
    // The stored copy is replaced only by a complete new one; a failed copy leaves it as it was.
    if (AtomicFile::copy(source, target))
        return true;
    qCritical() << "Can not copy file:" << source << "to" << target;
    return false;
}

bool readFile(const QString &path, QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray line = file.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    // Both \n and \r\n line ends are cut.
    if (line.endsWith('\r'))
        line.chop(1);
    text.clear();
    // readAll continues after the first line break; an empty file gives empty text and still
    // returns true.
    if (line.isEmpty())
        text = QString::fromUtf8(file.readAll());
    else
        text = QString::fromUtf8(line);
    return true;
}

QByteArray fileMd5(const QString &path)
{
    QFile file(path);
    return DataConverter::fileMd5(file);
}
