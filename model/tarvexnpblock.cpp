/*
 * Module of an NP station that routes each received frame to its parameters. Parameters register
 * by read header (NP) or by title (others). Transport answers arrive through the queued
 * receiveResponseSignal and are first checked against pending writes; otherwise they go to the
 * parameters whose header begins the payload. Parameter answers and state changes come back to the
 * block, which keeps its alarm count and autoupdate list and forwards both to the device set by
 * setDevice.
 */
#include "model/tarvexnpblock.h"

#include <QCryptographicHash>
#include <QDataStream>

#include "foundation/logsystem.h"
#include "link/np/npcontrolinfo.h"
#include "link/np/nppacket.h"
#include "link/transport_facade/exchangemessage.h"
#include "model/aparameter.h"
#include "model/npparam.h"
#include "model/tarvexnpdevice.h"
#include "model/tparameter.h"

using qel_core::network::AParameter;
using qel_core::network::ReasonType;
using qel_core::network::TParameter;
using qel_core::transport_facade::ExchangeMessage;
using qel_core::transport_facade::TransportMessageId;
using qel_core::transport_facade::TransportMessageSharedPointer;

namespace np {
namespace network {

TarvexNpBlock::TarvexNpBlock(QObject *parent)
    : ABlock(parent)
    , m_identifier(new TarvexNpIdentifier)
{
    // Queued, so answers are handled in the block's own thread whatever thread emits the signal.
    connect(this, &TarvexNpBlock::receiveResponseSignal, this, &TarvexNpBlock::onReceiveResponse,
        Qt::QueuedConnection);
}

TarvexNpBlock::~TarvexNpBlock()
{
    m_headerTable.clear();
    m_nameTable.clear();
    m_pendingWrites.clear();
    autoupdateList().clear();
}

int TarvexNpBlock::id() const
{
    return m_identifier->id;
}

int TarvexNpBlock::version() const
{
    return m_identifier->version;
}

int TarvexNpBlock::identifierField() const
{
    return m_identifier->tag;
}

QString TarvexNpBlock::name() const
{
    return m_identifier->name;
}

bool TarvexNpBlock::avary() const
{
    return m_alarmCount > 0;
}

QSharedPointer<AParameter> TarvexNpBlock::parameterByName(const QString &name) const
{
    // Searches by object name, header table first, so a name present in both tables yields the NP
    // parameter.
    for (auto it = m_headerTable.cbegin(); it != m_headerTable.cend(); ++it) {
        if (it.value() && it.value()->objectName() == name)
            return it.value();
    }
    for (auto it = m_nameTable.cbegin(); it != m_nameTable.cend(); ++it) {
        if (it.value() && it.value()->objectName() == name)
            return it.value();
    }
    return QSharedPointer<AParameter>();
}

QList<QSharedPointer<AParameter>> TarvexNpBlock::parameters() const
{
    QList<QSharedPointer<AParameter>> result = m_headerTable.values();
    result += m_nameTable.values();
    return result;
}

QByteArray TarvexNpBlock::hashOf(int moduleId, int version)
{
    // Example: id 1 and version 2 give the eight bytes 00 00 00 01 00 00 00 02, which are then
    // hashed.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << qint32(moduleId) << qint32(version);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

void TarvexNpBlock::setIdentifier(const TarvexNpIdentifier &identifier)
{
    // Fields are copied into the existing shared identifier, so holders of identifier() see the
    // new values.
    m_identifier->id = identifier.id;
    m_identifier->version = identifier.version;
    m_identifier->group = identifier.group;
    m_identifier->tag = identifier.tag;
    m_identifier->file = identifier.file;
    m_identifier->name = identifier.name;
    setHash(hashOf(identifier.id, identifier.version));
}

void TarvexNpBlock::addParameter(QSharedPointer<AParameter> parameter)
{
    if (!parameter)
        return;
    // An NP parameter without a header enters no table but still gets the block and the
    // connections. A non-NP title already present replaces the older entry, while equal headers
    // are all kept.
    if (parameter->protocol() == QLatin1String("NP")) {
        const QByteArray header = parameter->property("header").toByteArray();
        if (!header.isEmpty())
            m_headerTable.insert(header, parameter);
    } else {
        m_nameTable.insert(parameter->title(), parameter);
    }
    parameter->setBlock(this);
    AParameter *p = parameter.data();
    // The signal with the highest number first: the parameter's table of connections is then
    // made once in its final size.
    connect(p, &AParameter::responsed, this, &TarvexNpBlock::onParameterResponsed);
    connect(p, &AParameter::parameterStateChanged, this, &TarvexNpBlock::onParameterStateChanged,
        Qt::QueuedConnection);
    connect(p, &AParameter::updated, this, &TarvexNpBlock::onParameterUpdated);
}

void TarvexNpBlock::onParameterModified()
{
    emit modified();
}

QList<QSharedPointer<AParameter>> TarvexNpBlock::parametersForHeader(const QByteArray &header) const
{
    return m_headerTable.values(header);
}

QSharedPointer<AParameter> TarvexNpBlock::findParameter(const QString &name) const
{
    // Exact key in the name table first, then a linear search of the NP parameters by title.
    const auto named = m_nameTable.constFind(name);
    if (named != m_nameTable.cend())
        return named.value();
    for (auto it = m_headerTable.cbegin(); it != m_headerTable.cend(); ++it) {
        if (it.value() && it.value()->title() == name)
            return it.value();
    }
    return QSharedPointer<AParameter>();
}

void TarvexNpBlock::addPendingWrite(const QByteArray &payload)
{
    // An identical payload already pending is not added twice.
    if (!m_pendingWrites.contains(payload))
        m_pendingWrites.append(payload);
}

int TarvexNpBlock::acknowledgedWrite(const QByteArray &payload) const
{
    int best = -1;
    int bestLength = 0;
    for (int i = 0; i < m_pendingWrites.size(); ++i) {
        const QByteArray &w = m_pendingWrites.at(i);
        int common = 0;
        // Example: pending "AB12" and "AC" with answer "AB9" share 2 and 1 bytes, so index 0 wins;
        // on equal lengths the earlier entry stays.
        while (common < w.size() && common < payload.size() && w.at(common) == payload.at(common))
            ++common;
        if (common > bestLength) {
            best = i;
            bestLength = common;
        }
    }
    return best;
}

void TarvexNpBlock::dispatch(const QByteArray &payload, bool decode)
{
    int i = 1;
    // Takes the shortest prefix that is a header: with headers "A1" and "A12", payload "A12x"
    // stops at "A1". When no prefix matches, the whole payload is looked up.
    while (i < payload.size() && !m_headerTable.contains(payload.left(i)))
        ++i;
    const QList<QSharedPointer<AParameter>> targets = m_headerTable.values(payload.left(i));
    for (const QSharedPointer<AParameter> &p : targets) {
        if (!p)
            continue;
        if (decode) {
            if (NpParam *np = qobject_cast<NpParam *>(p.data()))
                np->setResponse(payload);
        } else {
            // No answer came: the frame we get back is our own request, not a value.
            emit p->responsed(false);
        }
        // Each telemetry target stops being requested, whether it was decoded or not.
        if (TParameter *t = qobject_cast<TParameter *>(p.data()))
            t->setRequested(false);
    }
}

void TarvexNpBlock::onReceiveResponse(TransportMessageSharedPointer message, TransportMessageId id)
{
    QSharedPointer<ExchangeMessage> exchange = message.dynamicCast<ExchangeMessage>();
    if (!exchange)
        return;
    const NpControlInfo control = exchange->parameters().value<NpControlInfo>();
    const NpPacket packet = exchange->data().value<NpPacket>();
    const QByteArray payload = packet.payload();
    const int result = control.command;
    // Only a real answer marks the block online; other results leave the online state as it is.
    if (result == NpResultAnswer)
        setOnline(true);

    // Traps never acknowledge a write; an answer acknowledges the pending write it shares
    // the longest prefix with, and only when they share at least the first byte.
    if (id != qel_core::transport_facade::unsolicitedMessageId && !m_pendingWrites.isEmpty()) {
        const int ack = acknowledgedWrite(payload);
        if (ack >= 0) {
            m_pendingWrites.removeAt(ack);
            // An acknowledgement ends here, and its payload is not decoded into parameters.
            return;
        }
    }
    // Answer and derived results are decoded; any other result counts as a failed read of the
    // matching parameters.
    dispatch(payload, result == NpResultAnswer || result == NpResultDerived);
}

void TarvexNpBlock::setDevice(TarvexNpDevice *device)
{
    m_device = device;
}

void TarvexNpBlock::onParameterResponsed(bool good)
{
    ABlock::onParameterResponsed(good);
    // Without a device, or when the sender is not a parameter, only the block's own handling runs;
    // the device is told through its event queue.
    if (!m_device || !qobject_cast<AParameter *>(sender()))
        return;
    TarvexNpDevice *device = m_device.data();
    QMetaObject::invokeMethod(device, [device] { device->parameterAnswered(); }, Qt::QueuedConnection);
}

void TarvexNpBlock::onParameterStateChanged(ReasonType reason, const QVariant &value)
{
    AParameter *parameter = qobject_cast<AParameter *>(sender());
    // A direct call has no sender: the block still counts alarms, but the device is told only when
    // the sender is a parameter.
    takeParameterState(parameter, reason, value);
    // Right after the block, as a queued connection of the device's own would have it.
    if (m_device && parameter)
        m_device->takeParameterState(parameter, reason, value);
}

void TarvexNpBlock::takeParameterState(AParameter *s, ReasonType reason, const QVariant &value)
{
    // Each alarm change moves the count by one, and avary holds while the count is above zero.
    if (reason == qel_core::network::AvaryChangedReason) {
        if (value.toBool())
            ++m_alarmCount;
        else
            --m_alarmCount;
        emit avaryChanged();
        return;
    }
    if (reason != qel_core::network::AutoupdateChangedReason || !s)
        return;
    // The shared pointer is looked up by title because the list holds shared pointers; modified is
    // emitted only when the list actually changes.
    const QSharedPointer<AParameter> p = findParameter(s->title());
    if (!p)
        return;
    QList<QSharedPointer<AParameter>> &list = autoupdateList();
    if (value.toBool()) {
        if (!list.contains(p)) {
            list.append(p);
            emit modified();
        }
    } else if (list.contains(p)) {
        list.removeAll(p);
        emit modified();
    }
}

} // namespace network
} // namespace np
