#pragma once

#include "commands/processorcommand.h"
#include "snmp/snmpmibleaf.h"

#include <QList>
#include <QString>

class SnmpMibEntry;

// One scalar object of the static MIB as the builder items list it.
struct MibLeafRow
{
    enum Kind { IpAddress, Integer, String };

    QString oid;
    Kind kind;
    ProcessorCommand command;
    SnmpMibLeaf::Access access;
    // The initial value of an address or a text (an integer starts at 0).
    QString initial = QString();
};

// The enterprise base followed by the suffix.
QString staticMibOid(const char* suffix);
// Creates the objects of the rows and appends them in row order.
void appendLeaves(QList<SnmpMibEntry*>& entries, const QList<MibLeafRow>& rows);
