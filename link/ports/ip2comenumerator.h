#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class Ip2ComFactory;

// Lists the IP2COM port last created by its factory, followed by two menu entries for a user
// interface (a separator and the settings item); nothing before the first port was created.
class Ip2ComEnumerator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList available_ports READ availablePorts)
public:
    explicit Ip2ComEnumerator(QObject* parent = nullptr);

    void setFactory(Ip2ComFactory* factory);
    QStringList availablePorts() const;

private:
    QPointer<Ip2ComFactory> m_factory;
};
