#pragma once

// Told that the board's clock was changed through a command, so the 24-hour count starts again;
// may be called from any thread.
class IResetStartTimeObserver
{
public:
    virtual ~IResetStartTimeObserver() = default;
    virtual void resetStartTime() = 0;
};
