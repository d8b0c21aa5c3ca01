/*
 * Gives the display names of the value types; the text kinds 5 to 9 have none and come out as
 * "NULL", like any unknown code.
 */
#include "model/codec/basicdatatype.h"

namespace qel_core {
namespace network {

QString basicDataTypeName(int type)
{
    switch (type) {
    case INT32: return QStringLiteral("INT32");
    case UINT32: return QStringLiteral("UINT32");
    case FLOAT: return QStringLiteral("FLOAT");
    case OCTETS: return QStringLiteral("OCTETS");
    case IPADDR: return QStringLiteral("IPADDR");
    case OPAQUE: return QStringLiteral("OPAQUE");
    default: return QStringLiteral("NULL");
    }
}

} // namespace network
} // namespace qel_core
