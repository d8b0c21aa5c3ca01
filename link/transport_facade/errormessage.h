#pragma once

#include "link/transport_facade/transportmessage.h"

namespace qel_core {
namespace transport_facade {

// An error reported by a transport; delivered to that transport's error handler.
class ErrorMessage : public TransportMessage
{
public:
    ErrorMessage() = default;
    ~ErrorMessage() override;

    int type() const override;
    QString transportType() const override;
    void setTransportType(const QString &transportType) override;

    QString text() const;
    void setText(const QString &text);
    int code() const;
    void setCode(int code);

private:
    QString m_text;
    int m_code = 0;
    QString m_transportType;
};

} // namespace transport_facade
} // namespace qel_core
