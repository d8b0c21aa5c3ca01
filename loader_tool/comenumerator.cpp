/*
 * Lists the COM ports from ComPortMap whose names contain "COM" in any case, prefixing each with
 * "COM\\" and skipping those the factory reports busy. For example, "com3" becomes "COM\\com3".
 * Without a factory the list is empty.
 */
#include "loader_tool/comenumerator.h"

#include "loader_tool/comportfactory.h"
#include "loader_tool/comportmap.h"

namespace loader_tool {

ComEnumerator::ComEnumerator(QObject *parent)
    : QObject(parent)
{ }

void ComEnumerator::setFactory(ComPortFactory *factory)
{
    m_factory = factory;
}

QStringList ComEnumerator::availablePorts() const
{
    QStringList ports;
    if (!m_factory)
        return ports;
    const QStringList names = ComPortMap::portNames();
    for (const QString &name : names) {
        // Names without "COM" are skipped before any busy check.
        if (!name.contains(QLatin1String("COM"), Qt::CaseInsensitive))
            continue;
        const QString portName = QStringLiteral("COM\\") + name;
        if (!m_factory->isPortBusy(portName))
            ports << portName;
    }
    return ports;
}

} // namespace loader_tool
