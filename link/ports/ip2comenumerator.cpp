/*
 * Builds the port list for a menu from the factory's last created address, and is empty without a
 * factory or before any port was made.
 */
#include "link/ports/ip2comenumerator.h"

#include "link/ports/ip2comfactory.h"

Ip2ComEnumerator::Ip2ComEnumerator(QObject* parent)
    : QObject(parent)
{
}

void Ip2ComEnumerator::setFactory(Ip2ComFactory* factory)
{
    m_factory = factory;
}

QStringList Ip2ComEnumerator::availablePorts() const
{
    if (!m_factory)
        return QStringList();
    const QString address = m_factory->lastAddress();
    if (address.isEmpty())
        return QStringList();
    return {QStringLiteral("IP2COM\\") + address, QStringLiteral("IP2COM\\action:separator"),
            QStringLiteral("IP2COM\\action:") + tr("Настройки")};
}
