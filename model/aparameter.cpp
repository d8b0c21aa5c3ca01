/*
 * Holds what every parameter shares: the name (kept as the object name), display name, type, id,
 * owning block and a word of flag bits. Flag setters compare with the stored bit first and emit
 * parameterStateChanged only on a real change. The setters of name, display name, type, id, block
 * and responded take the mutex, while the getters read without it.
 */
#include "model/aparameter.h"

#include "model/ablock.h"

#include <QMutexLocker>

namespace qel_core {
namespace network {

AParameter::AParameter(QObject* parent)
    : RequestSender(parent)
{
    // The function-local static runs registerReasonType once per process, at the first
    // construction of any parameter.
    static const bool registered = (registerReasonType(), true);
    Q_UNUSED(registered);
    // Bits 0 to 3 (alarm, visible, ignore alarm and responded) start cleared.
    for (int bit = AvaryFlag; bit <= RespondedFlag; ++bit)
        m_flags.setFlag(bit, false);
    // Parameters send no requests (their device does), so no answer ever comes to them: unlike
    // other request senders they leave receiveResponseSignal unconnected, which spares every
    // one of the model's many parameters a connection.
}

AParameter::~AParameter() = default;

bool AParameter::ignoreAvary() const
{
    return m_flags.testFlag(IgnoreAvaryFlag);
}

QString AParameter::name() const
{
    return objectName();
}

void AParameter::setName(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    setObjectName(name);
}

QString AParameter::displayName() const
{
    const QString shown = storedDisplayName();
    return shown.isEmpty() ? name() : shown;
}

void AParameter::setDisplayName(const QString& displayName)
{
    QMutexLocker lock(&m_mutex);
    m_displayName = displayName;
}

QString AParameter::storedDisplayName() const
{
    return m_displayName;
}

int AParameter::type() const
{
    return m_type;
}

void AParameter::setType(int type)
{
    QMutexLocker lock(&m_mutex);
    m_type = type;
}

int AParameter::id() const
{
    return m_id;
}

void AParameter::setId(int id)
{
    QMutexLocker lock(&m_mutex);
    m_id = id;
}

ABlock* AParameter::block() const
{
    // m_block is a QPointer, so once the block is destroyed this returns null and blockHash gives
    // an empty array.
    return m_block.data();
}

void AParameter::setBlock(ABlock* block)
{
    QMutexLocker lock(&m_mutex);
    m_block = block;
}

QByteArray AParameter::blockHash() const
{
    ABlock* owner = block();
    return owner ? owner->hash() : QByteArray();
}

bool AParameter::avary() const
{
    const quint32 word = m_flags.word();
    // Both bits come from one read of the word: 0b001 is in alarm, while 0b101 (alarm ignored) is
    // not.
    return (word & (1u << AvaryFlag)) && !(word & (1u << IgnoreAvaryFlag));
}

void AParameter::setAvary(bool avary)
{
    if (m_flags.testFlag(AvaryFlag) == avary)
        return;
    // While the alarm is ignored, a change of the raw bit leaves the effective state alone, so
    // nothing is emitted.
    const bool before = this->avary();
    m_flags.setFlag(AvaryFlag, avary);
    const bool after = this->avary();
    if (after != before)
        emit parameterStateChanged(AvaryChangedReason, QVariant(after));
}

void AParameter::setIgnoreAvary(bool state)
{
    if (ignoreAvary() == state)
        return;
    const bool before = avary();
    m_flags.setFlag(IgnoreAvaryFlag, state);
    const bool after = avary();
    // The effective state can only move while the raw alarm bit is set. With the raw bit set and
    // ignore switched on, before is true and after is false, so false is emitted. updated follows
    // every real change of the ignore bit.
    if (m_flags.testFlag(AvaryFlag) && after != before)
        emit parameterStateChanged(AvaryChangedReason, QVariant(after));
    emit updated();
}

bool AParameter::isVisible() const
{
    return m_flags.testFlag(VisibleFlag);
}

void AParameter::setVisible(bool visible)
{
    if (m_flags.testFlag(VisibleFlag) == visible)
        return;
    m_flags.setFlag(VisibleFlag, visible);
    emit parameterStateChanged(VisibleChangedReason, QVariant(visible));
    // Only becoming visible asks for a refresh through updated.
    if (visible)
        emit updated();
}

bool AParameter::isResponded() const
{
    return m_flags.testFlag(RespondedFlag);
}

void AParameter::setResponded(bool responded)
{
    if (m_flags.testFlag(RespondedFlag) == responded)
        return;
    QMutexLocker lock(&m_mutex);
    m_flags.setFlag(RespondedFlag, responded);
}

void AParameter::refreshAvary()
{
    emit parameterStateChanged(AvaryRefreshReason, QVariant(avary()));
}

QVariant AParameter::toTypedValue(const QVariant& value) const
{
    if (!value.isValid())
        return value;
    // INT32 and UINT32 widen to 64-bit variants, so QVariant("42") on an INT32 parameter becomes
    // qlonglong 42, and text that is no number converts to 0.
    switch (type()) {
    case INT32:
        return QVariant(value.toLongLong());
    case UINT32:
        return QVariant(value.toULongLong());
    case FLOAT:
        return QVariant(value.toDouble());
    default:
        return value;
    }
}

void AParameter::onReceiveResponse(qel_core::transport_facade::TransportMessageSharedPointer message,
                                   qel_core::transport_facade::TransportMessageId id)
{
    Q_UNUSED(message);
    Q_UNUSED(id);
}

void AParameter::onUpdateNext()
{
    // Fills in priority 10 for the overload that subclasses implement.
    onUpdateNext(10);
}

void AParameter::setEnabled(bool enabled)
{
    // The base accepts and drops the request; the enabled property always reads true.
    Q_UNUSED(enabled);
}

} // namespace network
} // namespace qel_core
