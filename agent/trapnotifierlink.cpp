/*
 * Guards the target pointer so that setTarget, which takes the write lock, waits for every send
 * that holds the read lock.
 */
#include "agent/trapnotifierlink.h"

void TrapNotifierLink::setTarget(ITrapNotifier *target)
{
    QWriteLocker lock(&m_lock);
    m_target = target;
}

void TrapNotifierLink::sendTraps(const QList<TrapNotification> &notifications)
{
    QReadLocker lock(&m_lock);
    // With no target, the notifications are dropped.
    if (m_target)
        m_target->sendTraps(notifications);
}
