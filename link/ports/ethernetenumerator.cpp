/*
 * Offers the ETHERNET port its factory created last, followed by a separator entry and a settings
 * entry. The list is empty when no factory is set or no port has been created yet.
 */
#include "link/ports/ethernetenumerator.h"

#include "link/ports/ethernetfactory.h"

EthernetEnumerator::EthernetEnumerator(QObject* parent)
    : QObject(parent)
{
}

void EthernetEnumerator::setFactory(EthernetFactory* factory)
{
    m_factory = factory;
}

QStringList EthernetEnumerator::availablePorts() const
{
    if (!m_factory)
        return QStringList();
    const QString address = m_factory->lastAddress();
    if (address.isEmpty())
        return QStringList();
    return {QStringLiteral("ETHERNET\\") + address, QStringLiteral("ETHERNET\\action:separator"),
            QStringLiteral("ETHERNET\\action:") + tr("Настройки")};
}
