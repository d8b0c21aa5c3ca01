/*
 * Keeps the requests for one destination: a list of waiting items, at most one current item taken
 * by takeNext, and a list of recent items. The waiting list is kept in descending priority value,
 * with payload duplicates resolved by enqueue. The current item stays until clearCurrent or
 * removeFromPriority, so takeNext yields nothing while one is in flight. Recent items live in a
 * list parallel to m_recentTicks. addRecent, removeRecent and ageRecent always change both
 * together, so index i in one matches index i in the other.
 */
#include "link/np/npqueue.h"

namespace {

// Items with this priority value or higher are appended at the end without any duplicate check.
constexpr quint8 appendPriority = 10;

bool hasPayload(const NpQueueItemPointer &item, const QByteArray &payload)
{
    return item && item->packet.payload() == payload;
}

} // namespace

NpQueue::NpQueue(QObject *parent)
    : QObject(parent)
{
}

NpQueue::~NpQueue() = default;

NpQueueItemPointer NpQueue::enqueue(NpQueueItemPointer item)
{
    if (!item)
        return {};
    const quint8 priority = item->priority;
    // For example, priority 12 goes to the end even when an equal payload already waits.
    if (priority >= appendPriority) {
        m_waiting.append(item);
        return {};
    }
    // Pass every waiting item of greater priority value; a duplicate among them refuses the newcomer.
    const QByteArray payload = item->packet.payload();
    int position = 0;
    bool duplicateAhead = false;
    // Trace for values 5, then 3, then 7: 5 goes in at 0; 3 passes 5 and goes in at 1; 7 stops at
    // 5 and goes in at 0, giving [7, 5, 3]. A newcomer lands before the waiting items of equal
    // value.
    while (position < m_waiting.size()) {
        const NpQueueItemPointer &waiting = m_waiting.at(position);
        if (waiting && waiting->priority <= priority)
            break;
        // A null waiting item has no payload and never counts as a duplicate.
        if (hasPayload(waiting, payload))
            duplicateAhead = true;
        ++position;
    }
    // The newcomer itself is returned as refused, and the list stays unchanged.
    if (duplicateAhead)
        return item;
    m_waiting.insert(position, item);
    // Behind the newcomer, the first older item with the same payload is taken out and returned as
    // displaced.
    for (int i = position + 1; i < m_waiting.size(); ++i) {
        if (hasPayload(m_waiting.at(i), payload))
            return m_waiting.takeAt(i);
    }
    return {};
}

NpQueueItemPointer NpQueue::takeNext()
{
    // Nothing is handed out while an item is in flight.
    if (m_current || m_waiting.isEmpty())
        return {};
    m_current = m_waiting.takeFirst();
    return m_current;
}

NpQueueItemPointer NpQueue::currentItem() const
{
    return m_current;
}

void NpQueue::clearCurrent()
{
    m_current.clear();
}

QList<NpQueueItemPointer> NpQueue::allItems() const
{
    // The current item comes last in the list.
    QList<NpQueueItemPointer> items = m_waiting;
    if (m_current)
        items.append(m_current);
    return items;
}

void NpQueue::removeFromPriority(quint8 minimum)
{
    // Runs backwards so removeAt does not shift unvisited entries. A minimum of 0 removes
    // everything, including null entries.
    for (int i = m_waiting.size() - 1; i >= 0; --i) {
        const NpQueueItemPointer &item = m_waiting.at(i);
        if (!item || item->priority >= minimum)
            m_waiting.removeAt(i);
    }
    if (m_current && m_current->priority >= minimum)
        m_current.clear();
}

void NpQueue::addRecent(NpQueueItemPointer item)
{
    if (!item)
        return;
    // Keeps at most one recent entry per payload; its life restarts at recentLife.
    removeRecent(item->packet);
    m_recent.append(item);
    m_recentTicks.append(recentLife);
}

int NpQueue::removeRecent(const NpPacket &packet)
{
    const QByteArray payload = packet.payload();
    int removed = 0;
    // Compares payloads only, so any packet with the same payload removes the entry.
    for (int i = m_recent.size() - 1; i >= 0; --i) {
        if (m_recent.at(i)->packet.payload() == payload) {
            m_recent.removeAt(i);
            m_recentTicks.removeAt(i);
            ++removed;
        }
    }
    return removed;
}

void NpQueue::ageRecent()
{
    for (int i = m_recent.size() - 1; i >= 0; --i) {
        // An entry starting at 30 is decremented on the first 29 calls and removed on the 30th.
        if (m_recentTicks.at(i) >= 2) {
            --m_recentTicks[i];
        } else {
            m_recent.removeAt(i);
            m_recentTicks.removeAt(i);
        }
    }
}

QList<NpQueueItemPointer> NpQueue::waitingItems() const
{
    return m_waiting;
}

QList<NpQueueItemPointer> NpQueue::recentItems() const
{
    return m_recent;
}

QList<int> NpQueue::recentTicks() const
{
    return m_recentTicks;
}
