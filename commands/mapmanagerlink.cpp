/*
 * Passes saving, closing and rebuilding of maps on to the map manager. Each call first checks the
 * guarded pointer, so a missing or deleted manager turns it into no work.
 */
#include "commands/mapmanagerlink.h"

#include "model/setter.h"

bool MapManagerLink::saveMaps() const
{
    return !m_object || m_store->saveAllMaps();
}

bool MapManagerLink::closeMaps() const
{
    // The guarded copy is captured so that the work can check the manager again in its own thread;
    // a manager deleted in the meantime is skipped.
    const QPointer<QObject> manager = m_object;
    return !manager || Setter::invoke(manager.data(), [manager] {
        if (manager)
            QMetaObject::invokeMethod(manager.data(), "closeMaps", Qt::DirectConnection);
    });
}

bool MapManagerLink::rebuild(QObject* receiver, const char* slot) const
{
    if (!m_object)
        return false;
    // The connection is queued, so the outcome reaches the receiver in the receiver's thread. It
    // stays in place until forgetRebuild cuts it.
    QObject::connect(m_object.data(), SIGNAL(reconfiguredx(bool)), receiver, slot, Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_object.data(), "reconfigurex", Qt::QueuedConnection);
    return true;
}

void MapManagerLink::forgetRebuild(QObject* receiver, const char* slot) const
{
    if (m_object)
        QObject::disconnect(m_object.data(), SIGNAL(reconfiguredx(bool)), receiver, slot);
}
