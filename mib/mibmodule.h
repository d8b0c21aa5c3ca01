#pragma once

#include "mib/mibparameter.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

// One device type and version of a device description with its parameters, read by
// Xml2MibConverter; the MIB and alarm-table generators work on lists of them.
class MibModule
{
public:
    virtual ~MibModule() = default;

    QStringList instructions; // the "instructions" attribute, split at ","
    QString id; // type id, decimal
    QString version; // decimal
    QByteArray key; // MD5 of id and version as two big-endian 32-bit integers: the first part of a PID
    QList<MibParameterPointer> parameters; // in description order
};

typedef QSharedPointer<MibModule> MibModulePointer;
typedef QList<MibModulePointer> MibModuleList;
