/*
 * Checks new values for a settable parameter and passes them on. isValidValue tries alias keys
 * first, then the dotted IP form, then the fixed bounds; applyNewValue emits setNewValue only for
 * a value that passes and logs the rest. A bound is either a fixed value or the value of another
 * parameter, and every bound and flag is read and written under the mutex from TParameter.
 */
#include "model/mparameter.h"

#include "foundation/logsystem.h"

#include <QMutexLocker>
#include <QStringList>

namespace qel_core {
namespace network {

namespace {

// All three values must convert for T, or the check fails; the bounds may come in either order, so
// between(5, 10, 0) uses low 0 and high 10 and is true.
template <typename T, typename Convert>
bool between(const QVariant& value, const QVariant& a, const QVariant& b, Convert convert)
{
    bool okValue = false;
    bool okA = false;
    bool okB = false;
    const T x = convert(value, &okValue);
    const T first = convert(a, &okA);
    const T second = convert(b, &okB);
    if (!okValue || !okA || !okB)
        return false;
    const T low = qMin(first, second);
    const T high = qMax(first, second);
    return x >= low && x <= high;
}

bool isIpAddressText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok, 10);
        if (!ok || n < 0 || n > 255)
            return false;
    }
    return true;
}

} // namespace

MParameter::MParameter(QObject* parent)
    : TParameter(parent)
{
    flags().setFlag(EnabledFlag, true);
}

MParameter::~MParameter() = default;

int MParameter::parameterKind() const
{
    return SettableKind;
}

int MParameter::accessMode() const
{
    return ReadWriteAccess;
}

bool MParameter::isEnabled() const
{
    return testFlag(EnabledFlag);
}

void MParameter::setEnabled(bool enabled)
{
    QMutexLocker lock(&mutex());
    flags().setFlag(EnabledFlag, enabled);
}

QVariant MParameter::boundValue(const QVariant& fixedBound, const QPointer<AParameter>& boundParameter) const
{
    QVariant fixed;
    QPointer<AParameter> bound;
    {
        // Both members are copied under the lock and the other parameter is read after it is
        // released, so no call into another object runs while this mutex is held.
        QMutexLocker lock(&mutex());
        fixed = fixedBound;
        bound = boundParameter;
    }
    if (fixed.isValid())
        return fixed;
    return bound ? bound->value(false) : QVariant();
}

QVariant MParameter::min() const
{
    return boundValue(m_min, m_minParameter);
}

QVariant MParameter::max() const
{
    return boundValue(m_max, m_maxParameter);
}

void MParameter::setMin(const QVariant& min)
{
    QMutexLocker lock(&mutex());
    m_min = min;
}

void MParameter::setMax(const QVariant& max)
{
    QMutexLocker lock(&mutex());
    m_max = max;
}

void MParameter::setMinParameter(AParameter* parameter)
{
    QMutexLocker lock(&mutex());
    m_minParameter = parameter;
}

void MParameter::setMaxParameter(AParameter* parameter)
{
    QMutexLocker lock(&mutex());
    m_maxParameter = parameter;
}

bool MParameter::withinBounds(const QVariant& value, int type) const
{
    QVariant low;
    QVariant high;
    {
        QMutexLocker lock(&mutex());
        low = m_min;
        high = m_max;
    }
    if (!low.isValid() || !high.isValid())
        return true;
    // Each type compares at its own width: INT32 as qlonglong, UINT32 as qulonglong, FLOAT as
    // double.
    switch (type) {
    case INT32:
        return between<qlonglong>(value, low, high,
                                  [](const QVariant& v, bool* ok) { return v.toLongLong(ok); });
    case UINT32:
        return between<qulonglong>(value, low, high,
                                   [](const QVariant& v, bool* ok) { return v.toULongLong(ok); });
    case FLOAT:
        return between<double>(value, low, high,
                               [](const QVariant& v, bool* ok) { return v.toDouble(ok); });
    default:
        return true;
    }
}

bool MParameter::isValidValue(const QVariant& value) const
{
    if (hasAliases()) {
        Alias alias;
        // With aliases only a known alias key is valid: the value is read as an int and looked up,
        // and bounds are not checked.
        return aliasOf(value.toInt(), alias);
    }
    if (type() == IPADDR)
        return isIpAddressText(value.toString());
    return withinBounds(value, type());
}

QStringList MParameter::inputProperties() const
{
    return QStringList();
}

bool MParameter::applyNewValue(const QVariant& value)
{
    if (isValidValue(value)) {
        emit setNewValue(value);
        return true;
    }
    // A refused value is logged and nothing is emitted.
    LogSystem::instance()->debug(QStringLiteral("MParameter::setNewValueNext"),
                                 QStringLiteral("Can not set up not valid value=") + value.toString());
    return false;
}

void MParameter::setNewValueNext(const QVariant& value)
{
    // The property writer and the slot drop the result; callers that need it use applyNewValue.
    applyNewValue(value);
}

} // namespace network
} // namespace qel_core
