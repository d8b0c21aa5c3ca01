#pragma once

#include <QHash>
#include <QSharedPointer>
#include <QString>

// The text bound to one named part of an OID template by the last successful match. Held through
// shared pointers: every copy of a template shares its node values.
class OidNodeValue
{
public:
    OidNodeValue();
    virtual ~OidNodeValue();

    QString value() const;
    void setValue(const QString& value);

private:
    QString m_value;
};

// Name of a part ("addr", "dev_id", ...) to the node value it binds.
typedef QHash<QString, QSharedPointer<OidNodeValue>> OidNodeValues;
