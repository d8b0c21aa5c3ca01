#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariant>

// The request of a read or write of a dynamic-table object: the value to write (null for a read)
// and the texts of the named parts of the requested OID, keyed "addr" (NP address of the
// station), "dev_id" and "ver" (type id and version of one of its blocks) and, for parameter
// objects, "param_idx" (the id of a parameter in that block). Travels in a QVariant.
class DynamicValue
{
public:
    DynamicValue();
    DynamicValue(const QVariant& value, const QHash<QString, QString>& nodeValues);
    virtual ~DynamicValue();

    // A copy of the DynamicValue the QVariant holds, else a default one (which fails to parse).
    static DynamicValue fromVariant(const QVariant& variant);

    QVariant value() const;
    void setValue(const QVariant& value);
    QHash<QString, QString> nodeValues() const;
    void setNodeValues(const QHash<QString, QString>& nodeValues);

    // "addr" (1 to 254), "dev_id" and "ver" as decimal numbers; the out-arguments are written only
    // on success.
    bool parseBlockIndex(int& devId, int& ver, int& addr) const;
    // parseBlockIndex, then "param_idx" as a decimal number.
    bool parseParameterIndex(int& devId, int& ver, int& addr, int& paramIdx) const;

private:
    QVariant m_value;
    QHash<QString, QString> m_nodeValues;
};

Q_DECLARE_METATYPE(DynamicValue)
