#pragma once

class IStopObserver;

// Announces a stop to its observers.
class IStopSubject
{
public:
    virtual ~IStopSubject() = default;
    virtual void attach(IStopObserver *observer) = 0;
    virtual void detach(IStopObserver *observer) = 0;
    virtual void notify() = 0;
};
