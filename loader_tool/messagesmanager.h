#pragma once

#include <QColor>
#include <QMutex>
#include <QObject>
#include <QString>

class QTextEdit;

// The tool's log lines and message boxes, for every thread: log lines go to the main window's log
// through queued invocations, boxes are shown in the GUI thread.
class MessagesManager : public QObject
{
    Q_OBJECT
public:
    // The process-wide record.
    struct Instance
    {
        MessagesManager *manager = nullptr; // receives the queued box requests
        QTextEdit *log = nullptr; // null until the main window hands it over, and after it is gone
        QMutex mutex; // orders the log writers
    };

    // Creates the record in the GUI thread, before any other use.
    static void init();
    static Instance *instance();
    static void setTextEdit(QTextEdit *log);
    // Appends "* " + ("[dd-MM-yyyy hh:mm:ss] " when withTime) + text in that colour; dropped
    // while there is no log.
    static void logMessage(const QString &text, bool withTime, const QColor &colour);
    // here: shown at once, modal (GUI thread only); otherwise queued to the GUI thread.
    static void errorMessage(const QString &text, bool here);
    static void infoMessage(const QString &text, bool here);

public slots:
    void showErrMsgBox(const QString &text);
    void showInfoMsgBox(const QString &text);

private:
    MessagesManager() = default;
    void onLogDestroyed(QObject *log);
};
