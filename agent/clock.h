#pragma once

#include <QDateTime>

#include <functional>

// The local time as a controller reads it; tests hand in a clock of their own.
using Clock = std::function<QDateTime()>;

inline Clock systemClock()
{
    return [] { return QDateTime::currentDateTime(); };
}
