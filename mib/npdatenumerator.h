#pragma once

#include <QDomNode>
#include <QList>
#include <QPair>
#include <QString>

struct NpDescriptionFile;

namespace np {
namespace network {
class NpConfigHolder;
}
}

// Walks the device descriptions of np.dat one at a time for the MIB and alarm-table generators:
// every description of the index (no keys), or the one serving each (type id, version) key in the
// order given; a key served by no description is left out, one served twice is listed twice.
//
//   NpDatEnumerator descriptions(keys);
//   while (descriptions.hasNext()) {
//       descriptions.currentName(name);
//       descriptions.next(document);
//       ...
//   }
class NpDatEnumerator
{
public:
    explicit NpDatEnumerator(const QList<QPair<int, int>> &keys = QList<QPair<int, int>>());
    virtual ~NpDatEnumerator() = default;

    int count() const;
    bool hasNext() const;
    // The file name of the next description; empty at the end. The position does not move.
    void currentName(QString &name) const;
    // The next description (empty when it cannot be read), then moves on; empty at the end.
    void next(QDomNode &node);

private:
    // The holder the walk began with: its records are read from it to the end, never from a later one.
    np::network::NpConfigHolder *m_holder;
    QList<NpDescriptionFile *> m_descriptions; // the holder's records
    int m_position = 0;
    QList<QPair<int, int>> m_keys;
};
