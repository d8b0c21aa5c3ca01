#include "commands/abstractrestartsubject.h"

#include "agent/irestartobserver.h"

AbstractRestartSubject::AbstractRestartSubject() = default;

AbstractRestartSubject::~AbstractRestartSubject() = default;

void AbstractRestartSubject::attach(IRestartObserver* observer)
{
    if (observer)
        m_observers.insert(observer);
}

void AbstractRestartSubject::detach(IRestartObserver* observer)
{
    if (observer)
        m_observers.remove(observer);
}

void AbstractRestartSubject::notify()
{
    // A copy: an observer may detach itself while it is being told.
    const QSet<IRestartObserver*> observers = m_observers;
    for (IRestartObserver* observer : observers)
        observer->restart();
}
