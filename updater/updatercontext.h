#pragma once

#include <QMap>
#include <QSharedPointer>
#include <QString>

#include "updater/receivedfile.h"

// What the packet processors share: the files being received, the output folder and what has
// been written there so far.
class UpdaterContext
{
public:
    // Results of finishFile.
    enum FinishResult
    {
        Written = 0,
        NoSuchFile = -1,
        CheckFailed = -2,
        NoOutputFolder = -3,
        WriteFailed = -5 // the file could not be written; an older file of that name stays as it was
    };

    explicit UpdaterContext(const QString &outputFolder);

    // A new file replaces any entry of that id.
    void startFile(quint8 id, quint32 size, quint32 checksum);
    // -1 without an entry of that id, -2 when the file already fills its announced size (the file
    // stays as it was), else 0.
    int appendPart(quint8 id, const QByteArray &bytes, bool eventBit);
    // A resent part: replaces the last part when it repeats it (same event bit), else it is the
    // lost first copy and is appended. -1 without an entry, else ReceivedFile::replaceLastPart
    // (ReceivedFile::pastAnnouncedSize also for an append to a file that fills its size).
    int replaceLastPart(quint8 id, const QByteArray &bytes, bool eventBit);
    // With size and checksum 0 whether the id has an entry, else whether it has one with both.
    bool hasFile(quint8 id, quint32 size, quint32 checksum) const;
    QSharedPointer<ReceivedFile> file(quint8 id) const;
    // Verifies the file and writes it into the output folder under its file name; the entry goes
    // once written or once the write failed.
    FinishResult finishFile(quint8 id);
    // Writes text (UTF-8, no line end) into name in the output folder.
    bool writeSettingsFile(const QString &name, const QString &text);

    void fileReceived();
    void settingsReceived();
    bool isFileReceived() const;
    bool isSettingsReceived() const;

private:
    bool enterOutputFolder() const;

    quint8 m_currentFileId = 0;
    QMap<quint8, QSharedPointer<ReceivedFile>> m_files;
    QString m_outputFolder;
    bool m_fileFlag = false;
    bool m_settingsFlag = false;
};
