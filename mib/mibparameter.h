#pragma once

#include <QByteArray>
#include <QMap>
#include <QSharedPointer>
#include <QString>

// One parameter, unit or operation of a device description, as MIB text and alarm tables need it.
// Filled by Xml2MibConverter from the description parser's records; a plain value.
class MibParameter
{
public:
    enum Kind
    {
        TelemetryKind = 0, // "param"
        UnitKind = 1, // "unit", with or without "read"/"write"
        OperationKind = 2 // "operation"
    };

    virtual ~MibParameter() = default;

    QString index; // decimal id: the position among the param, unit and operation elements
    QString name;
    QString display;
    bool enumerated = false; // has value aliases
    bool controllable = false; // enumerated, or a param/unit of basic type 0, 1 or 2
    uint kind = TelemetryKind;
    uint basicType = 0; // 0 integer, 1 unsigned, 2 float, 3 text; 0 for operations
    QString command; // operations: the data of their "write"
    QString description; // empty for operations
    QMap<int, QString> aliases; // value -> alias name
    QString minimumReference; // "normal"/"min" parameter name, or the min value of "control"
    QString maximumReference;
    QString minimumLimit; // "param" only
    QString maximumLimit;
    QString minimumToSet; // a unit with read or write and without aliases, when min and max are both set
    QString maximumToSet;
    QString unit;
    QString multiplier;
    QByteArray key; // the owning module's key
};

typedef QSharedPointer<MibParameter> MibParameterPointer;
