#pragma once

#include "foundation/imapstore.h"

#include <QObject>
#include <QPointer>

// The map manager as the processors reach it: an object of the map manager's thread with the slots
// "reconfigurex()" and "closeMaps()" and the signal "reconfiguredx(bool)", which keeps the maps as
// an IMapStore. A link without a manager, or whose manager is gone, does nothing.
class MapManagerLink
{
public:
    MapManagerLink() = default;
    template <typename Manager>
    MapManagerLink(Manager* manager)
        : m_object(manager), m_store(manager)
    {
    }

    // Writes every map to its file; returns once the manager's thread has written them. False when
    // a map file could not be written (the manager logs why); true without a manager.
    bool saveMaps() const;
    // Drops every map, and with it the network model, in the manager's thread; returns once done.
    // False when the manager's thread did not take it up within the setter's wait (nothing is
    // dropped then, nor later); true without a manager.
    bool closeMaps() const;
    // Asks the manager's thread to rebuild the default network from the settings; its outcome
    // reaches the receiver's slot, which takes a bool, as a queued call. False when there is no
    // manager to ask.
    bool rebuild(QObject* receiver, const char* slot) const;
    // Cuts every connection of the rebuild's outcome to the receiver's slot.
    void forgetRebuild(QObject* receiver, const char* slot) const;

private:
    QPointer<QObject> m_object;
    IMapStore* m_store = nullptr;
};
