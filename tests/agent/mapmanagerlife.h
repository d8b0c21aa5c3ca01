#pragma once

// The start and the end of a map manager of a test's own, as the agent drives them.

#include "agent/kavrixmapmanager.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <future>

// Waits for the manager's initialisation, at most 30 s.
inline bool waitInitialized(KavrixMapManager *manager)
{
    std::future<void> done = std::async(std::launch::async, [manager] { manager->waitInitialized(); });
    return done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// Clears and deletes the manager in its thread, as the agent does, and waits until the thread has gone.
inline void destroy(KavrixMapManager *manager)
{
    QPointer<QThread> thread = manager->thread();
    manager->requestClear();
    manager->deleteLater();
    QDeadlineTimer deadline(30000);
    while (thread && !deadline.hasExpired())
        QTest::qWait(10);
}
