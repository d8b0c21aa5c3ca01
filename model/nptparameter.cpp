/*
 * Telemetry parameter of the NP protocol. setResponse cuts its value bytes out of a device reply
 * by the read info, decodes them by format and mask, and stores them through setValue, which
 * signals updated. value and displayValue then apply the scaling helpers. The value and the last
 * bytes are shared with other threads under the base class mutex.
 */
#include "model/nptparameter.h"

#include "model/codec/npvaluecodec.h"
#include "model/npscaling.h"

#include <QMutexLocker>

using namespace qel_core::network;

namespace np {
namespace network {

NpTParameter::NpTParameter(QObject* parent)
    : TParameter(parent)
{
}

NpTParameter::~NpTParameter() = default;

QString NpTParameter::displayValue(const QVariant& value) const
{
    // A given value, or a non-float parameter without scaling, uses the base text; otherwise the
    // current stored value is shown scaled.
    if (value.isValid() || (type() != FLOAT && !NpScaling::hasScaling(this)))
        return TParameter::displayValue(value);

    const bool exponent = NpValueCodec::isExponentFormat(m_format)
        || property("display_format").toString() == QLatin1String("E");
    const QVariant precision = property("precision");
    // A "precision" property overrides the per-format default decimals.
    const int decimals = precision.isValid() ? precision.toInt() : NpScaling::decimalsOfFormat(m_format);
    return NpScaling::display(this, this->value(false), exponent, decimals);
}

QVariant NpTParameter::value(bool scaled) const
{
    QVariant raw;
    {
        // Command threads read the value while the model's thread stores answers.
        QMutexLocker lock(&mutex());
        raw = m_value;
    }
    return scaled ? NpScaling::scaled(this, raw, dataType()) : raw;
}

void NpTParameter::setValue(const QVariant& value)
{
    {
        QMutexLocker lock(&mutex());
        // Storing an equal value returns without signalling; updated is emitted only after the
        // lock is released, so connected slots run without it held.
        if (value == m_value && value.isValid() == m_value.isValid())
            return;
        m_value = value;
    }
    emit updated();
}

QString NpTParameter::protocol() const
{
    return QStringLiteral("NP");
}

QString NpTParameter::title() const
{
    return name();
}

void NpTParameter::setRequested(bool on)
{
    flags().setFlag(RequestedFlag, on);
}

bool NpTParameter::setResponse(const QByteArray& reply)
{
    const QByteArray head = m_readInfo.header;
    const int position = m_readInfo.position;
    const int n = NpValueCodec::valueLength(m_format, m_readInfo.length);
    // The reply must contain the header somewhere and hold n bytes from position on; e.g. position
    // 4 and n 2 need at least 6 bytes. Otherwise only responsed(false) is sent and the old value
    // is kept.
    const bool usable = !head.isEmpty() && reply.indexOf(head) >= 0 && position >= 0 && n >= 0
        && reply.size() - position >= n;
    if (!usable) {
        emit responsed(false);
        return false;
    }
    const QByteArray bytes = reply.mid(position, n);
    {
        QMutexLocker lock(&mutex());
        // The raw bytes are stored before decoding, so lastBytes already holds them when setValue
        // signals the new value.
        m_lastBytes = bytes;
    }
    setValue(NpValueCodec::decode(bytes, m_format, n, m_mask));
    emit responsed(true);
    return true;
}

void NpTParameter::setReadInfo(const NpReadInfo& info)
{
    m_readInfo = info;
}

void NpTParameter::setWriteInfo(const NpWriteInfo& info)
{
    Q_UNUSED(info);
}

NpReadInfo NpTParameter::readInfo() const
{
    return m_readInfo;
}

NpWriteInfo NpTParameter::writeInfo() const
{
    return NpWriteInfo();
}

QByteArray NpTParameter::header() const
{
    return m_readInfo.header;
}

void NpTParameter::setFormat(int format)
{
    m_format = format;
}

int NpTParameter::format() const
{
    return m_format;
}

void NpTParameter::setMask(const QString& text)
{
    // Other formats keep their mask, 255 by default, so setFormat must run before setMask.
    if (m_format != NpValueCodec::Masked)
        return;
    m_mask = NpScaling::maskFromText(text);
}

quint32 NpTParameter::mask() const
{
    return m_mask;
}

int NpTParameter::controlType() const
{
    return dataType();
}

int NpTParameter::dataType() const
{
    // A set "multiplyer" makes scaled values real numbers, so the type reported is FLOAT.
    return property("multiplyer").isValid() ? int(FLOAT) : type();
}

QByteArray NpTParameter::lastBytes() const
{
    QMutexLocker lock(&mutex());
    return m_lastBytes;
}

QVariant NpTParameter::minLimit() const
{
    return NpValueCodec::minLimit(m_format);
}

QVariant NpTParameter::maxLimit() const
{
    return NpValueCodec::maxLimit(m_format);
}

void NpTParameter::onUpdateNext(quint8 priority)
{
    emit updateParameter(priority);
}

void NpTParameter::onReceiveResponse(qel_core::transport_facade::TransportMessageSharedPointer message,
                                     qel_core::transport_facade::TransportMessageId id)
{
    Q_UNUSED(message);
    Q_UNUSED(id);
}

} // namespace network
} // namespace np
