/*
 * Keeps a registry of NP transceivers by port name and routes NP exchange messages to them. Send
 * requests go to a transceiver by its toQueue signal, and its answers come back through onResponse
 * as sendResponse. Clear, open and release are handled here, and anything else is answered
 * NpResultNotHandled. A check timer every 100 ms queues onCheckTimeout only to transceivers that
 * report wantsCheck. An optional IP2COM server unit gets its own transceiver in transit mode; when
 * its client takes over, every other transceiver is switched to transit too. m_tranceivers and
 * m_transitOn are guarded by m_mutex, and transceivers are reached through queued invocations so
 * their slots run in their port threads.
 */
#include "link/np/nptransport.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

#include "foundation/logsystem.h"
#include "link/ports/ip2comserverportunit.h"
#include "link/ports/serialportenumerator.h"
#include "link/ports/serialportunit.h"
#include "link/transport_facade/errormessage.h"
#include "link/transport_facade/exchangemessage.h"

using qel_core::transport_facade::ErrorMessage;
using qel_core::transport_facade::ExchangeMessage;
using qel_core::transport_facade::TransportMessageId;
using qel_core::transport_facade::TransportMessageSharedPointer;

const QString NpTransport::transportTypeName = QStringLiteral("NP");
const QString NpTransport::ip2ComServerName = QStringLiteral("ip2com_server");

namespace {

// Period of the check grid that drives the transceivers' timeout handling.
constexpr int checkIntervalMs = 100;
// Error code sent when processMessageTemplate is given a null message.
constexpr int noMessageErrorCode = 6;

// The exchange message of an NP request, or null when it is not a usable one.
QSharedPointer<ExchangeMessage> npExchange(const TransportMessageSharedPointer &message)
{
    // Null, non-exchange or foreign-transport messages are rejected before any cast is tried.
    if (!message || message->type() != qel_core::transport_facade::ExchangeMessageType
        || message->transportType() != NpTransport::transportTypeName)
        return {};
    // The type tag alone is not trusted: the cast must succeed and both variants must hold an
    // NpPacket and an NpControlInfo.
    auto exchange = message.dynamicCast<ExchangeMessage>();
    if (!exchange || !exchange->data().isValid() || !exchange->parameters().isValid()
        || !exchange->data().canConvert<NpPacket>() || !exchange->parameters().canConvert<NpControlInfo>())
        return {};
    return exchange;
}

} // namespace

NpTransport::NpTransport(int withIp2ComServer, QObject *parent)
    : Transport(parent)
    , m_withIp2ComServer(withIp2ComServer)
    , m_ip2ComServerPort(Ip2ComServerPortUnit::DEFAULT_TCP_PORT)
{
    // NpPacket and NpControlInfo travel through queued signals and Q_ARG invocations, which need
    // the registered meta types.
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<NpControlInfo>("NpControlInfo");
}

NpTransport::~NpTransport()
{
    // The lifeline is cut before anything is torn down; the timer callback and the transceivers'
    // forget callbacks reach the transport only through it.
    m_lifeline.cut();
    if (m_checkTimer) {
        // Stopped by a queued call so the stop runs in the thread the timer was started in.
        QMetaObject::invokeMethod(m_checkTimer.data(), "stop", Qt::QueuedConnection);
        m_checkTimer->deleteLater();
    }
    QHash<QString, Entry> entries;
    {
        QMutexLocker locker(&m_mutex);
        // The registry is swapped out under the lock, so the release calls below, which may run at
        // once under AutoConnection, run without the mutex held.
        entries.swap(m_tranceivers);
    }
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // The server unit was not captured from the enumerator, so it is not released; it is
        // deleted below.
        if (it.key() != ip2ComServerName && !it->unit.isNull())
            QMetaObject::invokeMethod(it->unit.data(), "release", Qt::AutoConnection);
    }
    // The server unit belongs to the transport; its transceiver ends with it.
    if (m_ip2ComServerUnit)
        m_ip2ComServerUnit->deleteLater();
}

void NpTransport::setPortEnumerator(SerialPortEnumerator *enumerator)
{
    m_portEnumerator = enumerator;
}

void NpTransport::setIp2ComServerPort(quint16 port)
{
    m_ip2ComServerPort = port;
}

quint16 NpTransport::ip2ComServerListenPort() const
{
    auto *server = qobject_cast<Ip2ComServerPortUnit *>(m_ip2ComServerUnit.data());
    // 0 while no server unit exists.
    return server ? server->serverPort() : 0;
}

void NpTransport::setTranceiverForm(NpTranceiver::Form form)
{
    QMutexLocker locker(&m_mutex);
    m_tranceiverForm = form;
}

QString NpTransport::transportType() const
{
    return transportTypeName;
}

bool NpTransport::expectsAnswer(const TransportMessageSharedPointer &message) const
{
    const auto exchange = npExchange(message);
    // Only a usable clear request goes unanswered; an unusable message still gets an
    // NpResultUnusable reply, so it counts as expecting one.
    return !exchange || exchange->parameters().value<NpControlInfo>().command != NpCommandClear;
}

void NpTransport::startTransport()
{
    // The timer is created once and has no parent. It lives in the calling thread and is started
    // through that thread's event loop, so repeated calls only retry the server start.
    if (!m_checkTimer) {
        auto *timer = new QTimer;
        timer->setInterval(checkIntervalMs);
        m_checkTimer = timer;
        connect(timer, &QTimer::timeout, timer,
            m_lifeline.bind([](NpTransport *transport, auto...) { transport->checkTimeouts(); }), Qt::DirectConnection);
        QTimer::singleShot(0, timer, SLOT(start()));
    }
    if (m_withIp2ComServer)
        startIp2ComServer();
}

void NpTransport::stopTransport() { }

void NpTransport::startIp2ComServer()
{
    // At most one server unit per transport.
    if (m_ip2ComServerUnit)
        return;
    auto *unit = new Ip2ComServerPortUnit(ip2ComServerName, false, m_ip2ComServerPort);
    m_ip2ComServerUnit = unit;
    auto *tranceiver = new NpTranceiver(unit);
    // The server transceiver is always in transit mode. Its responsed signal is not connected, and
    // checkTimeouts skips it.
    QMetaObject::invokeMethod(tranceiver, "setTransitMode", Qt::QueuedConnection, Q_ARG(bool, true));
    connect(unit, &Ip2ComServerPortUnit::ip2comModeEnabled, this, &NpTransport::onIp2ComModeEnabled,
        Qt::QueuedConnection);
    {
        QMutexLocker locker(&m_mutex);
        m_tranceivers.insert(ip2ComServerName, Entry {tranceiver, tranceiver, unit});
    }
    tranceiver->startReading();
}

NpTranceiver *NpTransport::openTranceiver(const QString &portName)
{
    {
        QMutexLocker locker(&m_mutex);
        // A second open keeps the transceiver that already reads the unit.
        if (NpTranceiver *existing = m_tranceivers.value(portName).live())
            return existing;
    }
    // The server name is reserved and never opened as a serial port.
    if (!m_portEnumerator || portName == ip2ComServerName)
        return nullptr;
    SerialPortUnit *unit = m_portEnumerator->capturePort(portName);
    if (!unit)
        return nullptr;

    NpTranceiver *tranceiver = nullptr;
    bool transitOn = false;
    {
        QMutexLocker locker(&m_mutex);
        // Opened meanwhile from another thread: the registry gave the same unit, keep that reader.
        if (NpTranceiver *existing = m_tranceivers.value(portName).live())
            return existing;
        // The form is read under the same lock setTranceiverForm takes.
        tranceiver = new NpTranceiver(unit, m_tranceiverForm);
        connect(tranceiver, &NpTranceiver::responsed, this, &NpTransport::onResponse);
        connect(tranceiver, &NpTranceiver::toTrafficMonitor, this, &Transport::traffic);
        // Direct calls from the port's thread, where sender() is not available: the pointer is bound.
        const auto forgetIt
            = m_lifeline.bind([tranceiver](NpTransport *transport, auto...) { transport->forget(tranceiver); });
        // Both the destroyed and the destroying signal call forget; forget matches by pointer, so
        // the second call finds nothing and does nothing.
        connect(tranceiver, &QObject::destroyed, tranceiver, forgetIt, Qt::DirectConnection);
        connect(tranceiver, &NpTranceiver::destroying, tranceiver, forgetIt, Qt::DirectConnection);
        // Transit data is wired both ways to the server transceiver, but only when the server is
        // already registered at the time the port opens.
        if (NpTranceiver *server = m_tranceivers.value(ip2ComServerName).live()) {
            connect(server, &NpTranceiver::transitDataReceived, tranceiver, &NpTranceiver::onSendTransitData,
                Qt::QueuedConnection);
            connect(tranceiver, &NpTranceiver::transitDataReceived, server, &NpTranceiver::onSendTransitData,
                Qt::QueuedConnection);
        }
        // Replaces a dead entry of the same name, if any.
        m_tranceivers.insert(portName, Entry {tranceiver, tranceiver, unit});
        // The flag is copied under the lock and acted on after it, together with startReading.
        transitOn = m_transitOn;
    }
    // A port opened while an outside program holds the line joins the transit at once.
    if (transitOn)
        QMetaObject::invokeMethod(tranceiver, "setTransitMode", Qt::QueuedConnection, Q_ARG(bool, true));
    tranceiver->startReading();
    return tranceiver;
}

void NpTransport::checkTimeouts()
{
    // An idle port's thread is not woken for a check that has nothing to do.
    QMutexLocker locker(&m_mutex);
    // Runs in the timer's thread. Each check is only queued, so a slow port cannot hold the mutex.
    for (auto it = m_tranceivers.cbegin(); it != m_tranceivers.cend(); ++it) {
        NpTranceiver *tranceiver = it->live();
        if (it.key() != ip2ComServerName && tranceiver && tranceiver->wantsCheck())
            QMetaObject::invokeMethod(tranceiver, &NpTranceiver::onCheckTimeout, Qt::QueuedConnection);
    }
}

bool NpTransport::openPort(const QString &portName)
{
    return openTranceiver(portName) != nullptr;
}

int NpTransport::releasePort(const QString &portName)
{
    QMutexLocker locker(&m_mutex);
    // An unknown port or the server name gives NpResultNoPort.
    if (portName == ip2ComServerName || !m_tranceivers.contains(portName))
        return NpResultNoPort;
    // The entry is removed even when its transceiver is already gone; release is asked only of a
    // live one.
    const Entry entry = m_tranceivers.take(portName);
    if (entry.live() && !entry.unit.isNull())
        QMetaObject::invokeMethod(entry.unit.data(), "release", Qt::AutoConnection);
    // Success is reported with NpCommandRelease itself, which sendBack puts into the reply's
    // command field.
    return NpCommandRelease;
}

int NpTransport::queueRequest(const NpControlInfo &controlInfo, const NpPacket &packet, TransportMessageId id)
{
    QMutexLocker locker(&m_mutex);
    NpTranceiver *tranceiver
        = controlInfo.portName != ip2ComServerName ? m_tranceivers.value(controlInfo.portName).live() : nullptr;
    if (!tranceiver)
        return NpResultNoPort;
    // Emitted under the lock so the transceiver cannot be forgotten between lookup and hand-over.
    // NpResultAnswer only means accepted; the real answer comes later through responsed.
    emit tranceiver->toQueue(controlInfo, packet, id);
    return NpResultAnswer;
}

void NpTransport::waitForEmptyQueue(const QString &portName, int milliseconds)
{
    NpTranceiver *tranceiver = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        tranceiver = m_tranceivers.value(portName).live();
    }
    if (tranceiver)
        tranceiver->waitForEmptyQueue(milliseconds);
}

QPointer<NpTranceiver> NpTransport::tranceiver(const QString &portName) const
{
    QMutexLocker locker(&m_mutex);
    return m_tranceivers.value(portName).live();
}

QStringList NpTransport::openPorts() const
{
    QMutexLocker locker(&m_mutex);
    return m_tranceivers.keys();
}

void NpTransport::onResponse(TransportMessageSharedPointer message, TransportMessageId id)
{
    emit sendResponse(message, id);
}

void NpTransport::forget(QObject *gone)
{
    if (!gone)
        return;
    QMutexLocker locker(&m_mutex);
    for (auto it = m_tranceivers.begin(); it != m_tranceivers.end();) {
        // Matched by address only, since gone may already be half destroyed. The server entry is
        // never dropped here.
        if (it->key == gone && it.key() != ip2ComServerName)
            it = m_tranceivers.erase(it);
        else
            ++it;
    }
}

void NpTransport::onIp2ComModeEnabled(bool on)
{
    LogSystem::instance()->debug(QStringLiteral("NpTransport::onIp2ComModeEnabled"),
        on ? QStringLiteral("A client of the IP2COM server takes the ports over.")
           : QStringLiteral("The IP2COM server client left; the ports are back."));
    QMutexLocker locker(&m_mutex);
    // Remembered so that ports opened later join the transit at once in openTranceiver.
    m_transitOn = on;
    for (auto it = m_tranceivers.cbegin(); it != m_tranceivers.cend(); ++it) {
        if (it.key() != ip2ComServerName && it->live())
            QMetaObject::invokeMethod(it->live(), "setTransitMode", Qt::QueuedConnection, Q_ARG(bool, on));
    }
}

void NpTransport::dropMonitoringFilters()
{
    QMutexLocker locker(&m_mutex);
    for (const Entry &entry : qAsConst(m_tranceivers)) {
        if (entry.live())
            QMetaObject::invokeMethod(entry.live(), "dropFilters", Qt::QueuedConnection);
    }
}

void NpTransport::addMonitoringFilters(const QStringList &filters, const QString &portName)
{
    QMutexLocker locker(&m_mutex);
    if (NpTranceiver *t = m_tranceivers.value(portName).live())
        QMetaObject::invokeMethod(t, "setTrafficFilters", Qt::QueuedConnection, Q_ARG(QStringList, filters));
}

void NpTransport::removeMonitoringFilters(const QStringList &filters, const QString &portName)
{
    QMutexLocker locker(&m_mutex);
    if (NpTranceiver *t = m_tranceivers.value(portName).live())
        QMetaObject::invokeMethod(
            t, "removeTrafficFilters", Qt::QueuedConnection, Q_ARG(QStringList, filters));
}

void NpTransport::sendBack(
    TransportMessageSharedPointer message, TransportMessageId id, NpControlInfo controlInfo, int result)
{
    // The reply reuses the request message; the result replaces the command field of its control
    // info.
    controlInfo.command = result;
    message.staticCast<ExchangeMessage>()->setParameters(QVariant::fromValue(controlInfo));
    emit sendResponse(message, id);
}

void NpTransport::processMessageTemplate(TransportMessageSharedPointer message, TransportMessageId id)
{
    if (!message) {
        auto *error = new ErrorMessage;
        error->setCode(noMessageErrorCode);
        error->setTransportType(transportTypeName);
        // A null message has no id to answer, so the error goes out under the unsolicited id.
        emit sendResponse(
            TransportMessageSharedPointer(error), qel_core::transport_facade::unsolicitedMessageId);
        return;
    }
    const auto exchange = npExchange(message);
    if (!exchange) {
        auto *answer = new ExchangeMessage;
        answer->setTransportType(transportTypeName);
        // An unusable message is answered with a fresh exchange carrying an empty packet and
        // NpResultUnusable.
        answer->setData(QVariant::fromValue(NpPacket()));
        NpControlInfo ci;
        ci.command = NpResultUnusable;
        answer->setParameters(QVariant::fromValue(ci));
        emit sendResponse(TransportMessageSharedPointer(answer), id);
        return;
    }
    const NpPacket packet = exchange->data().value<NpPacket>();
    const NpControlInfo ci = exchange->parameters().value<NpControlInfo>();
    switch (ci.command) {
    case NpCommandSend:
        // Only a refused hand-over is answered here; an accepted request is answered by the
        // transceiver.
        if (queueRequest(ci, packet, id) == NpResultNoPort)
            sendBack(message, id, ci, NpResultNoPort);
        return;
    case NpCommandClear: {
        // A clear is never answered, matching expectsAnswer, and a clear for an unknown or dead
        // port is dropped silently.
        QMutexLocker locker(&m_mutex);
        NpTranceiver *t = m_tranceivers.value(ci.portName).live();
        // Queued like the requests, so the clear takes exactly what was submitted before it.
        if (t && ci.portName != ip2ComServerName)
            QMetaObject::invokeMethod(t, "onClear", Qt::QueuedConnection,
                Q_ARG(quint8, quint8(packet.destinationNetworkAddress())), Q_ARG(quint8, quint8(0)));
        return;
    }
    case NpCommandOpen:
        // An already open port also answers NpResultPortOpened.
        sendBack(message, id, ci, openTranceiver(ci.portName) ? NpResultPortOpened : NpResultNoPort);
        return;
    case NpCommandRelease:
        sendBack(message, id, ci, releasePort(ci.portName));
        return;
    default:
        sendBack(message, id, ci, NpResultNotHandled);
        return;
    }
}
