#pragma once

#include "agent/itrapnotifier.h"

#include <QReadWriteLock>

// The trap strategies' way to the SNMP agent: they keep this link, not the agent, so the agent can
// be let go while traps are being produced in the map manager's thread. setTarget(nullptr) returns
// only after every send in progress has left the target; later sends are dropped.
class TrapNotifierLink : public ITrapNotifier
{
public:
    void setTarget(ITrapNotifier *target);
    void sendTraps(const QList<TrapNotification> &notifications) override;

private:
    // Read-locked for the length of a send (the target takes no lock of ours, so no cycle can form);
    // write-locked to change the target.
    QReadWriteLock m_lock;
    ITrapNotifier *m_target = nullptr;
};
