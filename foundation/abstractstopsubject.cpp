#include "foundation/abstractstopsubject.h"

#include "foundation/istopobserver.h"

AbstractStopSubject::AbstractStopSubject() = default;

AbstractStopSubject::~AbstractStopSubject() = default;

void AbstractStopSubject::attach(IStopObserver *observer)
{
    if (observer)
        m_observers.insert(observer);
}

void AbstractStopSubject::detach(IStopObserver *observer)
{
    if (observer)
        m_observers.remove(observer);
}

void AbstractStopSubject::notify()
{
    // A copy: an observer may detach itself while it is being told.
    const QSet<IStopObserver *> observers = m_observers;
    for (IStopObserver *observer : observers)
        observer->stop();
}
