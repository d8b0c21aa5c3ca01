#pragma once

#include "model/npparam.h"
#include "model/tparameter.h"

namespace np {
namespace network {

// A telemetry parameter of an NP device: read with a fixed request, found at a fixed place
// in the answer and decoded with the NP value codec. Offers a scaled value (dynamic
// properties "subtractor" and "multiplyer") and the range its format can hold.
class NpTParameter : public qel_core::network::TParameter, public NpParam
{
    Q_OBJECT
    Q_INTERFACES(np::network::NpParam)
    Q_PROPERTY(QByteArray header READ header)
    Q_PROPERTY(QVariant min_limit READ minLimit)
    Q_PROPERTY(QVariant max_limit READ maxLimit)
public:
    Q_INVOKABLE explicit NpTParameter(QObject* parent = nullptr);
    ~NpTParameter() override;

    QString displayValue(const QVariant& value = QVariant()) const override;
    QVariant value(bool scaled) const override;
    void setValue(const QVariant& value) override;
    QString protocol() const override;
    QString title() const override;
    void setRequested(bool on) override;

    bool setResponse(const QByteArray& reply) override;
    void setReadInfo(const NpReadInfo& info) override;
    void setWriteInfo(const NpWriteInfo& info) override;
    NpReadInfo readInfo() const override;
    NpWriteInfo writeInfo() const override;
    QByteArray header() const override;

    void setFormat(int format);
    int format() const;
    // The mask of the format "masked" from its text: 'X', 'x' or '1' give a 1 bit, the first
    // of 32 characters bit 31. Other formats ignore it, so the format goes first.
    void setMask(const QString& text);
    quint32 mask() const;
    // 2 (floating point) while a multiplier is set, else type().
    int dataType() const;
    // Scaled values are real numbers whenever a multiplier exists: compared as such.
    int controlType() const override;
    // The value bytes of the last usable answer.
    QByteArray lastBytes() const;

    QVariant minLimit() const;
    QVariant maxLimit() const;

public slots:
    void onUpdateNext(quint8 priority) override;
    void onUpdateNext() { AParameter::onUpdateNext(); }
    void onReceiveResponse(qel_core::transport_facade::TransportMessageSharedPointer message,
                           qel_core::transport_facade::TransportMessageId id) override;

private:
    QVariant m_value;
    QByteArray m_lastBytes;
    NpReadInfo m_readInfo;
    int m_format = 0;
    quint32 m_mask = 255;
};

} // namespace network
} // namespace np
