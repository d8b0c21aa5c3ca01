#pragma once

#include <QString>
#include <QtGlobal>

// One link of the NP network: a connector of one device cabled (or radio-linked) to a
// connector of another. connector2 may be empty while only one end is known.
struct NpRoutingEntry
{
    QString connector1;
    QString connector2;
    quint8 addr1 = 0;
    quint8 addr2 = 0;

    bool operator==(const NpRoutingEntry& other) const
    {
        return connector1 == other.connector1 && connector2 == other.connector2
            && addr1 == other.addr1 && addr2 == other.addr2;
    }
    bool operator!=(const NpRoutingEntry& other) const { return !(*this == other); }
};
