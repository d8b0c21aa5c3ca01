/*
 * Declares the prefix-based mapping between connection types, port names and their display labels,
 * behind IConnectionTypeProcessor.
 */
#pragma once

#include "discovery/iconnectiontypeprocessor.h"

class ConnectionTypeProcessor : public IConnectionTypeProcessor
{
public:
    QString displayText(const QString &portName, const QString &devicePort, bool connected) const override;
    QString portName(const QString &connectionType, const QStringList &availablePorts) const override;
};
