/*
 * Holds routing entries behind its own mutex. The text form gives each entry as
 * "addr1,connector1,addr2,connector2;". decode replaces the whole list, lookups match either end
 * of an entry, and setEntry builds a link from its two halves.
 */
#include "model/nproutingtable.h"

#include "foundation/logsystem.h"

#include <QMutexLocker>
#include <QStringList>

namespace {

const QString kRadio = QStringLiteral("np_radio");

} // namespace

NpRoutingTable::NpRoutingTable(const NpRoutingTable& other)
    : m_entries(other.entries())
{
}

NpRoutingTable& NpRoutingTable::operator=(const NpRoutingTable& other)
{
    if (this != &other) {
        // The copy is taken before locking this table's mutex, so no two table mutexes are ever
        // held at once.
        const QList<NpRoutingEntry> copy = other.entries();
        QMutexLocker lock(&m_mutex);
        m_entries = copy;
    }
    return *this;
}

NpRoutingTable::~NpRoutingTable() = default;

bool NpRoutingTable::decode(const QString& text)
{
    bool result = true;
    QList<NpRoutingEntry> entries;
    QStringList errors;
    // Empty pieces are skipped, which accepts the trailing ';' that encode writes.
    const QStringList pieces = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char(','));
        if (parts.size() != 4) {
            errors << QStringLiteral("There is connection info, which has incorrect structure. routing_table=") + text;
            // Only a wrong field count makes the result false; an unparsable address is logged and
            // skipped while the result stays true.
            result = false;
            continue;
        }
        bool ok = false;
        const int a1 = parts.at(0).toInt(&ok, 10);
        if (!ok) {
            errors << QStringLiteral("Can not parse addr1=") + parts.at(0) + QStringLiteral("; routing_table=") + text;
            continue;
        }
        const int a2 = parts.at(2).toInt(&ok, 10);
        if (!ok) {
            errors << QStringLiteral("Can not parse addr2=") + parts.at(2) + QStringLiteral("; routing_table=") + text;
            continue;
        }
        NpRoutingEntry entry;
        entry.connector1 = parts.at(1);
        entry.connector2 = parts.at(3);
        // Addresses keep their low byte, so "300" is stored as 44.
        entry.addr1 = quint8(a1 & 0xFF);
        entry.addr2 = quint8(a2 & 0xFF);
        entries.append(entry);
    }
    {
        QMutexLocker lock(&m_mutex);
        // The list is replaced even when pieces failed, and errors are logged after unlocking.
        m_entries = entries;
    }
    for (const QString& e : errors)
        LogSystem::instance()->error(QStringLiteral("NpRoutingTable::decode"), e);
    return result;
}

void NpRoutingTable::encode(QString& text) const
{
    text.clear();
    QMutexLocker lock(&m_mutex);
    for (const NpRoutingEntry& e : m_entries) {
        // Every entry ends with ';', and an empty table encodes as an empty string.
        text += QString::number(e.addr1) + QLatin1Char(',') + e.connector1 + QLatin1Char(',')
            + QString::number(e.addr2) + QLatin1Char(',') + e.connector2 + QLatin1Char(';');
    }
}

QString NpRoutingTable::encoded() const
{
    QString text;
    encode(text);
    return text;
}

bool NpRoutingTable::peer(quint8 address, const QString& connector, quint8& peerAddress) const
{
    QMutexLocker lock(&m_mutex);
    for (const NpRoutingEntry& e : m_entries) {
        // The first entry matching either end wins; on false, peerAddress is left untouched.
        if (e.addr1 == address && e.connector1 == connector) {
            peerAddress = e.addr2;
            return true;
        }
        if (e.addr2 == address && e.connector2 == connector) {
            peerAddress = e.addr1;
            return true;
        }
    }
    return false;
}

void NpRoutingTable::setEntry(quint8 address, const QString& connector, quint8 peerAddress)
{
    QMutexLocker lock(&m_mutex);
    // A nonzero peer first completes an entry the peer recorded toward this address; otherwise it
    // adds a half-known entry with connector2 empty.
    if (peerAddress != 0) {
        for (NpRoutingEntry& e : m_entries) {
            if (e.addr2 == address && e.addr1 == peerAddress) {
                e.connector2 = connector;
                return;
            }
        }
        NpRoutingEntry entry;
        entry.connector1 = connector;
        entry.addr1 = address;
        entry.addr2 = peerAddress;
        m_entries.append(entry);
        return;
    }
    // A zero peer removes only the first entry in which this address and connector form the first
    // end.
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).addr1 == address && m_entries.at(i).connector1 == connector) {
            m_entries.removeAt(i);
            return;
        }
    }
}

void NpRoutingTable::radioLinks(QList<NpRoutingEntry>& out) const
{
    QMutexLocker lock(&m_mutex);
    for (const NpRoutingEntry& e : m_entries) {
        // Keeps entries with both ends radio or both ends not radio; mixed entries are left out,
        // and `out` is appended to without being cleared.
        if ((e.connector1 == kRadio) == (e.connector2 == kRadio))
            out.append(e);
    }
}

void NpRoutingTable::sameKindLinks(QList<NpRoutingEntry>& out) const
{
    // The same selection as radioLinks.
    radioLinks(out);
}

void NpRoutingTable::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

QList<NpRoutingEntry> NpRoutingTable::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

int NpRoutingTable::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

bool NpRoutingTable::isEmpty() const
{
    return size() == 0;
}
