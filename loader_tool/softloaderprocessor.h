#pragma once

#include "loader_tool/tkbaseprocessor.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>

class UpdaterPacket;

// Sends a software package to the updater file by file: StartGettingFile, the file in parts of
// 30 bytes, FinishGettingFile, one request outstanding at a time, with progress and a log line for
// every failure. A package is a zip archive holding "version.txt" and any of the files that the
// file ids 1 to 20 name.
class SoftLoaderProcessor : public TKBaseProcessor
{
    Q_OBJECT
public:
    static constexpr int idle = 255;
    static constexpr int partSize = 30;
    static constexpr int softwareFileCount = 20;

    int type() const override;
    QString name() const override;

public slots:
    // search: repeat the first StartGettingFile every second until the device answers.
    void loadSoft(const QString &path, bool search);
    void onReceivedNpPacket(const NpPacket &packet, bool answered) override;
    void stopProcess() override;

private:
    struct FileRecord
    {
        QByteArray content;
        int size = 0;
        int id = 0;
    };

    // Reads the version and the known files; false for a package that cannot be sent whole.
    bool readPackage(const QString &path);
    bool startNextFile();
    bool startTransfer();
    bool sendNextPart();
    void handleErrorAnswer(quint8 code, quint8 id);
    void onAnswer(const UpdaterPacket &answer);
    // Sends the last request again; the task stops when the adapter refuses.
    void resendOrStop();
    void send(quint8 command, const QByteArray &data, int seconds);

    int m_state = idle;
    QList<QSharedPointer<FileRecord>> m_files;
    QList<QByteArray> m_parts;
    int m_totalParts = 0;
    bool m_search = false;
    quint8 m_version = 0;
};
