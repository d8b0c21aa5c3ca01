#pragma once

#include "agent/snmptrapinfo.h"

#include <QString>
#include <QtGlobal>

// A monitored parameter raised or cleared an alarm, or an alarm still stands. The field names are
// those of the machine-readable payload "time|sid|pid|type|pname|cvalue|minvalue|maxvalue|normvalue|syntax";
// moduleId, moduleVersion and parameterId travel only in the OID of the text form.
class ParameterTrapInfo : public SnmpTrapInfo
{
public:
    ParameterTrapInfo();
    ~ParameterTrapInfo() override;

    // NP network address of the station that holds the parameter.
    quint8 sid = 0;
    // The block's hash key as 32 upper-case hexadecimal digits, "-", the parameter's name.
    QString pid;
    // 0 norm, otherwise the alarm severity; 255 for a reminder of an alarm that still stands.
    quint8 type = 0;
    // Display name (the object name when none is set).
    QString pname;
    // Display text of the current value, the unit after one blank where the parameter has no aliases.
    QString cvalue;
    QString minvalue;
    QString maxvalue;
    QString normvalue;
    // Name of the basic data type ("INT32" ... "OPAQUE", "NULL").
    QString syntax;
    int moduleId = 0;
    int moduleVersion = 0;
    int parameterId = 0;
};
