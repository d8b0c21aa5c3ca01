#pragma once

#include <QMutex>
#include <QObject>

class TKBaseProcessor;

// Creates the tool's device tasks and admits one at a time. Lives in its own thread
// ("thread_ProcessesManager"); the mutex guards the current task, which is alive while it is
// current: it is forgotten under the mutex before it is handed to deleteLater.
class ProcessesManager : public QObject
{
    Q_OBJECT
public:
    // Created on first use (in the GUI thread), never deleted.
    static ProcessesManager *instance();

    // A new task of type 1 (software) or 2 (network settings), now current; null for another type,
    // or while a task is current (an information box names the busy task).
    TKBaseProcessor *createProcessor(int type);
    TKBaseProcessor *currentProcessor();
    // The stop of a run: under the mutex, the current task's destroyed() is cut from the receiver
    // and its userStopped() is invoked queued, so a task that is being removed is never touched.
    void stopCurrentProcessor(QObject *receiver);

public slots:
    // The task created as number serial asked to be removed: while it is current it is forgotten
    // and handed to deleteLater. A task asks again when it was stopped after it had stopped itself;
    // by then it may be gone and the next task current, maybe at the same address, so tasks are
    // told apart by their serial number, not by their address.
    void removeCurrentProcessor(quint64 serial);
    void currentProcessorDestroyed(QObject *task);

private:
    ProcessesManager();

    QMutex m_mutex;
    TKBaseProcessor *m_current = nullptr;
    quint64 m_currentSerial = 0; // of the current task; counts the tasks created
};
