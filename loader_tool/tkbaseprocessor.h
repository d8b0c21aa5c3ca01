#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include "link/np/nppacket.h"

// Base of the tool's device tasks. Each task lives in a thread of its own
// ("thread_TKBaseProcessor") and gets every answer or missed answer that the transport adapter
// reports, queued, as onReceivedNpPacket. A task ends by asking to be removed (wantToRemove);
// its thread ends with it.
class TKBaseProcessor : public QObject
{
    Q_OBJECT
public:
    TKBaseProcessor();
    ~TKBaseProcessor() override;

    // 1 software task, 2 network settings task.
    virtual int type() const = 0;
    virtual QString name() const = 0;

public slots:
    // answered: a frame came back; otherwise the request went unanswered.
    virtual void onReceivedNpPacket(const NpPacket &packet, bool answered) = 0;
    // The user's cancel: stopProcess().
    virtual void userStopped();
    // The task goes idle (later answers are ignored), clears the adapter's queue and asks to be
    // removed.
    virtual void stopProcess() = 0;

signals:
    void wantToRemove();
    void updateProgress(const QString &text, int value);

protected:
    // The common end of stopProcess: the adapter's queue cleared, removal asked.
    void finishStop();
    // A log line of the task (see MessagesManager::logMessage).
    static void log(const QString &text, bool withTime, const QColor &colour);
};
