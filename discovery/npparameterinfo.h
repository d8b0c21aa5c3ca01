#pragma once

#include "model/npreadinfo.h"
#include "model/npwriteinfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The parameter-description records: what one <param>, <unit> or <operation> element of a device
// description's <management> section says. The description parser fills them; device construction
// and MIB generation read them. Plain copyable values.

// Base of every kind: where the element stands and what it is called.
class NpLightParameterInfo
{
public:
    enum Kind
    {
        TelemetryKind = 0,
        UnitKind = 1,
        OperationKind = 2
    };

    explicit NpLightParameterInfo(int kind)
        : kind(kind)
    { }
    virtual ~NpLightParameterInfo() = default;

    int kind; // 0 <param>, 1 <unit>, 2 <operation>
    int index = 0; // 1-based number of the element in <management>; 0: the record was not filled
    QString name;
    QString display;
    QString description;
    QByteArray blockHash; // the bytes the parser's caller passed for the module
};

// One value name (<alias value name command>).
class NpAliasInfo
{
public:
    virtual ~NpAliasInfo() = default;

    int value = 0;
    QString name;
    bool hasCommand = false;
    int command = 0;
};

// The value names of a parameter, in document order.
class NpAliasParameterInfo
{
public:
    virtual ~NpAliasParameterInfo() = default;

    QString defaultAlias;
    QList<NpAliasInfo> aliases;
};

// What <param> and <unit> share: units, value format and display.
class NpBaseParameterInfo : public NpLightParameterInfo, public NpAliasParameterInfo
{
public:
    explicit NpBaseParameterInfo(int kind)
        : NpLightParameterInfo(kind)
    { }

    QString unitName;
    int formatCode = 0; // set for <param> and a settable <unit>
    QString displayFormat;
    QString displayHint;
    QString precision;
    int basicType = 0; // 0 integer, 1 unsigned 32-bit, 2 floating point, 3 octet string
    QString extra;
};

// A <unit> without <read> and <write>: a value the agent keeps itself.
class NpUParameterInfo : public NpBaseParameterInfo
{
public:
    NpUParameterInfo()
        : NpBaseParameterInfo(UnitKind)
    { }

    QString max; // the unit's own bounds, as written; only without value names
    QString min;
};

// How the raw value is read and scaled.
class NpAdditionalParameterInfo
{
public:
    virtual ~NpAdditionalParameterInfo() = default;

    QString subtractor;
    QString multiplyer;
    QString mask;
    NpReadInfo readInfo;
};

// Value control (<control>).
class NpControlParameterInfo
{
public:
    virtual ~NpControlParameterInfo() = default;

    bool controlled = false;
    bool autoupdate = false;
    QString severity;
    bool noNormal = false; // with value names: neither a <normal> element nor a numeric normal attribute
    int normal = 0;
    bool minIsValue = false; // without value names: no <min> element (the minimum is a value, if any)
    QString minControl; // the min value, or the name in <min param>; with value names: <normal param>
    bool maxIsValue = false;
    QString maxControl;
    QString minLimit;
    QString maxLimit;
};

// A <param>: a telemetry parameter read from the device.
class NpTParameterInfo : public NpBaseParameterInfo,
                         public NpAdditionalParameterInfo,
                         public NpControlParameterInfo
{
public:
    NpTParameterInfo()
        : NpBaseParameterInfo(TelemetryKind)
    { }
};

// A <unit> with <read> or <write>: a parameter read from and written to the device.
class NpMParameterInfo : public NpUParameterInfo,
                         public NpAdditionalParameterInfo,
                         public NpControlParameterInfo
{
public:
    NpWriteInfo writeInfo;
};

// An <operation>: a command that is only written.
class NpOParameterInfo : public NpLightParameterInfo
{
public:
    NpOParameterInfo()
        : NpLightParameterInfo(OperationKind)
    { }

    NpWriteInfo writeInfo;
};

// One entry of the parser's result: exactly one member is filled, the one whose index is not 0.
struct NpParameterInfoHolder
{
    NpTParameterInfo tInfo;
    NpUParameterInfo uInfo;
    NpMParameterInfo mInfo;
    NpOParameterInfo oInfo;
};
