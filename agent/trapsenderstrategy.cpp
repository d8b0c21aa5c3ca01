/*
 * Keeps the senders keyed by source id, and on each send picks one from the stored setting,
 * falling back to the lowest registered id.
 */
#include "agent/trapsenderstrategy.h"

#include <algorithm>

TrapSenderStrategy::TrapSenderStrategy(const QString& key, ISettings* settings)
    : m_key(key)
    , m_settings(settings)
{
}

TrapSenderStrategy::~TrapSenderStrategy() = default;

void TrapSenderStrategy::add(const QSharedPointer<BaseTrapSenderImplStrategy>& sender)
{
    if (sender)
        m_senders.insert(sender->sourceId(), sender);
}

bool TrapSenderStrategy::hasSource(int id) const
{
    return m_senders.contains(id);
}

void TrapSenderStrategy::send(const QList<QSharedPointer<SnmpTrapInfo>>& records)
{
    // With no senders, the records are dropped.
    if (m_senders.isEmpty())
        return;
    // Read on every send, so a changed setting takes effect at the next trap.
    int id = storedSource(m_key, m_settings);
    if (!m_senders.contains(id)) {
        const QList<int> ids = m_senders.keys();
        // E.g. with senders 1 and 2 and a stored 7, the records go to sender 1.
        id = *std::min_element(ids.cbegin(), ids.cend());
    }
    m_senders.value(id)->send(records);
}
