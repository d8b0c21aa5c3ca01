#pragma once

#include <QVariant>

#include "link/transport_facade/transportmessage.h"

namespace qel_core {
namespace transport_facade {

// A request or its answer: sending conditions in parameters, payload in data.
class ExchangeMessage : public TransportMessage
{
public:
    ExchangeMessage() = default;
    ~ExchangeMessage() override;

    int type() const override;
    QString transportType() const override;
    void setTransportType(const QString &transportType) override;

    QVariant parameters() const;
    void setParameters(const QVariant &parameters);
    QVariant data() const;
    void setData(const QVariant &data);

private:
    QVariant m_parameters;
    QVariant m_data;
    QString m_transportType;
};

} // namespace transport_facade
} // namespace qel_core
