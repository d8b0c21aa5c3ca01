#pragma once

#include "link/np/npcontrolinfo.h"
#include "link/transport_facade/exchangemessage.h"
#include "link/transport_facade/transport.h"

// The common part of the tests' NP transports for the facade: the type name, no monitoring
// filters, and an answer expected for every request but a queue clear.
class NpFacadeTransport : public qel_core::transport_facade::Transport
{
public:
    QString transportType() const override { return QStringLiteral("NP"); }
    void dropMonitoringFilters() override { }
    void addMonitoringFilters(const QStringList &, const QString &) override { }
    void removeMonitoringFilters(const QStringList &, const QString &) override { }
    bool expectsAnswer(
        const qel_core::transport_facade::TransportMessageSharedPointer &message) const override
    {
        auto exchange = message.dynamicCast<qel_core::transport_facade::ExchangeMessage>();
        return exchange && exchange->parameters().value<NpControlInfo>().command != NpCommandClear;
    }
};
