#pragma once

#include <QObject>
#include <QPointer>

// A unit held by a registry or factory. The guard tracks the object as a plain QObject, so a unit
// that is being destroyed in its own thread is recognised and dropped without a downcast.
template <typename Unit>
struct GuardedUnit
{
    QPointer<QObject> guard;
    Unit* unit = nullptr;

    GuardedUnit() = default;
    explicit GuardedUnit(Unit* u)
        : guard(u)
        , unit(u)
    {
    }

    Unit* get() const { return guard ? unit : nullptr; }
    // Asks a live unit to release itself in its own thread. Call it under the lock that the unit's
    // end notification takes, before the owner's lifeline is cut: a unit that is ending meanwhile
    // then waits for the call, and the request is dropped with the unit.
    void releaseLater() const
    {
        if (Unit* u = get())
            QMetaObject::invokeMethod(u, [u] { u->release(); }, Qt::QueuedConnection);
    }
    // True once the unit is gone or is the object that is being destroyed.
    bool endedWith(const QObject* object) const { return guard.isNull() || guard.data() == object; }
};

// Drops from a map of GuardedUnit entries (or of types derived from it) every entry whose unit has
// ended or is the object that is being destroyed.
template <typename Map>
void dropEndedUnits(Map& units, const QObject* object)
{
    for (auto it = units.begin(); it != units.end();) {
        if (it.value().endedWith(object))
            it = units.erase(it);
        else
            ++it;
    }
}
