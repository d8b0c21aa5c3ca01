#pragma once

class IRestartObserver;

// Announces a restart to its observers.
class IRestartSubject
{
public:
    virtual ~IRestartSubject() = default;
    virtual void attach(IRestartObserver* observer) = 0;
    virtual void detach(IRestartObserver* observer) = 0;
    virtual void notify() = 0;
};
