#pragma once

// Told that the program is asked to stop; may be called from any thread.
class IStopObserver
{
public:
    virtual ~IStopObserver() = default;
    virtual void stop() = 0;
};
