#pragma once

#include "model/npparam.h"
#include "model/oparameter.h"

namespace np {
namespace network {

// An operation of an NP device: a fixed command from the device description, sent when the
// operation is started. Its value is its (normalised) command text.
class NpOParameter : public qel_core::network::OParameter, public NpParam
{
    Q_OBJECT
    Q_INTERFACES(np::network::NpParam)
    Q_PROPERTY(QByteArray header READ header)
public:
    Q_INVOKABLE explicit NpOParameter(QObject* parent = nullptr);
    ~NpOParameter() override;

    QVariant value(bool scaled) const override;
    void setValue(const QVariant& value) override;
    QString protocol() const override;
    QString title() const override;
    void setArgument(const QVariant& argument) override;
    QVariant argument() const override;

    bool setResponse(const QByteArray& reply) override;
    void setReadInfo(const NpReadInfo& info) override;
    void setWriteInfo(const NpWriteInfo& info) override;
    NpReadInfo readInfo() const override;
    NpWriteInfo writeInfo() const override;
    // The command text as ASCII bytes (the text, not the parsed bytes).
    QByteArray header() const override;

    QByteArray commandBytes() const;

public slots:
    void onUpdateNext(quint8 priority) override;

private:
    NpWriteInfo m_writeInfo;
    QByteArray m_commandBytes;
};

} // namespace network
} // namespace np
