/*
 * Puts one NpTransport behind a small interface for the updater. The constructor builds the port
 * registry from the ports given by useComPorts or from default COM ones. capturePort opens a
 * single named port, and every send, release or clear becomes an ExchangeMessage submitted to the
 * transport. Answers come back through onTransportResponse as receivedNpPacket. The port name,
 * baud rate and last sent packet are read and written under m_mutex, and the kept copy of the last
 * packet lets it be resent with the resending bit.
 */
#include "updater/nptransportadapter.h"

#include <QDebug>
#include <QMutexLocker>

#include "link/np/nptransport.h"
#include "link/ports/comenumerator.h"
#include "link/ports/comportfactory.h"
#include "link/ports/serialportenumerator.h"
#include "link/transport_facade/exchangemessage.h"

using qel_core::transport_facade::ExchangeMessage;
using qel_core::transport_facade::TransportMessageId;
using qel_core::transport_facade::TransportMessageSharedPointer;

// Ports are named to the transport as portKind, a backslash, then the name, so "ttyS1" becomes
// "com\ttyS1". availablePorts strips the prefix again.
const QString NpTransportAdapter::portKind = QStringLiteral("com");

namespace {

// Every submission carries this id; responses are not matched to requests by id.
constexpr TransportMessageId submissionId = 1;

QString fullPortName(const QString &name)
{
    return NpTransportAdapter::portKind + QLatin1Char('\\') + name;
}

// The ports given by useComPorts, until the adapter takes them.
FixedRatePortFactory *s_comFactory = nullptr;
QObject *s_comEnumerator = nullptr;

} // namespace

NpTransportAdapter *NpTransportAdapter::instance()
{
    // Built on the first call; every later call returns the same object.
    static NpTransportAdapter *const adapter = new NpTransportAdapter;
    return adapter;
}

// Takes effect only before the first instance(), because the constructor reads these pointers
// once.
void NpTransportAdapter::useComPorts(FixedRatePortFactory *factory, QObject *enumerator)
{
    s_comFactory = factory;
    s_comEnumerator = enumerator;
}

NpTransportAdapter::NpTransportAdapter()
    : m_registry(new SerialPortEnumerator(this))
    , m_transport(new NpTransport(0, this))
    , m_factory(s_comFactory)
    , m_enumerator(s_comEnumerator)
{
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<UpdaterPacket>("UpdaterPacket");
    m_transport->setTranceiverForm(NpTranceiver::ToolForm);
    // Supplied ports are used, and reparented, only when both are given. Otherwise a
    // ComPortFactory and a ComEnumerator are built instead.
    if (m_factory && m_enumerator) {
        m_factory->setParent(this);
        m_enumerator->setParent(this);
    } else {
        auto *factory = new ComPortFactory(this);
        auto *enumerator = new ComEnumerator(this);
        // Neither program keeps a log file: a port that does not open is reported by the caller.
        factory->setLogOpenErrors(false);
        enumerator->setFactory(factory);
        m_factory = factory;
        m_enumerator = enumerator;
    }
    m_registry->addFactory(portKind, m_factory);
    m_registry->addEnumerator(m_enumerator);
    m_transport->startTransport();
    m_transport->setPortEnumerator(m_registry);
    // Queued only from other threads: the transport's answers already come from a queued hop out
    // of the port's thread, and a second hop would let a request that arrived during a final
    // answer's wait fall behind the program's end.
    connect(m_transport, &NpTransport::sendResponse, this, &NpTransportAdapter::onTransportResponse);
}

void NpTransportAdapter::setLinkForm(NpTranceiver::Form form)
{
    m_transport->setTranceiverForm(form);
}

void NpTransportAdapter::setBaudRate(int rate)
{
    QMutexLocker locker(&m_mutex);
    m_baudRate = rate;
    m_baudRateSet = true;
}

bool NpTransportAdapter::capturePort(const QString &name)
{
    {
        QMutexLocker locker(&m_mutex);
        // A rate set by setBaudRate reaches the factory just before the port opens. A rate never
        // set leaves the factory's own.
        if (m_baudRateSet)
            m_factory->setBaudRate(m_baudRate);
    }
    const QString full = fullPortName(name);
    if (!m_transport->openPort(full))
        return false;
    QMutexLocker locker(&m_mutex);
    // The name is stored only after a successful open, so isPortCaptured stays false when opening
    // fails.
    m_portName = full;
    return true;
}

bool NpTransportAdapter::isPortCaptured() const
{
    return !portName().isEmpty();
}

int NpTransportAdapter::baudRate(const QString &name) const
{
    return m_factory->baudRate(fullPortName(name));
}

QStringList NpTransportAdapter::availablePorts() const
{
    QStringList ports = m_registry->availablePorts();
    for (QString &port : ports)
        port.remove(portKind + QLatin1Char('\\'), Qt::CaseInsensitive);
    return ports;
}

void NpTransportAdapter::releasePort()
{
    QString released;
    {
        QMutexLocker locker(&m_mutex);
        // Swapping empties m_portName under the lock, so isPortCaptured is false at once, while
        // the release still goes out with the old name.
        released.swap(m_portName);
    }
    submit(NpCommandRelease, released, NpPacket());
}

void NpTransportAdapter::waitForEmptyQueue(int milliseconds)
{
    m_transport->waitForEmptyQueue(portName(), milliseconds);
}

SerialPortEnumerator *NpTransportAdapter::portRegistry() const
{
    return m_registry;
}

QString NpTransportAdapter::portName() const
{
    QMutexLocker locker(&m_mutex);
    return m_portName;
}

void NpTransportAdapter::onSendNpPacket(const UpdaterPacket &packet, int seconds)
{
    UpdaterPacket sent = packet;
    QString port;
    {
        QMutexLocker locker(&m_mutex);
        // Each new packet restarts the resend count and flips the event bit. The caller's bit is
        // overridden, and resends of the stored copy keep the flipped one.
        m_resendCount = 0;
        m_eventBit = !m_eventBit;
        sent.setEventBit(m_eventBit);
        m_lastPacket = sent;
        m_lastTimeout = seconds;
        port = m_portName;
    }
    // The timeout is given in seconds and submitted in milliseconds, so 3 becomes 3000.
    submit(NpCommandSend, port, sent, seconds * 1000);
}

void NpTransportAdapter::onSendSearchCopy()
{
    UpdaterPacket copy;
    int seconds = 0;
    {
        QMutexLocker locker(&m_mutex);
        copy = m_lastPacket;
        seconds = m_lastTimeout;
    }
    copy.setResendingBit(true);
    // Going through onSendNpPacket, the search copy, unlike a resend, flips the event bit and
    // restarts the resend count.
    onSendNpPacket(copy, seconds);
}

bool NpTransportAdapter::onSendLastNpPacket()
{
    UpdaterPacket resent;
    int timeout = 0;
    QString port;
    {
        QMutexLocker locker(&m_mutex);
        // With resendLimit 3, the first two calls resend and the third returns false and restarts
        // the count.
        if (++m_resendCount >= resendLimit) {
            m_resendCount = 0;
            return false;
        }
        resent = m_lastPacket;
        timeout = m_lastTimeout;
        port = m_portName;
    }
    resent.setResendingBit(true);
    submit(NpCommandSend, port, resent, timeout * 1000);
    return true;
}

void NpTransportAdapter::clearQueue()
{
    const QString port = portName();
    if (port.isEmpty())
        return;
    // Destination 0 clears the queues of every destination of the port.
    NpPacket every;
    every.setDestinationNetworkAddress(0);
    submit(NpCommandClear, port, every);
}

void NpTransportAdapter::submit(int command, const QString &portName, const NpPacket &packet, int timeoutMs)
{
    NpControlInfo controlInfo;
    controlInfo.command = command;
    controlInfo.portName = portName;
    // Only sends carry a timeout; other commands keep the default of NpControlInfo.
    if (command == NpCommandSend)
        controlInfo.timeout = timeoutMs;
    auto *message = new ExchangeMessage;
    message->setTransportType(NpTransport::transportTypeName);
    message->setParameters(QVariant::fromValue(controlInfo));
    message->setData(QVariant::fromValue(packet));
    m_transport->processMessageTemplate(TransportMessageSharedPointer(message), submissionId);
}

void NpTransportAdapter::onTransportResponse(TransportMessageSharedPointer message, TransportMessageId)
{
    const auto exchange = message.dynamicCast<ExchangeMessage>();
    // Messages that are not ExchangeMessage are dropped.
    if (!exchange)
        return;
    const NpPacket packet = exchange->data().value<NpPacket>();
    // The answer's control info carries the result kind in its command field. Answered and derived
    // results emit the packet with true, a missing answer emits it with false, and port results
    // are only logged.
    switch (exchange->parameters().value<NpControlInfo>().command) {
    case NpResultAnswer:
    case NpResultDerived:
        emit receivedNpPacket(packet, true);
        break;
    case NpResultNoAnswer:
        emit receivedNpPacket(packet, false);
        break;
    case NpResultNoPort:
        qDebug() << "Invalid port!";
        break;
    case NpResultPortLost:
        qDebug() << "Port is losted!";
        break;
    case NpResultPortOpened:
        qDebug() << "Port ready!";
        break;
    case NpCommandRelease:
        qDebug() << "Release port!";
        break;
    default:
        break;
    }
}
