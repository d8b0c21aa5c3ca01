/*
 * Helpers that the builder items share: one prefixes a suffix with the product base OID, the other
 * creates the leaf each row's kind asks for and appends it.
 */
#include "mib/mibleafrow.h"

#include "foundation/constants.h"
#include "mib/intmibentry.h"
#include "mib/ipaddrmibentry.h"
#include "mib/stringmibentry.h"

QString staticMibOid(const char* suffix)
{
    return PRODUCT_OID + QLatin1String(suffix);
}

void appendLeaves(QList<SnmpMibEntry*>& entries, const QList<MibLeafRow>& rows)
{
    for (const MibLeafRow& row : rows) {
        switch (row.kind) {
        case MibLeafRow::IpAddress:
            entries << new IpAddrMibEntry(row.oid, row.initial, row.command, row.access);
            break;
        case MibLeafRow::Integer:
            // Integer rows ignore initial and start at 0.
            entries << new IntMibEntry(row.oid, 0, row.command, row.access);
            break;
        case MibLeafRow::String:
            entries << new StringMibEntry(row.oid, row.initial, row.command, row.access);
            break;
        }
    }
}
