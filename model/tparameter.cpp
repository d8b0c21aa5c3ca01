/*
 * Implements a telemetry, read-access parameter. Its requested, autoupdate, controlled and
 * controllable flags live in the base flags under the parameter mutex. It keeps an alias table
 * from integer values to texts, and alarm limits (min, max, normal) and a severity held as dynamic
 * properties. A min, max or normal limit is either an own property or the name of another
 * parameter in the same block; readLimit and writeLimit follow a valid reference to that parameter
 * and otherwise use the own property, and neither acts while the parameter is not controllable.
 * shareAliases swaps the table for an equal one kept in a process-wide pool, and displayValue
 * turns a value into text.
 */
#include "model/tparameter.h"

#include "foundation/logsystem.h"
#include "model/ablock.h"
#include "model/codec/dataconverter.h"
#include "model/setter.h"

#include <QMutexLocker>
#include <QtMath>

#include <algorithm>

namespace qel_core {
namespace network {

namespace {

// Dynamic property names: the underscore names hold own limit values, and the "ref" names hold the
// name of a parameter in the same block that supplies the limit.
const char kMinOwn[] = "minC_";
const char kMaxOwn[] = "maxC_";
const char kNormalOwn[] = "normal_";
const char kSeverityOwn[] = "severity_";
const char kMinRef[] = "minCref";
const char kMaxRef[] = "maxCref";
const char kNormalRef[] = "normalref";

// Alias tables by content, so that equal tables are held once. A table that only the pool
// still holds (its parameters are gone) is dropped when the next table comes.
class AliasTablePool
{
public:
    // The key is built before locking. Tables whose data only the pool still holds (detached) are
    // pruned first; then an equal held table is returned, or the given one is stored and returned.
    QHash<int, Alias> shared(const QHash<int, Alias>& table)
    {
        const QString key = keyOf(table);
        QMutexLocker lock(&m_mutex);
        for (auto it = m_tables.begin(); it != m_tables.end();) {
            if (it.value().isDetached())
                it = m_tables.erase(it);
            else
                ++it;
        }
        const auto held = m_tables.constFind(key);
        if (held != m_tables.cend())
            return held.value();
        m_tables.insert(key, table);
        return table;
    }

private:
    // Every value with its text, visibility and command, by value; texts go with their length.
    static QString keyOf(const QHash<int, Alias>& table)
    {
        // Keys are sorted so the result does not depend on hash order. Length prefixes keep texts
        // containing ':' or ';' from colliding. For example, value 1 with visible text "On" and no
        // command gives "1:2:Onv;".
        QList<int> values = table.keys();
        std::sort(values.begin(), values.end());
        QString key;
        for (int value : qAsConst(values)) {
            const Alias& alias = *table.constFind(value);
            const QVariant command = alias.command();
            key += QString::number(value) + QLatin1Char(':') + QString::number(alias.text().size())
                + QLatin1Char(':') + alias.text() + (alias.isVisible() ? QLatin1Char('v') : QLatin1Char('h'));
            if (command.isValid())
                key += QString::fromLatin1(command.typeName()) + QLatin1Char(':')
                    + QString::number(command.toString().size()) + QLatin1Char(':') + command.toString();
            key += QLatin1Char(';');
        }
        return key;
    }

    QMutex m_mutex;
    QHash<QString, QHash<int, Alias>> m_tables;
};

AliasTablePool& aliasTablePool()
{
    // Function-local static, created on first use and shared by all parameters.
    static AliasTablePool pool;
    return pool;
}

} // namespace

TParameter::TParameter(QObject* parent)
    : AParameter(parent)
{
    // A new parameter is controllable by default; requested, autoupdate and controlled start off.
    flags().setFlag(RequestedFlag, false);
    flags().setFlag(AutoupdateFlag, false);
    flags().setFlag(ControlledFlag, false);
    flags().setFlag(ControllableFlag, true);
}

TParameter::~TParameter() = default;

int TParameter::parameterKind() const
{
    return TelemetryKind;
}

int TParameter::accessMode() const
{
    return ReadAccess;
}

void TParameter::setControllable(bool on)
{
    QMutexLocker lock(&mutex());
    flags().setFlag(ControllableFlag, on);
}

void TParameter::setRequested(bool on)
{
    QMutexLocker lock(&mutex());
    flags().setFlag(RequestedFlag, on);
}

int TParameter::controlType() const
{
    return type();
}

bool TParameter::isRequested() const
{
    return testFlag(RequestedFlag);
}

bool TParameter::isAutoupdate() const
{
    return testFlag(AutoupdateFlag);
}

bool TParameter::isControlled() const
{
    return testFlag(ControlledFlag);
}

bool TParameter::isControllable() const
{
    return testFlag(ControllableFlag);
}

bool TParameter::hasAliases() const
{
    QMutexLocker lock(&mutex());
    return !m_aliases.isEmpty();
}

void TParameter::addAlias(int value, const Alias& alias)
{
    {
        QMutexLocker lock(&mutex());
        // The first alias for a value wins. A duplicate is dropped and logged after the lock is
        // released.
        if (!m_aliases.contains(value)) {
            m_aliases.insert(value, alias);
            return;
        }
    }
    LogSystem::instance()->debug(QStringLiteral("TParameter::addAlias"),
                                 QStringLiteral("Cannot add alias, key already exist"));
}

void TParameter::shareAliases()
{
    QHash<int, Alias> own;
    {
        QMutexLocker lock(&mutex());
        own = m_aliases;
    }
    // An empty table is not pooled. The pool call runs outside the parameter's lock.
    if (own.isEmpty())
        return;
    const QHash<int, Alias> shared = aliasTablePool().shared(own);
    QMutexLocker lock(&mutex());
    // A change in between keeps the parameter's own table.
    if (m_aliases.isSharedWith(own))
        m_aliases = shared;
}

QMap<int, QString> TParameter::visibleAliases() const
{
    QMutexLocker lock(&mutex());
    QMap<int, QString> out;
    for (auto it = m_aliases.cbegin(); it != m_aliases.cend(); ++it) {
        if (it.value().isVisible())
            out.insert(it.key(), it.value().text());
    }
    return out;
}

QMap<int, QString> TParameter::aliases() const
{
    QMutexLocker lock(&mutex());
    QMap<int, QString> out;
    for (auto it = m_aliases.cbegin(); it != m_aliases.cend(); ++it)
        out.insert(it.key(), it.value().text());
    return out;
}

bool TParameter::aliasOf(int value, Alias& alias) const
{
    QMutexLocker lock(&mutex());
    auto it = m_aliases.constFind(value);
    if (it == m_aliases.cend())
        return false;
    alias = it.value();
    return true;
}

QString TParameter::units() const
{
    return m_units;
}

void TParameter::setUnits(const QString& units)
{
    m_units = units;
}

QString TParameter::dalias() const
{
    return m_dalias;
}

void TParameter::setDalias(const QString& dalias)
{
    QMutexLocker lock(&mutex());
    m_dalias = dalias;
}

// Returns null when the reference property is missing or the parameter has no block; otherwise the
// block looks up the parameter by the stored name.
QSharedPointer<AParameter> TParameter::referenced(const char* reference) const
{
    const QVariant ref = property(reference);
    ABlock* owner = block();
    if (!ref.isValid() || !owner)
        return QSharedPointer<AParameter>();
    return owner->parameterByName(ref.toString());
}

QVariant TParameter::readLimit(const char* reference, const char* own) const
{
    if (!isControllable())
        return QVariant();
    // When a reference is set but its parameter is not found, the result is invalid rather than
    // the own property.
    if (property(reference).isValid() && block()) {
        const QSharedPointer<AParameter> other = referenced(reference);
        return other ? other->value(false) : QVariant();
    }
    return property(own);
}

QVariant TParameter::minC() const
{
    return readLimit(kMinRef, kMinOwn);
}

QVariant TParameter::maxC() const
{
    return readLimit(kMaxRef, kMaxOwn);
}

QVariant TParameter::normal() const
{
    // A normal value exists only for parameters with aliases.
    if (!hasAliases())
        return QVariant();
    return readLimit(kNormalRef, kNormalOwn);
}

QVariant TParameter::severity() const
{
    // Severity has no reference form and is read only from the own property.
    return isControllable() ? property(kSeverityOwn) : QVariant();
}

void TParameter::writeLimit(const char* reference, const char* own, const QVariant& value)
{
    if (!isControllable())
        return;
    // When the referenced parameter is not found, the write falls back to the own property.
    if (property(reference).isValid() && block()) {
        const QSharedPointer<AParameter> other = referenced(reference);
        if (other) {
            // A settable parameter sends the new limit to its device; the builder connects
            // the referenced parameter's updated() to ours, so the check follows its value.
            Setter::setProperty(other.data(), QStringLiteral("value"), value);
            return;
        }
    }
    // A new own limit changes the alarm state at once, not at the next value.
    if (Setter::setProperty(this, QString::fromLatin1(own), value))
        emit updated();
}

void TParameter::setMaxControl(const QVariant& value)
{
    writeLimit(kMaxRef, kMaxOwn, value);
}

void TParameter::setMinControl(const QVariant& value)
{
    writeLimit(kMinRef, kMinOwn, value);
}

void TParameter::setNormal(const QVariant& value)
{
    if (!hasAliases())
        return;
    writeLimit(kNormalRef, kNormalOwn, value);
}

void TParameter::setAvaryType(const QVariant& value)
{
    if (!isControllable() || value.isNull())
        return;
    if (Setter::setProperty(this, QString::fromLatin1(kSeverityOwn), value))
        emit updated();
}

void TParameter::writeReference(const char* reference, const QString& name)
{
    if (!isControllable())
        return;
    // The name is stored as given; whether the parameter exists is checked only when a limit is
    // read or written.
    Setter::setProperty(this, QString::fromLatin1(reference), QVariant(name));
}

void TParameter::setMaxControlRef(const QString& name)
{
    writeReference(kMaxRef, name);
}

void TParameter::setMinControlRef(const QString& name)
{
    writeReference(kMinRef, name);
}

void TParameter::setNormalRef(const QString& name)
{
    writeReference(kNormalRef, name);
}

bool TParameter::referenceSettable(const char* reference) const
{
    const QSharedPointer<AParameter> other = referenced(reference);
    // Settable when there is no referenced parameter (including when there is no block) or when it
    // has read-write access.
    return !other || other->accessMode() == ReadWriteAccess;
}

bool TParameter::isMinControlRefSettable() const
{
    return referenceSettable(kMinRef);
}

bool TParameter::isMaxControlRefSettable() const
{
    return referenceSettable(kMaxRef);
}

bool TParameter::isNormalRefSettable() const
{
    return referenceSettable(kNormalRef);
}

void TParameter::setAutoupdate(bool on)
{
    // parameterStateChanged goes out only on a real change, after the lock is released.
    if (isAutoupdate() == on)
        return;
    {
        QMutexLocker lock(&mutex());
        flags().setFlag(AutoupdateFlag, on);
    }
    emit parameterStateChanged(AutoupdateChangedReason, QVariant(on));
}

void TParameter::setValueControl(bool on)
{
    if (!isControllable())
        return;
    // modified follows only a real change, while updated is emitted on every call so the alarm
    // check reruns.
    if (on != isControlled()) {
        {
            QMutexLocker lock(&mutex());
            flags().setFlag(ControlledFlag, on);
        }
        // The block announces the change before the parameter's own signal goes out.
        if (ABlock* owner = block())
            owner->onParameterModified();
        emit modified();
    }
    emit updated();
}

void TParameter::onUpdateNext(quint8 priority)
{
    // Repeated requests before the answer clears the flag collapse into one updateParameter.
    if (isRequested())
        return;
    setRequested(true);
    emit updateParameter(priority);
}

QString TParameter::displayValue(const QVariant& value) const
{
    QVariant v = value.isValid() ? value : this->value(false);
    if (!v.isValid())
        return QString();

    // With aliases, the value is read as an int; when it has no alias, dalias is shown, or the raw
    // text if dalias is empty.
    if (hasAliases()) {
        Alias alias;
        if (aliasOf(v.toInt(), alias))
            return alias.text();
        const QString shown = dalias();
        return shown.isEmpty() ? v.toString() : shown;
    }

    const int t = type();
    if (t == FLOAT) {
        const double x = v.toDouble();
        const QVariant precision = property("precision");
        int decimals = precision.isValid() ? precision.toInt() : 2;
        const double magnitude = qAbs(x);
        char notation = 'E';
        // Magnitudes between 0.001 and 50000, or below 1e-10, use 'f' unless display_format is "E"
        // in any case; all others always use 'E'. With no precision 2 decimals are used; a
        // negative precision gives 2 for 'f' and 1 for 'E'. For 1e6 the text is "1.00E+06".
        if ((magnitude > 0.001 && magnitude < 50000.0) || magnitude < 1e-10) {
            const bool wanted = property("display_format").toString().compare(QLatin1String("E"),
                                                                            Qt::CaseInsensitive)
                == 0;
            notation = wanted ? 'E' : 'f';
        }
        if (decimals < 0)
            decimals = notation == 'f' ? 2 : 1;
        QString text = QString::number(x, notation, decimals);
        // Any value that prints like zero at this precision becomes "0"; for example 0.001 with 2
        // decimals prints "0.00", so "0" is returned.
        if (text.compare(QString::number(0.0, notation, decimals), Qt::CaseInsensitive) == 0)
            return QStringLiteral("0");
        // Only zeros of a fraction go: "100" keeps its value and "1.00E+00" its exponent.
        if (text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('E'), Qt::CaseInsensitive)) {
            // One zero is chopped at a time while two trail. "3.000" becomes "3.00", then "3.0",
            // and stops there; "12.50" is kept.
            while (text.size() >= 2 && text.endsWith(QLatin1String("00")))
                text.chop(1);
        }
        return text;
    }
    // Text types from TEXT_NONE to TEXT_HEX go to DataConverter. Other types try display_hint, and
    // if the hint gives no text, the plain string form is used.
    if (t >= TEXT_NONE && t <= TEXT_HEX)
        return DataConverter::toText(v, t);

    const QString hint = property("display_hint").toString();
    if (!hint.isEmpty()) {
        const QString text = DataConverter::toTextByHint(v, hint, t);
        if (!text.isEmpty())
            return text;
    }
    return v.toString();
}

} // namespace network
} // namespace qel_core
