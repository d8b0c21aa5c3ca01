/*
 * Builds the list of free COM port names. Names come from the set source, or from the system's
 * serial-port listing when no source is set. Each name loses "/dev/", gains the "COM\" prefix and
 * is kept only when the factory does not report it busy.
 */
#include "link/ports/comenumerator.h"

#include "link/ports/comportfactory.h"

#include <QSerialPortInfo>

ComEnumerator::ComEnumerator(QObject* parent)
    : QObject(parent)
{
}

void ComEnumerator::setFactory(ComPortFactory* factory)
{
    m_factory = factory;
}

void ComEnumerator::setPortListSource(PortListSource source)
{
    m_source = std::move(source);
}

QStringList ComEnumerator::systemPorts()
{
    QStringList ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos)
        ports << info.systemLocation();
    return ports;
}

QStringList ComEnumerator::availablePorts() const
{
    // Without a factory nothing can be checked for being busy, so the list is empty.
    if (!m_factory)
        return QStringList();
    const QStringList listed = m_source ? m_source() : systemPorts();
    QStringList ports;
    for (QString port : listed) {
        // Every occurrence is removed, in any letter case: "/dev/ttyS0" gives "COM\ttyS0", and
        // "ttyUSB1" only gains the prefix.
        port.remove(QStringLiteral("/dev/"), Qt::CaseInsensitive);
        const QString portName = QStringLiteral("COM\\") + port;
        if (!m_factory->isPortBusy(portName))
            ports << portName;
    }
    return ports;
}
