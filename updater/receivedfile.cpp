/*
 * Keeps one announced file's bytes as its parts arrive, together with the size and event bit of
 * the last part, so that a resent part can either replace that part or be appended. appendPart and
 * replaceTail both ask hasRoom before touching the buffer. verify sets the complete flag, and
 * after that every later change leaves the buffer alone.
 */
#include "updater/receivedfile.h"

#include <QDebug>

#include "updater/updaterpacket.h"

ReceivedFile::ReceivedFile(quint8 id, quint32 expectedSize, quint32 expectedChecksum)
    : m_id(id)
    , m_expectedSize(expectedSize)
    , m_expectedChecksum(expectedChecksum)
{ }

quint8 ReceivedFile::id() const
{
    return m_id;
}

quint32 ReceivedFile::expectedSize() const
{
    return m_expectedSize;
}

quint32 ReceivedFile::expectedChecksum() const
{
    return m_expectedChecksum;
}

bool ReceivedFile::isComplete() const
{
    return m_complete;
}

QByteArray ReceivedFile::buffer() const
{
    return m_buffer;
}

bool ReceivedFile::appendPart(const QByteArray &bytes, bool eventBit)
{
    // A complete file still records the part's size and event bit, so a later resend of that part
    // is recognised as a repeat.
    if (!m_complete) {
        if (!hasRoom(0, bytes.size()))
            return false;
        m_buffer.append(bytes);
    }
    m_lastPartSize = bytes.size();
    m_lastPartEventBit = eventBit ? 1 : 0;
    return true;
}

bool ReceivedFile::repeatsLastPart(bool eventBit) const
{
    // Before the first part the stored -1 matches neither bit, so the first resent part counts as
    // a lost first copy.
    return m_lastPartEventBit == (eventBit ? 1 : 0);
}

int ReceivedFile::replaceLastPart(const QByteArray &bytes)
{
    const int result = replaceTail(bytes, m_lastPartSize);
    // On pastAnnouncedSize the buffer is unchanged, so the old part size must stay for the next
    // replacement.
    if (result != pastAnnouncedSize)
        m_lastPartSize = bytes.size();
    return result;
}

int ReceivedFile::replaceTail(const QByteArray &bytes, int n)
{
    if (m_complete)
        return 2;
    if (m_buffer.size() < n)
        return 1;
    if (!hasRoom(n, bytes.size()))
        return pastAnnouncedSize;
    m_buffer.chop(n);
    m_buffer.append(bytes);
    return 0;
}

bool ReceivedFile::hasRoom(int replaced, int partSize) const
{
    // Example: announced 100 and buffer 100. Replacing 40 bytes leaves 60 < 100, so the part fits,
    // but appending (replaced 0) does not. Signed 64-bit arithmetic keeps the comparison with the
    // unsigned size exact.
    if (qint64(m_buffer.size()) - replaced < qint64(m_expectedSize))
        return true;
    qDebug() << "Part past the announced size of file " << uint(m_id) << ": size = " << m_expectedSize
             << " received = " << m_buffer.size() << " part = " << partSize;
    return false;
}

bool ReceivedFile::verify()
{
    if (m_complete)
        return true;
    const quint32 checksum = updaterChecksum(m_buffer);
    // Size and checksum must both match. On a mismatch the file stays incomplete, so later parts
    // can still change it.
    if (quint32(m_buffer.size()) == m_expectedSize && checksum == m_expectedChecksum)
        m_complete = true;
    qDebug() << "start crc = " << QString::number(m_expectedChecksum, 16) << " size = " << m_expectedSize;
    qDebug() << "end crc   = " << QString::number(checksum, 16) << " fs = " << m_buffer.size();
    return m_complete;
}
