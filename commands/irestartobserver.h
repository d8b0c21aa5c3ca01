#pragma once

// Told that the agent is asked to tear down and start again; may be called from any thread.
class IRestartObserver
{
public:
    virtual ~IRestartObserver() = default;
    virtual void restart() = 0;
};
