/*
 * Forwards attach and detach to an ObserverSet of restart observers. notify() has the set call
 * restart on each observer currently attached.
 */
#include "commands/abstractrestartsubject.h"

#include "commands/irestartobserver.h"

AbstractRestartSubject::AbstractRestartSubject() = default;

AbstractRestartSubject::~AbstractRestartSubject() = default;

void AbstractRestartSubject::attach(IRestartObserver* observer)
{
    m_observers.attach(observer);
}

void AbstractRestartSubject::detach(IRestartObserver* observer)
{
    m_observers.detach(observer);
}

void AbstractRestartSubject::notify()
{
    m_observers.notify(&IRestartObserver::restart);
}
