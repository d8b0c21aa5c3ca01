/*
 * Carries NP requests between callers and one serial port unit, in one of three forms. In the
 * agent form, onWrite files each request into an NpQueue per destination address, and
 * moveNextToMainQueue moves queue heads into m_mainQueue. The send timer writes each frame from
 * there once its due time and the per-destination delay have passed. Frames with the confirmed
 * flag first go through the C1 to C5 short-frame exchange tracked by m_sureState. Received bytes
 * pass from m_rxBuffer through extractFrame and dispatchFrame to processFrame, which matches
 * answers to the current item of the source address's queue. onCheckTimeout handles retries and
 * failures. m_queues is guarded by m_mutex, while the atomics m_handedOver, m_mainQueueSize and
 * m_wantsCheck are read from other threads.
 */
#include "link/np/nptranceiver.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <limits>

#include "foundation/logsystem.h"
#include "link/np/commonnpconverter.h"
#include "link/ports/threadsleeper.h"
#include "link/transport_facade/exchangemessage.h"

using qel_core::transport_facade::ExchangeMessage;
using qel_core::transport_facade::TransportMessageId;
using qel_core::transport_facade::TransportMessageSharedPointer;

namespace {

// Transport type set on every message this transceiver emits.
const QString npTransportType = QStringLiteral("NP");

// Wall-clock time, used for sendTime and answer time-outs; send scheduling uses the monotonic
// m_clock instead.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The first payload byte of a packet, or -1 for an empty payload.
int firstPayloadByte(const NpPacket &packet)
{
    const QByteArray payload = packet.payload();
    return payload.isEmpty() ? -1 : quint8(payload.at(0));
}

} // namespace

QByteArray NpTranceiver::shortFrame(quint8 code)
{
    QByteArray frame;
    frame.append(char(NpPacket::startByte));
    frame.append(char(code));
    // The third byte is the code XORed with 0x7F, for example C1 gives 30 C1 BE.
    frame.append(char(code ^ 0x7F));
    return frame;
}

// Built once at static initialization; extractFrame and dispatchFrame compare received bytes
// against these five values.
const QByteArray NpTranceiver::C1 = NpTranceiver::shortFrame(0xC1);
const QByteArray NpTranceiver::C2 = NpTranceiver::shortFrame(0xC2);
const QByteArray NpTranceiver::C3 = NpTranceiver::shortFrame(0xC3);
const QByteArray NpTranceiver::C4 = NpTranceiver::shortFrame(0xC4);
const QByteArray NpTranceiver::C5 = NpTranceiver::shortFrame(0xC5);

NpTranceiver::NpTranceiver(SerialPortUnit *unit, QObject *parent)
    : QObject(parent)
    , m_form(AgentForm)
{
    init(unit);
}

NpTranceiver::NpTranceiver(SerialPortUnit *unit, Form form, QObject *parent)
    : QObject(parent)
    , m_form(form)
{
    init(unit);
}

void NpTranceiver::init(SerialPortUnit *unit)
{
    // Registered so that queued connections, such as toQueue to takeHandedOver, can carry these
    // types by value.
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<NpControlInfo>("NpControlInfo");
    qel_core::transport_facade::registerTransportMessageMetaTypes();

    m_converter.reset(new np::data_convertion::CommonNpConverter);
    m_port = unit;
    // Without a unit, the object deletes itself later and returns before connecting anything or
    // creating any timer.
    if (!unit) {
        deleteLater();
        return;
    }
    m_portName = unit->name();
    // Direct, so the transceiver clears its queues and drops the port within the destruction
    // itself.
    connect(unit, &QObject::destroyed, this, &NpTranceiver::onDestroyedSPU, Qt::DirectConnection);
    // Counted in the sender's thread as it is handed over, so that a wait begun afterwards sees it.
    connect(
        this, &NpTranceiver::toQueue, this, [this] { m_handedOver.ref(); }, Qt::DirectConnection);
    // Queued, so onWrite runs in the transceiver's thread while the counter above already counts
    // the request.
    connect(this, &NpTranceiver::toQueue, this, &NpTranceiver::takeHandedOver, Qt::QueuedConnection);

    // The timers are children, so they follow the transceiver into the port's thread.
    m_sureTimer = new QTimer(this);
    m_sureTimer->setSingleShot(true);
    // Bounds each step of the confirmed exchange; on expiry, onSureTimer resets or counts a
    // failure.
    m_sureTimer->setInterval(sureTimeoutMs);
    m_sureTimer->setTimerType(Qt::PreciseTimer);
    connect(m_sureTimer, &QTimer::timeout, this, &NpTranceiver::onSureTimer, Qt::QueuedConnection);

    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(pollIntervalMs);
    // Drives reading for units that do not announce data; beginReading starts it.
    connect(m_pollTimer, &QTimer::timeout, this, &NpTranceiver::onReadyRead, Qt::QueuedConnection);

    // Monotonic milliseconds used for dueMs, m_lastWriteMs and the send timer.
    m_clock.start();
    m_sendTimer = new QTimer(this);
    m_sendTimer->setSingleShot(true);
    m_sendTimer->setTimerType(Qt::PreciseTimer);
    // Single shot: scheduleSend restarts it for the earliest ready frame after each change.
    connect(m_sendTimer, &QTimer::timeout, this, &NpTranceiver::onTrySendNextForMainQueue);

    if (unit->thread() != thread())
        moveToThread(unit->thread());
}

NpTranceiver::~NpTranceiver()
{
    if (m_pollTimer)
        m_pollTimer->stop();
    if (m_sureTimer)
        m_sureTimer->stop();
    if (m_sendTimer)
        m_sendTimer->stop();
    // Every queued request is answered as refused before its queue is scheduled for deletion.
    onClear(0, 0);
    const QList<quint8> destinations = m_queues.keys();
    for (quint8 destination : destinations)
        removeQueue(destination);
    if (m_port)
        m_port->deleteLater();
}

NpTranceiver::Form NpTranceiver::form() const
{
    return m_form;
}

void NpTranceiver::startReading()
{
    // Queued, so reading starts in the thread the transceiver was moved to.
    QMetaObject::invokeMethod(this, &NpTranceiver::beginReading, Qt::QueuedConnection);
}

void NpTranceiver::beginReading()
{
    if (!m_port)
        return;
    if (!m_port->announcesData()) {
        m_pollTimer->start();
        return;
    }
    // Queued: a unit also announces bytes from inside its own calls (a write that waits), and the
    // frames must not be handled in the middle of the transceiver's work.
    connect(m_port.data(), &SerialPortUnit::readyRead, this, &NpTranceiver::onReadyRead,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    onReadyRead(); // what came before
}

void NpTranceiver::waitForEmptyQueue(int milliseconds)
{
    // Polls a counter, not the queue, and holds no lock: the port's thread keeps writing meanwhile.
    int steps = (milliseconds + 99) / 100;
    // (milliseconds + 99) / 100 rounds up to whole 100 ms steps: 250 gives at most 3 sleeps, and 0
    // or less gives none. The loop stops early once nothing is handed over or queued for sending.
    while (steps-- > 0 && (m_handedOver.loadAcquire() > 0 || m_mainQueueSize.loadAcquire() > 0))
        ThreadSleeper::msleep(100);
}

void NpTranceiver::takeHandedOver(NpControlInfo controlInfo, NpPacket packet, TransportMessageId id)
{
    // Written or in the send queue before it stops counting as handed over.
    onWrite(controlInfo, packet, id);
    m_handedOver.deref();
}

void NpTranceiver::removeQueue(quint8 destination)
{
    NpQueue *queue = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        // Taken out under the lock, then deleted later outside it.
        queue = m_queues.take(destination);
    }
    if (queue)
        queue->deleteLater();
}

QPointer<SerialPortUnit> NpTranceiver::portUnit() const
{
    return m_port;
}

bool NpTranceiver::wantsCheck() const
{
    // Set when a request starts and recomputed by updateWantsCheck; it tells other threads whether
    // onCheckTimeout has work.
    return m_wantsCheck.loadAcquire() != 0;
}

int NpTranceiver::sureState() const
{
    return m_sureState;
}

bool NpTranceiver::transitMode() const
{
    return m_transitMode;
}

QStringList NpTranceiver::trafficFilters() const
{
    return m_trafficFilters;
}

int NpTranceiver::queueCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_queues.size();
}

int NpTranceiver::mainQueueSize() const
{
    return m_mainQueue.size();
}

int NpTranceiver::rxBufferSize() const
{
    return m_rxBuffer.size();
}

QString NpTranceiver::portFullName() const
{
    return m_portName;
}

// ---------------------------------------------------------------------------
// Answers

TransportMessageSharedPointer NpTranceiver::composeAnswer(
    const NpControlInfo &ci, const NpPacket &packet) const
{
    auto *message = new ExchangeMessage;
    message->setTransportType(npTransportType);
    message->setData(QVariant::fromValue(packet));
    // A control info without a network address, when a port exists, is replaced by one derived
    // from the packet's source address and the port name.
    if (ci.deviceInfo.networkAddress() != 0 || !m_port) {
        message->setParameters(QVariant::fromValue(ci));
    } else {
        NpControlInfo derived;
        derived.deviceInfo.setNetworkAddress(quint8(packet.sourceNetworkAddress()));
        // An answer result is reported as NpResultDerived; other results pass through unchanged.
        derived.command = (ci.command == NpResultAnswer || ci.command == NpResultDerived)
            ? int(NpResultDerived)
            : ci.command;
        derived.portName = portFullName();
        message->setParameters(QVariant::fromValue(derived));
    }
    return TransportMessageSharedPointer(message);
}

void NpTranceiver::answer(const NpQueueItemPointer &item, int result, const NpPacket &packet)
{
    // A copy, so the queued item keeps its own command.
    NpControlInfo ci = item->controlInfo;
    ci.command = result;
    emit responsed(composeAnswer(ci, packet), item->id);
}

void NpTranceiver::answer(const NpQueueItemPointer &item, int result)
{
    answer(item, result, item->packet);
}

void NpTranceiver::emitAnswers(const QList<Answer> &answers)
{
    for (const Answer &a : answers)
        answer(a.item, a.result);
}

// Used for requests refused before they reach any queue.
void NpTranceiver::answerAtOnce(
    const NpControlInfo &ci, const NpPacket &packet, TransportMessageId id, int result)
{
    NpControlInfo changed = ci;
    changed.command = result;
    emit responsed(composeAnswer(changed, packet), id);
}

// ---------------------------------------------------------------------------
// Requests

NpQueue *NpTranceiver::queueFor(quint8 destination) const
{
    QMutexLocker locker(&m_mutex);
    // The returned pointer is used after the lock is released.
    return m_queues.value(destination, nullptr);
}

void NpTranceiver::onWrite(NpControlInfo controlInfo, NpPacket packet, TransportMessageId id)
{
    if (m_form == UpdaterForm) {
        writeUpdaterFrame(packet);
        return;
    }
    if (m_form == ToolForm) {
        sendToolRequest(controlInfo, packet, id);
        return;
    }
    // While transit mode is on, the agent refuses every request.
    if (m_transitMode && m_form == AgentForm) {
        answerAtOnce(controlInfo, packet, id, NpResultRefused);
        return;
    }
    // Address 0 is refused; onClear uses 0 to mean every destination.
    if (!m_port || packet.destinationNetworkAddress() == 0) {
        answerAtOnce(controlInfo, packet, id, NpResultRefused);
        return;
    }

    if (packet.sourcePortAddress() == 0)
        packet.setSourcePortAddress(uint(m_port->portAddress()));
    // Recomputed after the source port may have changed.
    packet.calcCrc();

    // The length field has 5 bits: a longer content (after coding) would corrupt the stream.
    const QByteArray content = packet.content();
    // For coded agent frames the size after encoding counts, because that is what goes on the
    // wire.
    int wireLength = content.size();
    if (m_form == AgentForm
        && np::data_convertion::NpDataConverter::isCoded(packet.sourceNetworkAddress(),
            packet.destinationNetworkAddress(), packet.destinationPortAddress(), content)) {
        wireLength = m_converter->encode(content).size();
    }
    if (wireLength > maxWireContentLength) {
        LogSystem::instance()->error(QStringLiteral("NpTranceiver::onWrite"),
            QStringLiteral("Frame to address %1 refused: content of %2 bytes on the wire, at most %3 fit.")
                .arg(packet.destinationNetworkAddress())
                .arg(wireLength)
                .arg(maxWireContentLength));
        answerAtOnce(controlInfo, packet, id, NpResultRefused);
        return;
    }

    const quint8 destination = quint8(packet.destinationNetworkAddress());
    NpQueue *queue = nullptr;
    {
        // A queue is created on the first request for a destination and is parented to the
        // transceiver.
        QMutexLocker locker(&m_mutex);
        queue = m_queues.value(destination, nullptr);
        if (!queue) {
            queue = new NpQueue(this);
            m_queues.insert(destination, queue);
        }
    }

    NpQueueItemPointer item(new NpQueueItem);
    item->controlInfo = controlInfo;
    item->id = id;
    item->packet = packet;
    item->priority = controlInfo.priority;
    // Clamped to the qint8 range: 300 tries become 127 and -200 become -128.
    item->tries = qint8(qBound(-128, controlInfo.deviceInfo.tries(), 127));
    // A confirmed-flag frame always gets 3 tries.
    if (packet.sureTypeFrFlag())
        item->tries = 3;

    const NpQueueItemPointer displaced = queue->enqueue(item);
    // A displaced item is either the newcomer, refused because an equal payload waits ahead of it,
    // or an older equal payload now refused.
    if (displaced)
        answer(displaced, NpResultRefused);
    // When the newcomer was refused, nothing new entered the queue, so it is not advanced.
    if (displaced != item)
        moveNextToMainQueue(queue);
}

void NpTranceiver::moveNextToMainQueue(NpQueue *queue)
{
    // takeNext yields nothing while an item is current, so this loop only starts work on an idle
    // queue.
    for (;;) {
        const NpQueueItemPointer item = queue->takeNext();
        if (!item) {
            scheduleSend();
            return;
        }
        // onCheckTimeout must now run, for time-outs or for aging recent entries.
        m_wantsCheck.storeRelease(1);
        // A request waiting for an answer becomes the queue's current item and ends the loop.
        if (item->controlInfo.waitAnswer) {
            appendToMainQueue(item);
            scheduleSend();
            return;
        }
        // A request without an answer is answered at once. It stays in the recent list so an echo
        // of its payload is swallowed, and the loop goes on to the next waiting item.
        queue->addRecent(item);
        queue->clearCurrent();
        appendToMainQueue(item);
        emit responsed(composeAnswer(item->controlInfo, item->packet), item->id);
        scheduleSend();
    }
}

void NpTranceiver::appendToMainQueue(const NpQueueItemPointer &item)
{
    // Negative delays count as 0. With elapsed 1000 and delay 50, the item is due at 1050.
    item->dueMs = m_clock.elapsed() + qMax(0, item->controlInfo.delay);
    m_mainQueue.append(item);
    m_mainQueueSize.storeRelease(m_mainQueue.size());
}

qint64 NpTranceiver::readyAt(const NpQueueItem &item) const
{
    const auto last = m_lastWriteMs.constFind(quint8(item.packet.destinationNetworkAddress()));
    if (last == m_lastWriteMs.constEnd())
        return item.dueMs;
    // A frame also waits its own delay after the last write to the same address: due 1050, last
    // write 1030, delay 50 gives 1080.
    return qMax(item.dueMs, last.value() + qMax(0, item.controlInfo.delay));
}

void NpTranceiver::scheduleSend()
{
    // Nothing is scheduled during a confirmed exchange; its handlers call scheduleSend when it
    // ends.
    if (m_mainQueue.isEmpty() || m_sureState != SureIdle || !m_sendTimer)
        return;
    qint64 first = std::numeric_limits<qint64>::max();
    for (const NpQueueItemPointer &item : qAsConst(m_mainQueue))
        first = qMin(first, readyAt(*item));
    // An overdue frame gives a negative difference, which is clamped to 0 so the timer fires on
    // the next event loop turn.
    m_sendTimer->start(int(qBound<qint64>(0, first - m_clock.elapsed(), std::numeric_limits<int>::max())));
}

int NpTranceiver::writeToPort(const QByteArray &bytes)
{
    if (!m_port)
        return -1;
    return m_port->write(bytes);
}

void NpTranceiver::writeItem(const NpQueueItemPointer &item)
{
    // The coded packet goes to the port; the traffic monitor sees the uncoded one.
    NpPacket wire = encodePacket(item->packet);
    writeToPort(wire.toByteArray());
    NpPacket shown = item->packet;
    toTraffic(true, QString::number(shown.destinationNetworkAddress()), QString(), shown.toByteArray());
    // Arms the time-out; onCheckTimeout skips items whose timeout still equals the default.
    item->timeout = item->controlInfo.timeout;
    item->sendTime = nowMs();
    ++item->transmissions;
    // Feeds readyAt, so later frames to this address keep their delay after this write.
    m_lastWriteMs.insert(quint8(item->packet.destinationNetworkAddress()), m_clock.elapsed());
}

void NpTranceiver::onTrySendNextForMainQueue()
{
    if (m_mainQueue.isEmpty() || m_sureState != SureIdle || !m_port)
        return;
    // Every frame whose time has come leaves now, in queue order.
    for (int i = 0; i < m_mainQueue.size() && m_port;) {
        const NpQueueItemPointer item = m_mainQueue.at(i);
        // The index only advances past frames not yet ready, because removeAt moves the next frame
        // into slot i.
        if (readyAt(*item) > m_clock.elapsed()) {
            ++i;
            continue;
        }
        if (item->packet.sureTypeFrFlag()) {
            // The confirmed exchange holds the port; its frame waits at the head meanwhile.
            m_mainQueue.move(i, 0);
            sendShortFrame(C1);
            m_sureState = SureAnnounced;
            m_sureTimer->start();
            return;
        }
        m_mainQueue.removeAt(i);
        m_mainQueueSize.storeRelease(m_mainQueue.size());
        writeItem(item);
    }
    // Rearms the timer for the frames left waiting.
    scheduleSend();
}

void NpTranceiver::removeFromMainQueue(const NpQueueItemPointer &item)
{
    // The head is the frame of an open confirmed exchange; removing it ends that exchange.
    const bool wasHead = !m_mainQueue.isEmpty() && m_mainQueue.first() == item;
    m_mainQueue.removeAll(item);
    m_mainQueueSize.storeRelease(m_mainQueue.size());
    if (wasHead && (m_sureState == SureAnnounced || m_sureState == SureFrameSent))
        abandonSureExchange();
}

void NpTranceiver::abandonSureExchange()
{
    // Tries and the queue are left unchanged; only the exchange state and its timer are reset.
    m_sureState = SureIdle;
    if (m_sureTimer)
        m_sureTimer->stop();
}

// ---------------------------------------------------------------------------
// Time-outs and clears

void NpTranceiver::onCheckTimeout()
{
    if (m_form == ToolForm) {
        checkToolTimeout();
        updateWantsCheck();
        return;
    }
    if (!m_port) {
        onClear(0, 0);
        return;
    }
    QList<NpQueue *> queues;
    {
        QMutexLocker locker(&m_mutex);
        // The queues are copied under the lock and handled without it.
        queues = m_queues.values();
    }
    const qint64 now = nowMs();
    for (NpQueue *queue : queues) {
        queue->ageRecent();
        const NpQueueItemPointer current = queue->currentItem();
        // An item whose time-out is unarmed is either not written yet or a retry waiting to be
        // written.
        if (!current || current->timeout == NpControlInfo::defaultTimeout)
            continue;
        // qAbs also treats a wall clock set backwards by more than the time-out as expired.
        if (qAbs(now - current->sendTime) < current->timeout)
            continue;
        // The frame has left and its time-out has run out.
        if (--queue->timeoutsLeft <= 0) {
            queue->timeoutsLeft = NpQueue::timeoutsAllowed;
            LogSystem::instance()->debug(QStringLiteral("NpTranceiver::onCheckTimeout"),
                QStringLiteral("Address %1 did not answer %2 times in a row; its queue is flushed.")
                    .arg(current->packet.destinationNetworkAddress())
                    .arg(NpQueue::timeoutsAllowed));
            onClear(quint8(current->packet.destinationNetworkAddress()), 5);
            break;
        }
        // With 2 tries, the first expiry leaves 1 and the frame is sent again; the second leaves 0
        // and the request is answered with no answer.
        --current->tries;
        if (current->tries > 0) {
            // Unarmed again until writeItem sends the retry.
            current->timeout = NpControlInfo::defaultTimeout;
            appendToMainQueue(current);
            scheduleSend();
        } else {
            queue->clearCurrent();
            answer(current, NpResultNoAnswer);
            moveNextToMainQueue(queue);
        }
    }
    updateWantsCheck();
}

void NpTranceiver::updateWantsCheck()
{
    // Wanted while a tool request is open, or while any queue has a current item or recent entries
    // still to age.
    bool wanted = !m_toolRequest.isNull();
    QMutexLocker locker(&m_mutex);
    for (const NpQueue *queue : qAsConst(m_queues))
        wanted = wanted || queue->currentItem() || !queue->recentItems().isEmpty();
    m_wantsCheck.storeRelease(wanted ? 1 : 0);
}

void NpTranceiver::onClear(quint8 destination)
{
    onClear(destination, 0);
}

void NpTranceiver::onClear(quint8 destination, quint8 minimumPriority)
{
    if (m_form == ToolForm) {
        clearToolRequest(destination);
        return;
    }
    // Answers are collected under the lock and emitted only after it is released.
    QList<Answer> answers;
    QSet<NpQueueItem *> removed;
    QList<NpQueue *> touched;
    {
        QMutexLocker locker(&m_mutex);
        QList<NpQueue *> queues;
        if (destination == 0) {
            queues = m_queues.values();
        } else if (NpQueue *queue = m_queues.value(destination, nullptr)) {
            queues.append(queue);
        }
        for (NpQueue *queue : queues) {
            const QList<NpQueueItemPointer> items = queue->allItems();
            for (const NpQueueItemPointer &item : items) {
                // A minimum of 0 takes every item; 5 takes only values of 5 and above.
                if (item && item->priority >= minimumPriority) {
                    answers.append({item, NpResultRefused});
                    removed.insert(item.data());
                }
            }
            queue->removeFromPriority(minimumPriority);
            touched.append(queue);
        }
    }

    // The send queue: drop what was answered above and the frames of requests already answered
    // without waiting; a request in flight of lower priority keeps its place.
    auto dropsFromMainQueue = [&](const NpQueueItemPointer &item) {
        if (destination != 0 && item->packet.destinationNetworkAddress() != destination)
            return false;
        if (removed.contains(item.data()))
            return true;
        NpQueue *queue = queueFor(quint8(item->packet.destinationNetworkAddress()));
        return !queue || queue->currentItem() != item;
    };
    // The head of the send queue is the frame of a confirmed exchange; the exchange is stopped if
    // everything is cleared or that frame goes.
    const bool headDropped = !m_mainQueue.isEmpty() && dropsFromMainQueue(m_mainQueue.first());
    if ((destination == 0 || headDropped) && m_sureTimer && m_sureTimer->isActive()) {
        m_sureState = SureIdle;
        m_sureTimer->stop();
    }
    // Runs backwards so removeAt does not skip entries.
    for (int i = m_mainQueue.size() - 1; i >= 0; --i) {
        if (dropsFromMainQueue(m_mainQueue.at(i)))
            m_mainQueue.removeAt(i);
    }
    m_mainQueueSize.storeRelease(m_mainQueue.size());

    emitAnswers(answers);

    // Lower-priority requests left waiting go on now instead of waiting for a next request.
    for (NpQueue *queue : touched) {
        // A queue whose current item was cleared but which still holds waiting items is restarted
        // here.
        if (!queue->currentItem() && !queue->allItems().isEmpty())
            moveNextToMainQueue(queue);
    }
    scheduleSend();
}

void NpTranceiver::onDestroyedSPU()
{
    // Emitted first, before every request is refused and the port is dropped.
    emit destroying();
    onClear(0, 0);
    // All later calls check m_port and return early.
    m_port = nullptr;
    if (m_pollTimer)
        m_pollTimer->stop();
    deleteLater();
}

// ---------------------------------------------------------------------------
// Receiving

void NpTranceiver::onReadyRead()
{
    if (!m_port || !m_port->hasData())
        return;
    const QByteArray data = m_port->read(0, 0);
    // A unit may hand out what it holds in pieces (a datagram at a time): the rest on the next
    // turn of the event loop, so that writes and timers never wait behind a flooding peer.
    if (m_port && !m_pollTimer->isActive() && m_port->hasData())
        QMetaObject::invokeMethod(this, &NpTranceiver::onReadyRead, Qt::QueuedConnection);
    if (!data.isEmpty()) {
        m_rxBuffer.append(data);
        // Only the newest rxBufferLimit bytes are kept; 10 bytes over the limit drops the 10
        // oldest.
        if (m_rxBuffer.size() > rxBufferLimit) {
            const int drop = m_rxBuffer.size() - rxBufferLimit;
            m_rxBuffer.remove(0, drop);
            m_droppedBytes += drop;
            // One line a second at most, so a flooding peer cannot flood the log as well.
            const qint64 now = nowMs();
            // The second test logs again at once if the clock went backwards.
            if (now - m_lastDropLogMs >= 1000 || now < m_lastDropLogMs) {
                LogSystem::instance()->error(QStringLiteral("NpTranceiver::onReadyRead"),
                    QStringLiteral("Receive buffer of port %1 full: %2 oldest bytes dropped.")
                        .arg(portFullName())
                        .arg(m_droppedBytes));
                m_droppedBytes = 0;
                m_lastDropLogMs = now;
            }
        }
    }
    // Every complete frame is handled now, in order, so the buffer cannot grow under load.
    while (m_port && !m_rxBuffer.isEmpty()) {
        const QByteArray frame = extractFrame();
        // An empty result means no complete frame yet; the rest stays for the next read.
        if (frame.isEmpty())
            break;
        dispatchFrame(frame);
    }
}

QByteArray NpTranceiver::extractFrame()
{
    // The updater and tool forms accept only frames whose check bytes hold.
    if (m_form != AgentForm)
        return extractCheckedFrame();
    if (m_rxBuffer.size() <= 2)
        return QByteArray();
    int skip = 0;
    // Bytes before a start byte are discarded; without any start byte the whole buffer goes.
    while (skip < m_rxBuffer.size() && m_rxBuffer.at(skip) != NpPacket::startByte)
        ++skip;
    if (skip > 0)
        m_rxBuffer.remove(0, skip);
    if (m_rxBuffer.size() < 3)
        return QByteArray();
    const QByteArray head = m_rxBuffer.left(3);
    // Short frames match exactly and are handed on without a length field.
    if (head == C1 || head == C2 || head == C3 || head == C4 || head == C5) {
        m_rxBuffer.remove(0, 3);
        toTraffic(false, QString(), QString(), head);
        return head;
    }
    // The low 5 bits of byte 1 plus 5 header bytes and 2 check bytes: byte 1 at 0x4A gives 10 + 7
    // = 17 bytes.
    const int length = (quint8(m_rxBuffer.at(1)) & 0x1F) + 7;
    if (m_rxBuffer.size() < length)
        return QByteArray();
    // The frame is passed on even if its check bytes are wrong; processFrame checks them.
    const QByteArray frame = m_rxBuffer.left(length);
    m_rxBuffer.remove(0, length);
    NpPacket packet;
    packet.fromByteArray(frame);
    // Decoded only for the traffic monitor; toByteArray computes check bytes for the shown packet.
    NpPacket shown = decodePacket(packet);
    toTraffic(false, QString::number(shown.sourceNetworkAddress()), QString(), shown.toByteArray());
    return frame;
}

void NpTranceiver::dispatchFrame(const QByteArray &frame)
{
    // Every checked frame goes up unsolicited; the updater matches them itself.
    if (m_form == UpdaterForm) {
        NpPacket packet;
        packet.fromByteArray(frame);
        deliverUnsolicited(packet);
        return;
    }
    if (m_form == ToolForm) {
        dispatchToolFrame(frame);
        return;
    }
    if (m_transitMode && m_form == AgentForm) {
        // In transit, every frame goes up raw, including short frames.
        emit transitDataReceived(frame);
        return;
    }
    const bool isShort = frame == C1 || frame == C2 || frame == C3 || frame == C4 || frame == C5;
    if (isShort) {
        // C1 announces, C2 refuses, C3 is ready, C4 accepts and C5 rejects; each handler checks
        // m_sureState.
        if (frame == C1)
            onSureAnnounced();
        else if (frame == C2)
            onSureRefused();
        else if (frame == C3)
            onSureReady();
        else if (frame == C4)
            onSureAccepted();
        else
            onSureRejected();
        return;
    }
    processFrame(frame);
}

void NpTranceiver::deliverUnsolicited(const NpPacket &packet)
{
    // Sent without a request id, under unsolicitedMessageId.
    emit responsed(composeAnswer(NpControlInfo(), packet), qel_core::transport_facade::unsolicitedMessageId);
}

void NpTranceiver::processFrame(const QByteArray &frame)
{
    if (m_sureState == SurePeerAnnounced && m_form == AgentForm) {
        // The announced frame: confirmed before and regardless of its check bytes.
        m_sureTimer->stop();
        sendShortFrame(C4);
        m_sureState = SureIdle;
        scheduleSend();
    }
    NpPacket received;
    received.fromByteArray(frame);
    // Frames with wrong check bytes are dropped without an answer.
    if (!received.validateCrc())
        return;
    const NpPacket packet = decodePacket(received);

    // An answer comes from the address the request was sent to, so its source address selects the
    // queue.
    NpQueue *queue = queueFor(quint8(packet.sourceNetworkAddress()));
    if (!queue) {
        deliverUnsolicited(packet);
        return;
    }
    if (queue->removeRecent(packet) > 0)
        return; // repeats the payload of a request answered without waiting
    const NpQueueItemPointer current = queue->currentItem();
    if (!current) {
        deliverUnsolicited(packet);
        return;
    }
    const int first = firstPayloadByte(packet);
    // A frame without a payload cannot be matched and is dropped.
    if (first < 0)
        return;
    // Only a request whose frame has left can be answered; anything else is unsolicited.
    if (current->transmissions == 0 || firstPayloadByte(current->packet) != first) {
        deliverUnsolicited(packet);
        return;
    }
    // The answer: a retry still waiting to be written is dropped with it.
    removeFromMainQueue(current);
    queue->clearCurrent();
    // An answer ends any run of time-outs for this address.
    queue->timeoutsLeft = NpQueue::timeoutsAllowed;
    answer(current, NpResultAnswer, packet);
    moveNextToMainQueue(queue);
}

// ---------------------------------------------------------------------------
// Confirmed-frame exchange

void NpTranceiver::sendShortFrame(const QByteArray &frame)
{
    writeToPort(frame);
    toTraffic(true, QString(), QString(), frame);
}

void NpTranceiver::onSureAnnounced()
{
    // C3 is sent for every announcement, but the state changes only from idle.
    sendShortFrame(C3);
    if (m_sureState == SureIdle) {
        m_sureState = SurePeerAnnounced;
        m_sureTimer->start();
    }
}

void NpTranceiver::onSureRefused()
{
    // A refusal counts only while this side's announcement is open.
    if (m_sureState == SureAnnounced)
        sureFailed();
}

void NpTranceiver::onSureReady()
{
    if (m_sureState != SureAnnounced)
        return;
    m_sureTimer->stop();
    // The send queue was cleared during the exchange, so there is nothing to send.
    if (m_mainQueue.isEmpty()) {
        m_sureState = SureIdle;
        return;
    }
    const NpQueueItemPointer head = m_mainQueue.first();
    NpPacket wire = encodePacket(head->packet);
    writeToPort(wire.toByteArray());
    NpPacket shown = head->packet;
    toTraffic(true, QString::number(shown.destinationNetworkAddress()), QString(), shown.toByteArray());
    // Counted so processFrame accepts an answer; the time-out is armed only when C4 arrives.
    ++head->transmissions;
    m_lastWriteMs.insert(quint8(head->packet.destinationNetworkAddress()), m_clock.elapsed());
    m_sureState = SureFrameSent;
    m_sureTimer->start();
}

void NpTranceiver::onSureAccepted()
{
    if (m_sureState != SureFrameSent)
        return;
    m_sureTimer->stop();
    m_sureState = SureIdle;
    if (!m_mainQueue.isEmpty()) {
        // The frame leaves the send queue, and its answer time-out starts now. A request waiting
        // for an answer stays current in its destination queue.
        const NpQueueItemPointer head = m_mainQueue.takeFirst();
        m_mainQueueSize.storeRelease(m_mainQueue.size());
        head->timeout = head->controlInfo.timeout;
        head->sendTime = nowMs();
    }
    scheduleSend();
}

void NpTranceiver::onSureRejected()
{
    if (m_sureState == SureFrameSent)
        sureFailed();
}

// With 3 tries, the first two failures re-announce the frame after its delay, and the third drops
// it.
void NpTranceiver::sureFailed()
{
    m_sureState = SureIdle;
    m_sureTimer->stop();
    if (m_mainQueue.isEmpty())
        return;
    const NpQueueItemPointer head = m_mainQueue.first();
    --head->tries;
    if (head->tries > 0) {
        // Announced again after its delay.
        head->dueMs = m_clock.elapsed() + qMax(0, head->controlInfo.delay);
        scheduleSend();
        return;
    }
    m_mainQueue.removeFirst();
    m_mainQueueSize.storeRelease(m_mainQueue.size());
    NpQueue *queue = queueFor(quint8(head->packet.destinationNetworkAddress()));
    // A request answered without waiting has had its answer already.
    if (queue && queue->currentItem() == head) {
        queue->clearCurrent();
        answer(head, NpResultNoAnswer);
        moveNextToMainQueue(queue);
    }
    scheduleSend();
}

void NpTranceiver::onSureTimer()
{
    if (!m_port) {
        onClear(0, 0);
        return;
    }
    switch (m_sureState) {
    // The peer never sent its frame; sending resumes.
    case SurePeerAnnounced:
        m_sureState = SureIdle;
        scheduleSend();
        break;
    case SureAnnounced:
    // No reply in time counts as a failed exchange and uses up a try.
    case SureFrameSent:
        sureFailed();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Traffic monitor and transit mode

void NpTranceiver::setTrafficFilters(QStringList filters)
{
    // Filters are added to those already set, not replaced; each filter is kept once.
    m_trafficFilters.append(filters);
    m_trafficFilters.removeDuplicates();
}

void NpTranceiver::removeTrafficFilters(QStringList filters)
{
    for (const QString &filter : filters)
        m_trafficFilters.removeOne(filter);
}

void NpTranceiver::dropFilters()
{
    m_trafficFilters.clear();
}

void NpTranceiver::toTraffic(bool sent, const QString &address, const QString &text, const QByteArray &data)
{
    if (!m_port || m_trafficFilters.isEmpty())
        return;
    // Frames with an address go out only when that address is a filter.
    if (!address.isEmpty() && !m_trafficFilters.contains(address))
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // Milliseconds since the previous traffic entry; above trafficGapLimitMs, or if the clock went
    // backwards, it is reported as 0.
    qint64 gap = m_lastTrafficTime.isNull() ? 0 : m_lastTrafficTime.msecsTo(now);
    if (gap > trafficGapLimitMs || gap < 0)
        gap = 0;
    m_lastTrafficTime = now;
    const QString name = portFullName();
    if (!address.isEmpty()) {
        emit toTrafficMonitor(gap, sent, address, text, data, name);
        return;
    }
    // Frames without an address, such as short frames, are reported once per filter.
    const QStringList filters = m_trafficFilters;
    for (const QString &filter : filters)
        emit toTrafficMonitor(gap, sent, filter, text, data, name);
}

void NpTranceiver::setTransitMode(bool on)
{
    if (m_form != AgentForm) {
        m_transitMode = on;
        return;
    }
    // Switching on refuses every request queued in the agent form.
    if (on)
        onClear(0, 0);
    m_transitMode = on;
}

void NpTranceiver::onSendTransitData(QByteArray data)
{
    // Only the agent carries transit traffic; elsewhere the flag is just kept.
    if (m_form != AgentForm || !m_transitMode)
        return;
    // Written raw, without framing, check bytes or traffic entry.
    writeToPort(data);
}

NpPacket NpTranceiver::encodePacket(const NpPacket &packet) const
{
    return m_converter->encodePacket(packet);
}

NpPacket NpTranceiver::decodePacket(const NpPacket &packet) const
{
    return m_converter->decodePacket(packet);
}

// ---------------------------------------------------------------------------
// Updater and tool forms. The updater protocol keeps its command and error code in the address
// bytes, so its frames are neither coded nor matched by address, and only frames whose check
// bytes hold go up: a bit error must never reach the updater's settings files.

bool NpTranceiver::fitsLengthField(const NpPacket &packet) const
{
    // The raw content size is checked, because updater and tool frames are written without coding.
    if (packet.content().size() <= maxWireContentLength)
        return true;
    LogSystem::instance()->error(QStringLiteral("NpTranceiver::fitsLengthField"),
        QStringLiteral("Frame content of %1 bytes does not fit the length field; not written.")
            .arg(packet.content().size()));
    return false;
}

void NpTranceiver::writeUpdaterFrame(NpPacket packet)
{
    if (!m_port || !fitsLengthField(packet))
        return;
    // toByteArray computes the check bytes; the frame is not coded.
    const QByteArray bytes = packet.toByteArray();
    writeToPort(bytes);
    toTraffic(true, QString::number(packet.destinationNetworkAddress()), QString(), bytes);
}

void NpTranceiver::sendToolRequest(const NpControlInfo &controlInfo, NpPacket packet, TransportMessageId id)
{
    if (!m_port || !fitsLengthField(packet)) {
        respond(controlInfo, packet, id, NpResultRefused);
        return;
    }
    if (packet.sourcePortAddress() == 0)
        packet.setSourcePortAddress(uint(m_port->portAddress()));
    // One request in flight: a new one takes the place of one still waiting for its answer.
    dropToolRequest();
    NpQueueItemPointer item(new NpQueueItem);
    item->controlInfo = controlInfo;
    item->id = id;
    item->packet = packet;
    item->timeout = controlInfo.timeout;
    item->sendTime = nowMs();
    // Counted as written and armed before the write, so an answer read at once can match.
    item->transmissions = 1;
    m_toolRequest = item;
    // Lets onCheckTimeout run for this request.
    m_wantsCheck.storeRelease(1);
    writeUpdaterFrame(packet);
}

void NpTranceiver::checkToolTimeout()
{
    if (!m_toolRequest || qAbs(nowMs() - m_toolRequest->sendTime) < m_toolRequest->timeout)
        return;
    // Reported once; resending is the caller's decision.
    const NpQueueItemPointer item = m_toolRequest;
    // Cleared before the answer is emitted, so a new request started in response finds the slot
    // empty.
    m_toolRequest.reset();
    respond(item->controlInfo, item->packet, item->id, NpResultNoAnswer);
}

void NpTranceiver::dropToolRequest()
{
    if (!m_toolRequest)
        return;
    const NpQueueItemPointer item = m_toolRequest;
    m_toolRequest.reset();
    respond(item->controlInfo, item->packet, item->id, NpResultRefused);
}

void NpTranceiver::clearToolRequest(quint8 destination)
{
    // 0 clears every destination, as in the agent's queues.
    if (m_toolRequest && (destination == 0 || destination == m_toolRequest->packet.destinationNetworkAddress()))
        dropToolRequest();
}

void NpTranceiver::dispatchToolFrame(const QByteArray &frame)
{
    NpPacket packet;
    packet.fromByteArray(frame);
    // The answer repeats the request's command byte; the error code sits in the source address.
    if (m_toolRequest
        && packet.destinationNetworkAddress() == m_toolRequest->packet.destinationNetworkAddress()) {
        const NpQueueItemPointer item = m_toolRequest;
        m_toolRequest.reset();
        respond(item->controlInfo, packet, item->id, NpResultAnswer);
        return;
    }
    deliverUnsolicited(packet);
}

void NpTranceiver::respond(
    NpControlInfo controlInfo, const NpPacket &packet, TransportMessageId id, int result)
{
    // Unlike composeAnswer, the control info passes unchanged apart from the result.
    controlInfo.command = result;
    auto *message = new ExchangeMessage;
    message->setTransportType(npTransportType);
    message->setData(QVariant::fromValue(packet));
    message->setParameters(QVariant::fromValue(controlInfo));
    emit responsed(TransportMessageSharedPointer(message), id);
}

QByteArray NpTranceiver::extractCheckedFrame()
{
    for (;;) {
        const int start = m_rxBuffer.indexOf(NpPacket::startByte);
        if (start < 0) {
            // No start byte anywhere means no frame can begin, and the whole buffer is dropped.
            m_rxBuffer.clear();
            return QByteArray();
        }
        m_rxBuffer.remove(0, start);
        if (m_rxBuffer.size() < 2)
            return QByteArray();
        // Same length rule as the agent form: byte 1 at 0x03 gives a 10-byte frame.
        const int length = (quint8(m_rxBuffer.at(1)) & 0x1F) + 7;
        if (m_rxBuffer.size() < length)
            return QByteArray();
        const QByteArray frame = m_rxBuffer.left(length);
        NpPacket packet;
        packet.fromByteArray(frame);
        if (packet.validateCrc()) {
            m_rxBuffer.remove(0, length);
            toTraffic(false, QString::number(packet.sourceNetworkAddress()), QString(), frame);
            return frame;
        }
        // A damaged frame or a fragment: only its start byte goes, a later one may begin a frame.
        m_rxBuffer.remove(0, 1);
    }
}
