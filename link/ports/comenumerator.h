#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class ComPortFactory;

// Lists the free serial ports as "COM\" + device name (without "/dev/") through the property
// "available_ports". The system's serial ports are the default source of names; another source
// can be set (the system listing leaves out pseudo-terminals).
class ComEnumerator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList available_ports READ availablePorts)
public:
    using PortListSource = std::function<QStringList()>;

    explicit ComEnumerator(QObject* parent = nullptr);

    // The factory must outlive the enumerator.
    void setFactory(ComPortFactory* factory);
    // Device names or paths ("/dev/ttyS0"), in listing order; null restores the system listing.
    void setPortListSource(PortListSource source);
    // The device paths of the serial ports the system lists.
    static QStringList systemPorts();

    QStringList availablePorts() const;

private:
    ComPortFactory* m_factory = nullptr;
    PortListSource m_source;
};
