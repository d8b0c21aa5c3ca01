#pragma once

#include "commands/iresetstarttimesubject.h"

#include "commands/observerset.h"

// Keeps a set of observers (not owned, no duplicates). Takes no lock: observers are attached at
// start-up before any notification; notify() calls every observer in the calling thread.
class AbstractResetStartTimeSubject : public IResetStartTimeSubject
{
public:
    AbstractResetStartTimeSubject();
    ~AbstractResetStartTimeSubject() override;

    void attach(IResetStartTimeObserver* observer) override;
    void detach(IResetStartTimeObserver* observer) override;
    void notify() override;

private:
    ObserverSet<IResetStartTimeObserver> m_observers;
};
