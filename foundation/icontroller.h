#pragma once

// Start and teardown of a controller or of the agent. clear() must be harmless whether or not
// init() ran or succeeded.
class IController
{
public:
    virtual ~IController() = default;
    // false: the start-up failed.
    virtual bool init() = 0;
    virtual void clear() = 0;
};
