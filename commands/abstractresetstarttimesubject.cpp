#include "commands/abstractresetstarttimesubject.h"

#include "agent/iresetstarttimeobserver.h"

AbstractResetStartTimeSubject::AbstractResetStartTimeSubject() = default;

AbstractResetStartTimeSubject::~AbstractResetStartTimeSubject() = default;

void AbstractResetStartTimeSubject::attach(IResetStartTimeObserver* observer)
{
    if (observer)
        m_observers.insert(observer);
}

void AbstractResetStartTimeSubject::detach(IResetStartTimeObserver* observer)
{
    if (observer)
        m_observers.remove(observer);
}

void AbstractResetStartTimeSubject::notify()
{
    // A copy: an observer may detach itself while it is being told.
    const QSet<IResetStartTimeObserver*> observers = m_observers;
    for (IResetStartTimeObserver* observer : observers)
        observer->resetStartTime();
}
