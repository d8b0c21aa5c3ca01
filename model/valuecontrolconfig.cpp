/*
 * Decides the alarm state of a telemetry parameter and writes it with setAvary. A parameter that
 * cannot or need not be watched, or has no raw value, is never in alarm. One with aliases is in
 * alarm when its raw value differs from normal(). Any other has its scaled value compared with
 * minC() and maxC() as the type that controlType() names.
 */
#include "model/valuecontrolconfig.h"

#include "model/codec/basicdatatype.h"
#include "model/tparameter.h"

namespace qel_core {
namespace network {

namespace {

// True when the value lies outside the limits; limits that are invalid or do not convert
// do not count, a value equal to a limit is inside.
template <typename T, typename Convert>
bool outOfRange(const QVariant& value, const QVariant& low, const QVariant& high, Convert convert)
{
    bool ok = false;
    const T x = convert(value, &ok);
    // A value that does not convert to T counts as out of range.
    if (!ok)
        return true;
    if (low.isValid()) {
        const T l = convert(low, &ok);
        if (ok && x < l)
            return true;
    }
    if (high.isValid()) {
        const T h = convert(high, &ok);
        if (ok && x > h)
            return true;
    }
    return false;
}

} // namespace

ValueControlConfig::~ValueControlConfig() = default;

void ValueControlConfig::check(TParameter* p) const
{
    if (!p)
        return;
    const QVariant raw = p->value(false);
    if (!p->isControllable() || !p->isControlled() || !raw.isValid()) {
        p->setAvary(false);
        return;
    }
    if (p->hasAliases()) {
        p->setAvary(raw.toLongLong() != p->normal().toLongLong());
        return;
    }

    const QVariant scaled = p->value(true);
    const QVariant low = p->minC();
    const QVariant high = p->maxC();
    bool out = false;
    // For example, FLOAT with limits 0 and 50 and a scaled value of 50.5 gives an alarm, while 50
    // does not; a control type other than the three listed never gives one.
    switch (p->controlType()) {
    case INT32:
        out = outOfRange<qlonglong>(scaled, low, high,
                                    [](const QVariant& v, bool* ok) { return v.toLongLong(ok); });
        break;
    case UINT32:
        out = outOfRange<qulonglong>(scaled, low, high,
                                     [](const QVariant& v, bool* ok) { return v.toULongLong(ok); });
        break;
    case FLOAT:
        out = outOfRange<double>(scaled, low, high,
                                 [](const QVariant& v, bool* ok) { return v.toDouble(ok); });
        break;
    default:
        break;
    }
    p->setAvary(out);
}

} // namespace network
} // namespace qel_core
