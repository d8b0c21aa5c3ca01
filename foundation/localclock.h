#pragma once

#include <QDateTime>

// The local date and time for what reads the clock very often (every log record). Each reading of
// the local time looks the time zone up again (the zone file's state is read); here the offset
// from UTC is looked up once a second per thread, so a changed zone shows from the next second on.
namespace LocalClock {

// Now, as local date and time (its time spec is the offset from UTC that holds now).
QDateTime now();

// The instant msecsSinceEpoch (UTC) as local date and time.
QDateTime at(qint64 msecsSinceEpoch);

} // namespace LocalClock
