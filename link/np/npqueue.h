#pragma once

#include <QList>
#include <QObject>

#include "link/np/npqueueitem.h"

// The requests of one port for one destination network address: at most one in flight
// (the current item), the others waiting in priority order.
class NpQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr int timeoutsAllowed = 5;
    static constexpr int recentLife = 30;

    explicit NpQueue(QObject *parent = nullptr);
    ~NpQueue() override;

    // Inserts item; returns the item displaced by a duplicate payload (maybe item itself) or null.
    NpQueueItemPointer enqueue(NpQueueItemPointer item);
    NpQueueItemPointer takeNext();
    NpQueueItemPointer currentItem() const;
    void clearCurrent();
    QList<NpQueueItemPointer> allItems() const;
    void removeFromPriority(quint8 minimum);

    void addRecent(NpQueueItemPointer item);
    int removeRecent(const NpPacket &packet);
    void ageRecent();

    // Time-outs still allowed in a row; the transceiver counts them down and resets them.
    int timeoutsLeft = timeoutsAllowed;

    QList<NpQueueItemPointer> waitingItems() const;
    QList<NpQueueItemPointer> recentItems() const;
    QList<int> recentTicks() const;

private:
    QList<NpQueueItemPointer> m_waiting;
    NpQueueItemPointer m_current;
    QList<NpQueueItemPointer> m_recent;
    QList<int> m_recentTicks;
};
