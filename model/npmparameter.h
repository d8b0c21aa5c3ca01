#pragma once

#include "model/mparameter.h"
#include "model/npparam.h"

namespace np {
namespace network {

// A settable parameter of an NP device: read like a telemetry parameter and written with a
// command template from the device description, a comma-separated byte list in which
// "#VALUE", "#TIME", "#TIME_HI" and "#TIME_LO" stand for the encoded value and a time word.
class NpMParameter : public qel_core::network::MParameter, public NpParam
{
    Q_OBJECT
    Q_INTERFACES(np::network::NpParam)
    Q_PROPERTY(QByteArray header READ header)
    Q_PROPERTY(int precision READ precision WRITE setPrecision)
public:
    Q_INVOKABLE explicit NpMParameter(QObject* parent = nullptr);
    ~NpMParameter() override;

    QString displayValue(const QVariant& value = QVariant()) const override;
    QVariant value(bool scaled) const override;
    void setValue(const QVariant& value) override;
    QString protocol() const override;
    QString title() const override;
    void setRequested(bool on) override;

    // Aliases: the value must be an alias key. Otherwise, when both fixed bounds are set, the
    // value (in display units) must lie between them.
    bool isValidValue(const QVariant& value) const override;
    bool usesTime() const override;
    bool storeSentValue(const QVariant& value) override;
    QStringList inputProperties() const override;
    // Checks, encodes and emits setNewValue with the finished command bytes. Refuses (false,
    // nothing emitted) a value out of bounds or without alias, a format that cannot be
    // written, a multiplier of 0, and a value the format cannot hold (non-numeric text too).
    bool applyNewValue(const QVariant& value) override;

    bool setResponse(const QByteArray& reply) override;
    void setReadInfo(const NpReadInfo& info) override;
    void setWriteInfo(const NpWriteInfo& info) override;
    NpReadInfo readInfo() const override;
    NpWriteInfo writeInfo() const override;
    QByteArray header() const override;

    void setFormat(int format);
    int format() const;
    void setMask(const QString& text);
    quint32 mask() const;
    void setInputProperties(const QStringList& properties);
    int dataType() const;
    // Scaled values are real numbers whenever a multiplier exists: compared as such.
    int controlType() const override;
    int precision() const;
    void setPrecision(int precision);
    QByteArray lastBytes() const;

    // The command bytes for the given value bytes, filled into the stored template.
    QByteArray buildCommand(const QByteArray& valueBytes) const;

public slots:
    void onUpdateNext(quint8 priority) override;
    void onUpdateNext() { AParameter::onUpdateNext(); }
    void setNewValueNext(const QVariant& value) override;
    void onReceiveResponse(qel_core::transport_facade::TransportMessageSharedPointer message,
                           qel_core::transport_facade::TransportMessageId id) override;

private:
    bool aliasValueBytes(const QVariant& value, QByteArray& bytes) const;
    bool encodedValueBytes(const QVariant& value, QByteArray& bytes) const;
    void refuse(const QVariant& value, const QString& why) const;

    QVariant m_sentValue;
    QVariant m_value;
    QByteArray m_lastBytes;
    NpReadInfo m_readInfo;
    NpWriteInfo m_writeInfo;
    int m_format = 0;
    QStringList m_inputProperties;
    quint32 m_mask = 255;
    int m_precision = 0;
};

} // namespace network
} // namespace np
