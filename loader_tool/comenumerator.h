#pragma once

#include <QObject>
#include <QStringList>

namespace loader_tool {

class ComPortFactory;

// Offers the machine's free ports whose name contains "COM" (in any letter case) as "COM\" + name,
// in the listing's order, through the property "available_ports"; a port is free when the
// factory's busy test says so.
class ComEnumerator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList available_ports READ availablePorts)
public:
    explicit ComEnumerator(QObject *parent = nullptr);

    // Without a factory the list is empty; the factory must outlive the enumerator.
    void setFactory(ComPortFactory *factory);
    QStringList availablePorts() const;

private:
    ComPortFactory *m_factory = nullptr;
};

} // namespace loader_tool
