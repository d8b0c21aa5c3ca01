/*
 * Holds a parameter's value in memory rather than reading it from a device. The value, the
 * property list and the target are read and written under the inherited mutex. setValue stores a
 * changed value and emits updated after releasing the lock, while applyNewValue first rejects what
 * isValidValue refuses. A sent value is passed on to the target when the target is an MParameter.
 * An update request is answered at once with responsed(true), without any device exchange.
 */
#include "model/unitparam.h"

#include <QMutexLocker>

namespace qel_core {
namespace network {

UnitParam::UnitParam(QObject* parent)
    : MParameter(parent)
{
    setType(INT32);
}

UnitParam::~UnitParam() = default;

QVariant UnitParam::value(bool scaled) const
{
    Q_UNUSED(scaled);
    QMutexLocker lock(&mutex());
    return m_value;
}

void UnitParam::setValue(const QVariant& value)
{
    {
        QMutexLocker lock(&mutex());
        // An equal value changes nothing and emits nothing, so listeners hear only real changes.
        if (m_value == value)
            return;
        m_value = value;
    }
    emit updated();
}

QString UnitParam::protocol() const
{
    return QString("");
}

QString UnitParam::title() const
{
    return name();
}

bool UnitParam::usesTime() const
{
    QMutexLocker lock(&mutex());
    return !m_target.isNull();
}

bool UnitParam::storeSentValue(const QVariant& value)
{
    QPointer<QObject> target;
    {
        QMutexLocker lock(&mutex());
        target = m_target;
    }
    // Returns true whenever the target is still alive, even if it is not an MParameter and so
    // receives nothing.
    if (!target)
        return false;
    if (auto* settable = qobject_cast<MParameter*>(target.data()))
        settable->setValue(value);
    return true;
}

bool UnitParam::applyNewValue(const QVariant& value)
{
    if (!isValidValue(value))
        return false;
    setValue(value);
    return true;
}

void UnitParam::setNewValueNext(const QVariant& value)
{
    applyNewValue(value);
}

void UnitParam::onUpdateNext(quint8 priority)
{
    Q_UNUSED(priority);
    emit responsed(true);
}

QStringList UnitParam::propertyList() const
{
    QMutexLocker lock(&mutex());
    return m_propertyList;
}

void UnitParam::setPropertyList(const QStringList& list)
{
    QMutexLocker lock(&mutex());
    m_propertyList = list;
}

void UnitParam::setTarget(QObject* target)
{
    QMutexLocker lock(&mutex());
    m_target = target;
}

} // namespace network
} // namespace qel_core
