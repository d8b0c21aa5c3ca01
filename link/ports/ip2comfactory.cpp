#include "link/ports/ip2comfactory.h"

#include "link/ports/ip2comunit.h"

#include <QMutexLocker>

Ip2ComFactory::Ip2ComFactory(QObject* parent)
    : PortFactory(parent)
{
}

Ip2ComFactory::~Ip2ComFactory()
{
    QMutexLocker locker(&m_mutex);
    for (const QPointer<QObject>& unit : qAsConst(m_units)) {
        if (unit)
            disconnect(unit.data(), nullptr, this, nullptr);
    }
    m_units.clear();
}

SerialPortUnit* Ip2ComFactory::createPort(const QString& portName)
{
    QMutexLocker locker(&m_mutex);
    if (m_units.contains(portName) && m_units.value(portName))
        return nullptr;
    auto* unit = new Ip2ComUnit(portName, true);
    if (!unit->open()) {
        unit->deleteLater();
        return nullptr;
    }
    connect(unit, &QObject::destroyed, this, &Ip2ComFactory::portDestroyed, Qt::DirectConnection);
    m_units.insert(portName, QPointer<QObject>(unit));
    m_lastAddress = portName.mid(portName.lastIndexOf(QLatin1Char('\\')) + 1);
    return unit;
}

QString Ip2ComFactory::lastAddress()
{
    QMutexLocker locker(&m_mutex);
    return m_lastAddress;
}

void Ip2ComFactory::portDestroyed(QObject* object)
{
    QMutexLocker locker(&m_mutex);
    for (auto it = m_units.begin(); it != m_units.end();) {
        if (it.value().isNull() || it.value().data() == object)
            it = m_units.erase(it);
        else
            ++it;
    }
}
