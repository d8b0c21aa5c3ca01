#pragma once

#include "agent/clock.h"
#include "commands/iresetstarttimeobserver.h"
#include "foundation/icontroller.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QTimer>

// Stops the agent once it has run for more than a day since its start or the last clock change
// made through the agent's commands: every check interval it looks at the elapsed time and, past
// the limit, issues the blocked stop (command 57) through the deferred queue, so the stop waits for
// a running long command. Lives in the main thread; resetStartTime may come from any thread.
class ShutdownController : public QObject, public IController, public IResetStartTimeObserver
{
    Q_OBJECT
public:
    static constexpr int CHECK_INTERVAL_MS = 1800000; // 30 minutes
    static constexpr qint64 LIMIT_MS = 86400000; // 24 hours

    explicit ShutdownController(
        Clock clock = systemClock(), int checkIntervalMs = CHECK_INTERVAL_MS, qint64 limitMs = LIMIT_MS);
    ~ShutdownController() override;

    void resetStartTime() override;
    // Always true: the count starts and the timer runs.
    bool init() override;
    void clear() override;

    QDateTime startTime() const;
    bool isRunning() const;

private slots:
    void onTimerTimeout();

private:
    Clock m_clock;
    const int m_checkIntervalMs;
    const qint64 m_limitMs;
    // Written by resetStartTime in the thread of the clock command, read by the timer.
    mutable QMutex m_startTimeMutex;
    QDateTime m_startTime;
    QTimer m_timer;
};
