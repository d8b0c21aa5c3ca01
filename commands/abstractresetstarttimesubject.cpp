/*
 * Passes attach and detach straight to an ObserverSet of reset-start-time observers. notify()
 * hands the set the resetStartTime member pointer, so the set calls it on each observer attached
 * at that moment.
 */
#include "commands/abstractresetstarttimesubject.h"

#include "commands/iresetstarttimeobserver.h"

AbstractResetStartTimeSubject::AbstractResetStartTimeSubject() = default;

AbstractResetStartTimeSubject::~AbstractResetStartTimeSubject() = default;

void AbstractResetStartTimeSubject::attach(IResetStartTimeObserver* observer)
{
    m_observers.attach(observer);
}

void AbstractResetStartTimeSubject::detach(IResetStartTimeObserver* observer)
{
    m_observers.detach(observer);
}

void AbstractResetStartTimeSubject::notify()
{
    m_observers.notify(&IResetStartTimeObserver::resetStartTime);
}
