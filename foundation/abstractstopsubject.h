#pragma once

#include "foundation/istopsubject.h"

#include <QSet>

class IStopObserver;

// Keeps a set of stop observers (not owned). Takes no lock: observers are attached at start-up
// before any notification; notify() calls every observer in the calling thread.
class AbstractStopSubject : public IStopSubject
{
public:
    AbstractStopSubject();
    ~AbstractStopSubject() override;

    void attach(IStopObserver *observer) override;
    void detach(IStopObserver *observer) override;
    void notify() override;

private:
    QSet<IStopObserver *> m_observers;
};
