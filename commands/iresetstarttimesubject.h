#pragma once

class IResetStartTimeObserver;

// Announces a change of the board's clock to its observers.
class IResetStartTimeSubject
{
public:
    virtual ~IResetStartTimeSubject() = default;
    virtual void attach(IResetStartTimeObserver* observer) = 0;
    virtual void detach(IResetStartTimeObserver* observer) = 0;
    virtual void notify() = 0;
};
