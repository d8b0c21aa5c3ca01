/*
 * Turns instants into local time, keeping the zone offset per thread for the second last looked
 * up.
 */
#include "foundation/localclock.h"

#include <limits>

namespace LocalClock {

QDateTime now()
{
    return at(QDateTime::currentMSecsSinceEpoch());
}

QDateTime at(qint64 msecsSinceEpoch)
{
    // A zone's offset changes on whole seconds only.
    thread_local qint64 lookedUpSecond = std::numeric_limits<qint64>::min();
    thread_local int offset = 0;
    // Floor division: -1 ms lies in second -1, where plain division would give 0.
    const qint64 second = msecsSinceEpoch >= 0 ? msecsSinceEpoch / 1000 : (msecsSinceEpoch - 999) / 1000;
    if (second != lookedUpSecond) {
        // The offset is read at that second's start.
        offset = QDateTime::fromSecsSinceEpoch(second, Qt::LocalTime).offsetFromUtc();
        lookedUpSecond = second;
    }
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, offset);
}

} // namespace LocalClock
