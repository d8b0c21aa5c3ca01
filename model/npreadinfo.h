#pragma once

#include <QByteArray>
#include <QMetaType>

// How an NP value is read: the request bytes (which also begin the answer's payload) and
// where the value sits in the answer's payload.
class NpReadInfo
{
public:
    int position = 0;
    int length = 0;
    QByteArray header;
};

Q_DECLARE_METATYPE(NpReadInfo)
