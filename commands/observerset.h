#pragma once

#include <QSet>

// The observers of a subject: not owned, no duplicates, null refused. Takes no lock: observers
// are attached at start-up before any notification; notify() tells every observer in the
// calling thread.
template <typename Observer>
class ObserverSet
{
public:
    void attach(Observer* observer)
    {
        if (observer)
            m_observers.insert(observer);
    }

    void detach(Observer* observer)
    {
        if (observer)
            m_observers.remove(observer);
    }

    void notify(void (Observer::*tell)())
    {
        // A copy: an observer may detach itself while it is being told.
        const QSet<Observer*> observers = m_observers;
        for (Observer* observer : observers)
            (observer->*tell)();
    }

private:
    QSet<Observer*> m_observers;
};
