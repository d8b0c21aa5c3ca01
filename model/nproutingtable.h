#pragma once

#include "model/nproutingentry.h"

#include <QList>
#include <QMutex>
#include <QString>

// The routing table of the NP network in insertion order (duplicates possible), with its
// settings text form "addr1,connector1,addr2,connector2;" per entry. Command threads change
// it while the model's thread reads it, so every operation runs under the table's lock.
class NpRoutingTable
{
public:
    NpRoutingTable() = default;
    NpRoutingTable(const NpRoutingTable& other);
    NpRoutingTable& operator=(const NpRoutingTable& other);
    virtual ~NpRoutingTable();

    // Replaces the content with the entries of the text; false when a piece had not four
    // fields. Bad pieces are logged and skipped, good ones kept.
    bool decode(const QString& text);
    void encode(QString& text) const;
    QString encoded() const;

    bool peer(quint8 address, const QString& connector, quint8& peerAddress) const;
    // Records one end of a link as a device reports it; a peer address of 0 removes the
    // link recorded from this end.
    void setEntry(quint8 address, const QString& connector, quint8 peerAddress);
    // Entries whose connectors are both "np_radio" or both not "np_radio".
    void radioLinks(QList<NpRoutingEntry>& out) const;
    void sameKindLinks(QList<NpRoutingEntry>& out) const;

    void clear();
    QList<NpRoutingEntry> entries() const;
    int size() const;
    bool isEmpty() const;

private:
    QList<NpRoutingEntry> m_entries;
    mutable QMutex m_mutex;
};
