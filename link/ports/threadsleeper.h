#pragma once

// The program's one way to pause the calling thread.
class ThreadSleeper
{
public:
    static void msleep(int ms);
};
