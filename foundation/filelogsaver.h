#pragma once

#include "foundation/abstractlogsaver.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <functional>

// Writes the log records into one UTF-8 file a day ("kavrixagent_dd_MM_yyyy.log") in a folder,
// caps the size of a day's file and deletes files older than a number of days.
class FileLogSaver : public AbstractLogSaver
{
    Q_OBJECT
    Q_PROPERTY(QString Directory READ directory WRITE setDirectory)
public:
    // Gives the current local date and time; the real clock unless a test injects another one.
    using Clock = std::function<QDateTime()>;

    FileLogSaver(int days, qint64 maxSizePerDay, const QString &directory, QObject *parent = nullptr);
    FileLogSaver(
        Clock clock, int days, qint64 maxSizePerDay, const QString &directory, QObject *parent = nullptr);
    ~FileLogSaver() override;

    // A changed value deletes old files at once.
    void setDays(int days);
    int days() const;
    // Bytes per day; 0 or less: no limit. Applies from the next record.
    void setMaxSize(qint64 maxSizePerDay);
    qint64 maxSize() const;

    QString directory() const;
    // Continues the log in another folder; the old file names the new one at its end.
    void setDirectory(const QString &directory);

    // Full name of the day file in use.
    QString fileName() const;

public slots:
    void appendMessage(const Message &message) override;

private:
    void openFile(const QString &folder);
    void checkDay();
    void removeOldLogs();
    static void makeDir(const QString &folder);
    QString dayFileName(const QString &folder) const;
    QDateTime now() const;

    QDate m_currentDate;
    QFile m_file;
    QFileInfo m_fileInfo;
    QString m_directory;
    qint64 m_maxSize;
    int m_days;
    Clock m_clock;
};
