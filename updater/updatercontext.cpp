/*
 * Holds what the packet processors share: a map from file id to the file being received, the
 * output folder, and flags for a written file and for written settings. A file goes through
 * startFile, then appendPart or replaceLastPart for each part, then finishFile, which verifies it
 * and writes it out. Settings files are written directly. Both kinds of write first make the
 * output folder the current directory.
 */
#include "updater/updatercontext.h"

#include <QDebug>
#include <QDir>

#include "foundation/atomicfile.h"
#include "updater/updaterpacket.h"

UpdaterContext::UpdaterContext(const QString &outputFolder)
    : m_outputFolder(outputFolder)
{ }

void UpdaterContext::startFile(quint8 id, quint32 size, quint32 checksum)
{
    // QMap::insert replaces an existing entry, so a repeated announcement of an id starts over
    // with an empty buffer.
    m_files.insert(id, QSharedPointer<ReceivedFile>::create(id, size, checksum));
    m_currentFileId = id;
}

int UpdaterContext::appendPart(quint8 id, const QByteArray &bytes, bool eventBit)
{
    const QSharedPointer<ReceivedFile> entry = m_files.value(id);
    if (!entry)
        return -1;
    return entry->appendPart(bytes, eventBit) ? 0 : -2;
}

int UpdaterContext::replaceLastPart(quint8 id, const QByteArray &bytes, bool eventBit)
{
    const QSharedPointer<ReceivedFile> entry = m_files.value(id);
    if (!entry)
        return -1;
    if (!entry->repeatsLastPart(eventBit))
        return entry->appendPart(bytes, eventBit) ? 0 : ReceivedFile::pastAnnouncedSize;
    return entry->replaceLastPart(bytes);
}

bool UpdaterContext::hasFile(quint8 id, quint32 size, quint32 checksum) const
{
    const QSharedPointer<ReceivedFile> entry = m_files.value(id);
    if (!entry)
        return false;
    // Example: hasFile(id, 0, 0) is true for any entry of that id, whatever its size and checksum.
    if (size == 0 && checksum == 0)
        return true;
    return entry->expectedSize() == size && entry->expectedChecksum() == checksum;
}

QSharedPointer<ReceivedFile> UpdaterContext::file(quint8 id) const
{
    return m_files.value(id);
}

bool UpdaterContext::enterOutputFolder() const
{
    // This changes the process's current directory, which stays changed afterwards.
    return QDir::setCurrent(m_outputFolder);
}

UpdaterContext::FinishResult UpdaterContext::finishFile(quint8 id)
{
    const QSharedPointer<ReceivedFile> entry = m_files.value(id);
    if (!entry)
        return NoSuchFile;
    if (!enterOutputFolder())
        return NoOutputFolder;
    // A failed check keeps the entry, so more parts or a new announcement can still follow.
    if (!entry->verify())
        return CheckFailed;
    // Through a temporary file: a failed write leaves no truncated file behind.
    const bool written = AtomicFile::write(UpdaterPacket::fileName(id), entry->buffer());
    m_files.remove(id);
    return written ? Written : WriteFailed;
}

bool UpdaterContext::writeSettingsFile(const QString &name, const QString &text)
{
    return enterOutputFolder() && AtomicFile::write(name, text.toUtf8());
}

void UpdaterContext::fileReceived()
{
    m_fileFlag = true;
    qDebug() << "File is successfully gotten. File type: " << uint(m_currentFileId);
}

void UpdaterContext::settingsReceived()
{
    m_settingsFlag = true;
    qDebug() << "Network settings is successfully gotten.";
}

bool UpdaterContext::isFileReceived() const
{
    return m_fileFlag;
}

bool UpdaterContext::isSettingsReceived() const
{
    return m_settingsFlag;
}
