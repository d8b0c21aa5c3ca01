#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class EthernetFactory;

// Lists the ETHERNET port last created by its factory, followed by two menu entries for a user
// interface (a separator and the settings item); nothing before the first port was created.
class EthernetEnumerator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList available_ports READ availablePorts)
public:
    explicit EthernetEnumerator(QObject* parent = nullptr);

    void setFactory(EthernetFactory* factory);
    QStringList availablePorts() const;

private:
    QPointer<EthernetFactory> m_factory;
};
