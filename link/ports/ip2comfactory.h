#pragma once

#include "foundation/lifeline.h"
#include "link/ports/guardedunit.h"
#include "link/ports/portfactory.h"

#include <QMap>
#include <QMutex>

class Ip2ComUnit;

// Creates IP2COM units by port name; a name that has a live unit is refused.
class Ip2ComFactory : public PortFactory
{
    Q_OBJECT
public:
    explicit Ip2ComFactory(QObject* parent = nullptr);
    // Forgets its units without ending them: each ends with its connection.
    ~Ip2ComFactory() override;

    SerialPortUnit* createPort(const QString& portName) override;
    // The address part (host and port as written) of the last port created ("" before the first).
    QString lastAddress();

public slots:
    void portDestroyed(QObject* object);

private:
    // Units end in their own threads and tell the factory through it.
    Lifeline<Ip2ComFactory> m_lifeline{this};
    QMutex m_mutex;
    QString m_lastAddress;
    QMap<QString, GuardedUnit<Ip2ComUnit>> m_units;
};
