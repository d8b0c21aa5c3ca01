/*
 * Collects the description records once, at construction, from the holder instance current at that
 * time; hasNext, currentName and next then walk that fixed list by a position that only next
 * advances.
 */
#include "mib/npdatenumerator.h"

#include "discovery/npconfigholder.h"

using np::network::NpConfigHolder;

NpDatEnumerator::NpDatEnumerator(const QList<QPair<int, int>> &keys)
    : m_holder(NpConfigHolder::instance())
    , m_keys(keys)
{
    // With no keys, the list is every description file the holder has, in the holder's order.
    if (m_keys.isEmpty()) {
        m_descriptions = m_holder->descriptionFiles();
        return;
    }
    for (const QPair<int, int> &key : qAsConst(m_keys)) {
        if (NpDescriptionFile *record = m_holder->findDescription(key.first, key.second))
            m_descriptions.append(record);
    }
}

int NpDatEnumerator::count() const
{
    return m_descriptions.size();
}

bool NpDatEnumerator::hasNext() const
{
    return m_position < m_descriptions.size();
}

void NpDatEnumerator::currentName(QString &name) const
{
    name.clear();
    if (hasNext())
        name = m_descriptions.at(m_position)->file;
}

void NpDatEnumerator::next(QDomNode &node)
{
    node.clear();
    if (!hasNext())
        return;
    // The position also advances past an unreadable file, so the walk cannot stall on it.
    node = m_holder->readDescription(m_descriptions.at(m_position)->file);
    ++m_position;
}
