/*
 * Gives each task its own thread and routes the transport's received packets to it as queued
 * calls, so onReceivedNpPacket runs in that thread. finishStop clears the transport queue and
 * emits wantToRemove, which ProcessesManager answers by handing the task to deleteLater.
 */
#include "loader_tool/tkbaseprocessor.h"

#include "loader_tool/messagesmanager.h"
#include "updater/nptransportadapter.h"

#include <QThread>

TKBaseProcessor::TKBaseProcessor()
{
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("thread_TKBaseProcessor"));
    // The thread object is deleted once its loop ends, which the destructor starts with quit().
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(NpTransportAdapter::instance(), &NpTransportAdapter::receivedNpPacket, this,
        &TKBaseProcessor::onReceivedNpPacket, Qt::QueuedConnection);
    moveToThread(thread);
    thread->start(QThread::InheritPriority);
}

TKBaseProcessor::~TKBaseProcessor()
{
    if (thread()->isRunning())
        thread()->quit();
}

void TKBaseProcessor::userStopped()
{
    stopProcess();
}

void TKBaseProcessor::finishStop()
{
    NpTransportAdapter::instance()->clearQueue();
    emit wantToRemove();
}

void TKBaseProcessor::log(const QString &text, bool withTime, const QColor &colour)
{
    MessagesManager::logMessage(text, withTime, colour);
}
