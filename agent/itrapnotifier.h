#pragma once

#include "agent/trapnotification.h"

#include <QList>
#include <QObject>

// Sink of the trap strategies: sends a list of bindings as one notification.
class ITrapNotifier
{
public:
    virtual ~ITrapNotifier() = default;
    virtual void sendTraps(const QList<TrapNotification>& notifications) = 0;
};

Q_DECLARE_INTERFACE(ITrapNotifier, "ru.tarvex.kavrix.ITrapNotifier")
