#pragma once

#include "commands/irestartsubject.h"

#include "commands/observerset.h"

// Keeps a set of observers (not owned, no duplicates). Takes no lock: observers are attached at
// start-up before any notification; notify() calls every observer in the calling thread.
class AbstractRestartSubject : public IRestartSubject
{
public:
    AbstractRestartSubject();
    ~AbstractRestartSubject() override;

    void attach(IRestartObserver* observer) override;
    void detach(IRestartObserver* observer) override;
    void notify() override;

private:
    ObserverSet<IRestartObserver> m_observers;
};
