#pragma once

#include <QList>
#include <QMutex>
#include <QPointer>

#include "fakeportunit.h"
#include "link/ports/portfactory.h"

// Makes FakePortUnits, each in a thread of its own like a real unit; remembers what it made.
class FakePortFactory : public PortFactory
{
    Q_OBJECT
public:
    explicit FakePortFactory(QObject *parent = nullptr);

    SerialPortUnit *createPort(const QString &portName) override;

    QList<QPointer<FakePortUnit>> units() const;
    QPointer<FakePortUnit> lastUnit() const;
    int created() const;
    // The next units answer every written frame through this responder.
    void setResponder(FakePortUnit::Responder responder);

private:
    mutable QMutex m_mutex;
    QList<QPointer<FakePortUnit>> m_units;
    FakePortUnit::Responder m_responder;
};
