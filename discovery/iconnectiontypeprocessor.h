#pragma once

#include <QString>
#include <QStringList>

// Turns the connection setting into the name of the port to open, and an open port into
// the short text shown for the agent's connection. Stateless; callable from any thread.
class IConnectionTypeProcessor
{
public:
    virtual ~IConnectionTypeProcessor() = default;
    virtual QString displayText(const QString &portName, const QString &devicePort, bool connected) const = 0;
    virtual QString portName(const QString &connectionType, const QStringList &availablePorts) const = 0;
};
