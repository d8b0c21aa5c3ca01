#pragma once

#include <QMetaType>
#include <QString>

namespace qel_core {
namespace network {

// Value type of a parameter. 5 to 9 are the extra text kinds of DataConverter;
// no NP value format maps to them.
enum BasicDataType : int {
    INT32 = 0,
    UINT32 = 1,
    FLOAT = 2,
    OCTETS = 3,
    IPADDR = 4,
    TEXT_NONE = 5,
    TEXT_DATE_AND_TIME = 6,
    TEXT_IPV6_ADDRESS = 7,
    TEXT_UNIX_TIME = 8,
    TEXT_HEX = 9,
    OPAQUE = 255
};

// "INT32", "UINT32", "FLOAT", "OCTETS", "IPADDR", "OPAQUE"; "NULL" for any other value.
QString basicDataTypeName(int type);

} // namespace network
} // namespace qel_core

Q_DECLARE_METATYPE(qel_core::network::BasicDataType)
