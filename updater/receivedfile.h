#pragma once

#include <QByteArray>

// One file of a software package while its parts arrive: what StartGettingFile announced and the
// bytes received so far. Once verified it is complete, and later parts change nothing. A part is
// refused (and changes nothing) when what comes before it already fills the announced size, so the
// buffer passes that size by one part at most; the size at the end is the check's business.
class ReceivedFile
{
public:
    // Result of replaceTail and replaceLastPart beside 0, 1 and 2: the bytes before the part
    // already fill the announced size.
    static constexpr int pastAnnouncedSize = 3;

    ReceivedFile(quint8 id, quint32 expectedSize, quint32 expectedChecksum);

    quint8 id() const;
    quint32 expectedSize() const;
    quint32 expectedChecksum() const;
    bool isComplete() const;
    QByteArray buffer() const;

    // Appends a part unless the file is complete, and remembers its size and event bit; false (and
    // nothing changed) when the buffer already fills the announced size.
    bool appendPart(const QByteArray &bytes, bool eventBit);
    // Whether a resent part with this event bit is the last appended part again: a part arrived
    // and carried the same bit. Otherwise the first copy of the resent part was lost.
    bool repeatsLastPart(bool eventBit) const;
    // Replaces the last part by bytes: 2 when complete, 1 when the buffer is shorter than the last
    // part, pastAnnouncedSize (nothing changed), else 0. After 0, 1 or 2 the last part's size is
    // that of bytes.
    int replaceLastPart(const QByteArray &bytes);
    // 2 when complete; 1 when the buffer holds fewer than n bytes; pastAnnouncedSize when the buffer
    // without its last n bytes fills the announced size; else its last n bytes become bytes.
    int replaceTail(const QByteArray &bytes, int n);
    // Complete once the buffer has the announced size and checksum; prints both checks.
    bool verify();

private:
    // Whether a part may follow the buffer without its last replaced bytes: they leave room in the
    // announced size. Prints a line when they do not.
    bool hasRoom(int replaced, int partSize) const;

    bool m_complete = false;
    quint8 m_id;
    quint32 m_expectedSize;
    quint32 m_expectedChecksum;
    QByteArray m_buffer;
    int m_lastPartSize = 0;
    int m_lastPartEventBit = -1; // -1 until the first part
};
