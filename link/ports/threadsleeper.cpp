/*
 * Sleeps the calling thread; zero or negative milliseconds return at once.
 */
#include "link/ports/threadsleeper.h"

#include <QThread>

void ThreadSleeper::msleep(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}
