/*
 * Keeps one process-wide record holding the manager, the current log widget and a mutex. init
 * builds the record once. setTextEdit swaps the log and watches for its destruction. logMessage
 * formats a line and queues its colour and text to the log. The message-box calls either show a
 * modal box at once or queue the request to the manager's thread.
 */
#include "loader_tool/messagesmanager.h"

#include <QDateTime>
#include <QMessageBox>
#include <QMutexLocker>
#include <QTextEdit>

namespace {

// Created by init and not freed here; logMessage does nothing while it is null, and the other
// calls require init to have run.
MessagesManager::Instance *s_instance = nullptr;

void showBox(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text);
    box.exec();
}

} // namespace

void MessagesManager::init()
{
    // A second init keeps the first record.
    if (s_instance)
        return;
    s_instance = new MessagesManager::Instance;
    s_instance->manager = new MessagesManager;
}

MessagesManager::Instance *MessagesManager::instance()
{
    return s_instance;
}

void MessagesManager::setTextEdit(QTextEdit *log)
{
    Instance *record = instance();
    QMutexLocker locker(&record->mutex);
    if (record->log)
        disconnect(record->log, nullptr, record->manager, nullptr);
    record->log = log;
    // Forgotten under the lock, so a writer never posts to a log that is going away.
    if (log)
        connect(log, &QObject::destroyed, record->manager, &MessagesManager::onLogDestroyed,
            Qt::DirectConnection);
}

void MessagesManager::onLogDestroyed(QObject *log)
{
    QMutexLocker locker(&s_instance->mutex);
    if (s_instance->log == log)
        s_instance->log = nullptr;
}

void MessagesManager::logMessage(const QString &text, bool withTime, const QColor &colour)
{
    Instance *record = instance();
    if (!record)
        return;
    QMutexLocker locker(&record->mutex);
    if (!record->log)
        return;
    QString line = text;
    if (withTime)
        line.prepend(QLatin1Char('[')
            + QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy hh:mm:ss"))
            + QStringLiteral("] "));
    line.prepend(QStringLiteral("* "));
    // Both queued from one thread under the lock: each line keeps its own colour.
    QMetaObject::invokeMethod(record->log, "setTextColor", Qt::QueuedConnection, Q_ARG(QColor, colour));
    QMetaObject::invokeMethod(record->log, "append", Qt::QueuedConnection, Q_ARG(QString, line));
}

void MessagesManager::errorMessage(const QString &text, bool here)
{
    // The slot is called directly and blocks in the box's exec until the user closes it.
    if (here)
        instance()->manager->showErrMsgBox(text);
    else
        QMetaObject::invokeMethod(
            instance()->manager, "showErrMsgBox", Qt::QueuedConnection, Q_ARG(QString, text));
}

void MessagesManager::infoMessage(const QString &text, bool here)
{
    if (here)
        instance()->manager->showInfoMsgBox(text);
    else
        QMetaObject::invokeMethod(
            instance()->manager, "showInfoMsgBox", Qt::QueuedConnection, Q_ARG(QString, text));
}

void MessagesManager::showErrMsgBox(const QString &text)
{
    showBox(QMessageBox::Warning, QStringLiteral("Ошибка"), text);
}

void MessagesManager::showInfoMsgBox(const QString &text)
{
    showBox(QMessageBox::Information, QStringLiteral("Сообщение приложения"), text);
}
