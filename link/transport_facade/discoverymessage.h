#pragma once

#include <QList>
#include <QVariant>

#include "link/transport_facade/transportmessage.h"

namespace qel_core {
namespace transport_facade {

// Discovery results of a transport; abstract, a transport that discovers derives its own.
class DiscoveryMessage : public TransportMessage
{
public:
    DiscoveryMessage() = default;
    ~DiscoveryMessage() override;

    int type() const override;
    void setTransportType(const QString &transportType) override;

    QList<QVariant> values() const;

protected:
    QList<QVariant> m_values;
    QString m_transportType;
};

} // namespace transport_facade
} // namespace qel_core
