#pragma once

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>

// Watches the loaded settings files: a repeating timer compares each file's modification time
// with the recorded one and announces the files changed from outside.
// The table is guarded by a mutex the owner gives (the settings store's checker mutex);
// addFile/removeFile are called with that mutex held, the scan takes it itself.
class SettingsChecker : public QObject
{
    Q_OBJECT
public:
    static const int DEFAULT_INTERVAL_MS = 30000;

    explicit SettingsChecker(QMutex *tableMutex = nullptr, QObject *parent = nullptr);
    ~SettingsChecker() override;

    void addFile(const QString &name);
    void removeFile(const QString &name);

    int interval() const;
    // Restarts the timer with the new interval; called in the checker's thread (otherwise queued).
    void setInterval(int milliseconds);

    // Interval given to checkers made from now on; tests shorten it.
    static void setDefaultInterval(int milliseconds);
    static int defaultInterval();

signals:
    void modified(const QStringList &names);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QStringList changedFiles() const;

    QMap<QString, QDateTime> m_files;
    int m_timerId = 0;
    int m_interval = DEFAULT_INTERVAL_MS;
    QMutex m_ownMutex;
    QMutex *m_mutex;
};
