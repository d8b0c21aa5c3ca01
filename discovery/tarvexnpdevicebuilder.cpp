/*
 * Singleton that rebuilds the block set of one current station by polling it over NP. setDevice
 * and setManager choose the station; startSearch blocks it and queues requests, which step and
 * sendNext send one at a time through dataToTransport. Each answer comes back via the queued
 * receiveResponseSignal and is handled by handleAnswer. handleAnswer resolves (id, version) pairs
 * into m_found and, after the version answer, queues a classic or modern plan of further requests.
 * When the queue runs dry, one closing version request is sent; after its answer createDevice
 * builds blocks from m_found, emits searchFinished, and onExit releases the station. Search state
 * is guarded by m_lock, while the description cache is also filled by NpXmlNetworkDataSource
 * through identifier().
 */
#include "discovery/tarvexnpdevicebuilder.h"

#include <QMutex>
#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>

#include "discovery/descriptionparser.h"
#include "discovery/descriptionvalues.h"
#include "discovery/npconfigholder.h"
#include "discovery/npmanager.h"
#include "discovery/npparameterfactory.h"
#include "foundation/logsystem.h"
#include "link/np/npcontrolinfo.h"
#include "link/transport_facade/exchangemessage.h"
#include "model/mparameter.h"
#include "model/npdevicewiring.h"
#include "model/setter.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"

using qel_core::network::ABlock;
using qel_core::network::AParameter;
using qel_core::network::MParameter;
using qel_core::network::TParameter;
using qel_core::transport_facade::ExchangeMessage;
using qel_core::transport_facade::TransportMessageId;
using qel_core::transport_facade::TransportMessageSharedPointer;

namespace np {
namespace network {

namespace {
// Guards lazy creation, release and the destructor's clearing of s_instance.
QMutex s_instanceMutex;
TarvexNpDeviceBuilder *s_instance = nullptr;

// Modules and ports of discovery.
constexpr quint16 MainUnitPort = 11;
constexpr quint16 ChannelPort = 10;
constexpr quint16 Ppu1Port = 12;
constexpr quint16 Ppu2Port = 13;
constexpr quint16 ExtendedPort = 14;
constexpr quint16 TutsPort = 15;
constexpr int IbepModule = 0xE20;

constexpr quint8 VersionCommand = 0x80;
constexpr quint8 ExtensionsCommand = 0xE0;
constexpr quint8 PpuStatusCommand = 0xA1;
constexpr quint8 BlockListCommand = 0xA7;

// The block-list questions of the modern plan: (module, register, byte) triples after A7.
const char *const BlockListRequests[] = {
    "A70F05010F05020CA0020DA0020AA0010AA002",
    "A709A00109A00208A00108A00207A00107A002",
    "A706A00106A00205A00105A00204A00104A002",
    "A7E6A001E6A002E5A001E5A002E1A002",
};

void logDebug(const QString &who, const QString &what)
{
    LogSystem::instance()->debug(who, what);
}

// Port 12 gets the first text; any other port gets the second.
QString ppuText(quint16 port)
{
    return port == Ppu1Port ? QStringLiteral("Получение статуса подключения ППУ1.")
                            : QStringLiteral("Получение статуса подключения ППУ2.");
}

// Reads the byte unsigned, so values of 0x80 and above compare correctly against command constants
// instead of going negative as char.
quint8 byteAt(const QByteArray &bytes, int i)
{
    return quint8(bytes.at(i));
}
} // namespace

// Created lazily on the first call, under the mutex, without a parent.
TarvexNpDeviceBuilder *TarvexNpDeviceBuilder::instance()
{
    QMutexLocker lock(&s_instanceMutex);
    if (!s_instance)
        s_instance = new TarvexNpDeviceBuilder;
    return s_instance;
}

// Deletion is deferred to the object's event loop, but the pointer is cleared at once, so the next
// instance() call builds a fresh builder.
void TarvexNpDeviceBuilder::release()
{
    QMutexLocker lock(&s_instanceMutex);
    if (s_instance)
        s_instance->deleteLater();
    s_instance = nullptr;
}

// Answers reach receiveResponceFromTransport through a queued self-connection, so they run in the
// builder's thread. The direct connection to onSearchFinished, made first, clears m_searching
// synchronously on every emit of searchFinished.
TarvexNpDeviceBuilder::TarvexNpDeviceBuilder(QObject *parent)
    : RequestSender(parent)
{
    qRegisterMetaType<NpPacket>("NpPacket");
    qRegisterMetaType<quint8>("quint8");
    qRegisterMetaType<qint8>("qint8");
    qRegisterMetaType<qint32>("qint32");
    qRegisterMetaType<QList<TarvexNpIdentifier>>("QList<np::network::TarvexNpIdentifier>");
    qel_core::transport_facade::registerTransportMessageMetaTypes();
    connect(this, &TarvexNpDeviceBuilder::receiveResponseSignal, this,
        &TarvexNpDeviceBuilder::receiveResponceFromTransport, Qt::QueuedConnection);
    connect(this, &TarvexNpDeviceBuilder::searchFinished, this, &TarvexNpDeviceBuilder::onSearchFinished,
        Qt::DirectConnection);
}

// s_instance is cleared only when it still points here, so a newer instance created after
// release() stays registered.
TarvexNpDeviceBuilder::~TarvexNpDeviceBuilder()
{
    QMutexLocker lock(&s_instanceMutex);
    if (s_instance == this)
        s_instance = nullptr;
}

// ---- state ----

void TarvexNpDeviceBuilder::setDevice(QSharedPointer<TarvexNpDevice> device)
{
    // A search belongs to the station it was started for: before another station becomes
    // current (the loader building a reloaded network), that search ends with its own result.
    bool other;
    {
        // The check runs under a read lock that is dropped before stopSearch, because stopSearch
        // and its callees take m_lock themselves.
        QReadLocker lock(&m_lock);
        other = m_searching && m_device != device;
    }
    if (other)
        stopSearch();
    QSharedPointer<TarvexNpDevice> old;
    {
        QWriteLocker lock(&m_lock);
        old = m_device;
        m_device = device;
    }
    if (old) {
        disconnect(this, &TarvexNpDeviceBuilder::modified, old.data(), &TarvexNpDevice::modified);
        disconnect(this, &TarvexNpDeviceBuilder::reconfigured, old.data(), &TarvexNpDevice::reconfigured);
    }
    if (!device)
        return;
    // Following the station's thread makes queued answers and the builder's own slots run where
    // the station lives.
    if (thread() != device->thread())
        moveToThread(device->thread());
    // UniqueConnection keeps a repeated setDevice of the same station from doubling the forwarded
    // signals.
    connect(this, &TarvexNpDeviceBuilder::modified, device.data(), &TarvexNpDevice::modified,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(this, &TarvexNpDeviceBuilder::reconfigured, device.data(), &TarvexNpDevice::reconfigured,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void TarvexNpDeviceBuilder::setManager(QSharedPointer<NpManager> manager)
{
    QWriteLocker lock(&m_lock);
    m_manager = manager;
}

QSharedPointer<TarvexNpDevice> TarvexNpDeviceBuilder::device() const
{
    QReadLocker lock(&m_lock);
    return m_device;
}

bool TarvexNpDeviceBuilder::isSearching() const
{
    QReadLocker lock(&m_lock);
    return m_searching;
}

QString TarvexNpDeviceBuilder::deviceAddress() const
{
    const QSharedPointer<TarvexNpDevice> d = device();
    return d ? d->addressString() : QString();
}

qint32 TarvexNpDeviceBuilder::deviceId() const
{
    const QSharedPointer<TarvexNpDevice> d = device();
    return d ? d->id() : -1;
}

// ---- descriptions ----

bool TarvexNpDeviceBuilder::reloadDescriptions()
{
    // Copies every non-null description file from NpConfigHolder. It always returns true.
    m_descriptions.clear();
    const QList<NpDescriptionFile *> files = NpConfigHolder::instance()->descriptionFiles();
    for (const NpDescriptionFile *f : files) {
        if (f)
            m_descriptions.append(*f);
    }
    return true;
}

TarvexNpIdentifier TarvexNpDeviceBuilder::identifier(int id, int version)
{
    TarvexNpIdentifier result;
    // Loaded lazily when nothing is cached yet, e.g. after onExit cleared the list.
    if (m_descriptions.isEmpty())
        reloadDescriptions();
    const NpDescriptionFile *match = nullptr;
    // When several files match, the last one wins.
    for (const NpDescriptionFile &f : qAsConst(m_descriptions)) {
        if (NpConfigHolder::descriptionMatches(&f, {id}, {version}))
            match = &f;
    }
    // Without a match, the default identifier comes back; callers treat an id of -1 as not found.
    if (!match)
        return result;
    result.id = id;
    result.version = version;
    result.group = match->group;
    result.tag = 1;
    result.name = match->name;
    result.file = match->file;
    // The description document travels with the identifier so newBlock can parse it; the block
    // itself later keeps a copy without it.
    result.document = NpConfigHolder::instance()->readDescription(match->file);
    return result;
}

// ---- the search ----

void TarvexNpDeviceBuilder::startSearch()
{
    // A call while a search runs is ignored.
    if (isSearching())
        return;
    const QSharedPointer<TarvexNpDevice> d = device();
    bool managed;
    {
        QReadLocker lock(&m_lock);
        managed = !m_manager.isNull();
    }
    // Without a manager or a station, the search ends at once with a full progress bar and id -1,
    // and onExit resets the state.
    if (!managed || !d) {
        emit updateProgress(100, QString());
        emit searchFinished(false, QVariant(QStringLiteral("Network manager or device are not specified.")), -1);
        onExit();
        return;
    }
    {
        QWriteLocker lock(&m_lock);
        m_searching = true;
        m_finalPhase = false;
        m_requests.clear();
        m_batchSize = 0;
    }
    logDebug(QStringLiteral("TarvexNpDeviceBuilder::startSearch"), QStringLiteral("Blocking device: ") + d->addressString());
    // rebuild stays true until onExit sets it back to false.
    Setter::setProperty(d.data(), QStringLiteral("rebuild"), QVariant(true));
    d->setBlocked(true);
    // Connected only now: the blocking above must not cancel the search it starts.
    connect(d.data(), &TarvexNpDevice::stopMyProcess, this, &TarvexNpDeviceBuilder::stopSearch,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // The mode starts at 1; an extensions answer that qualifies raises it to 2 in handleMainUnit.
    d->setExtensionMode(1);
    // The extensions request goes first and the version request second. The version answer chooses
    // the plan that fills the rest of the queue.
    queue(MainUnitPort, QByteArray::fromHex("E004"), true, QStringLiteral("Чтение расширений"));
    queue(MainUnitPort, QByteArray(1, char(VersionCommand)), true, QStringLiteral("Опрос версии БУКС"));
    step();
}

// m_batchSize is reset to the queue length on every append, so progress is measured against the
// latest length. After a version answer queues nine requests behind one pending request, the bar
// drops back to 0%.
void TarvexNpDeviceBuilder::queue(quint16 port, const QByteArray &data, bool sure, const QString &text)
{
    QSharedPointer<SearchRequest> r(new SearchRequest);
    r->data = data;
    r->port = port;
    r->sure = sure;
    r->text = text;
    QWriteLocker lock(&m_lock);
    m_requests.append(r);
    m_batchSize = m_requests.size();
}

// Runs once after each answer, loss or unrelated message, so only one request is ever in flight.
// Percent example: batch 2 with 1 left gives (2-1)*100/2 = 50.
void TarvexNpDeviceBuilder::step()
{
    QString text;
    int percent;
    bool final;
    {
        QReadLocker lock(&m_lock);
        text = m_requests.isEmpty() ? QStringLiteral(" ") : m_requests.first()->text;
        percent = m_batchSize > 0 ? (m_batchSize - m_requests.size()) * 100 / m_batchSize : 100;
        final = m_finalPhase;
    }
    emit updateProgress(qint8(percent), text);
    // In the final phase this step follows the answer to the closing version request, so the
    // station is built from m_found and the search ends.
    if (final) {
        createDevice(m_found, true, false);
        return;
    }
    const QSharedPointer<TarvexNpDevice> d = device();
    // A station marked offline, e.g. after a lost version request, ends the search before anything
    // more is sent.
    if (!d || d->isOffline()) {
        finishWith(false, QStringLiteral("Now reconfigured device is offline. device: ") + deviceAddress());
        return;
    }
    bool empty;
    {
        QReadLocker lock(&m_lock);
        empty = m_requests.isEmpty();
    }
    // On an empty queue, the search enters the final phase and sends one more version request.
    // handleAnswer does not treat that answer as a version, and the next step builds the station.
    if (empty) {
        {
            QWriteLocker lock(&m_lock);
            m_finalPhase = true;
        }
        queue(MainUnitPort, QByteArray(1, char(VersionCommand)), true, QString());
    }
    sendNext();
}

void TarvexNpDeviceBuilder::sendNext()
{
    // The write lock covers takeFirst and the recording of the target address that
    // receiveResponceFromTransport matches answers against.
    NpPacket frame(NpPacket::defaultMaxContentLength);
    {
        QWriteLocker lock(&m_lock);
        if (!m_device || m_requests.isEmpty())
            return;
        const QSharedPointer<SearchRequest> r = m_requests.takeFirst();
        m_requestAddress = m_device->networkAddress();
        frame.setDestinationNetworkAddress(m_requestAddress);
        // Port 14 is the extended port: the content's first byte is its extension byte.
        frame.setDestinationPortAddress(r->port);
        frame.setSureTypeFrFlag(r->sure);
        frame.setContent(r->data);
    }
    emit dataToTransport(frame, this, true, 0);
}

void TarvexNpDeviceBuilder::finishWith(bool ok, const QString &text)
{
    // deviceId() is read before onExit drops the station, so the report carries its id.
    emit searchFinished(ok, QVariant(text), deviceId());
    onExit();
}

void TarvexNpDeviceBuilder::onSearchFinished(bool, QVariant, qint32)
{
    QWriteLocker lock(&m_lock);
    m_searching = false;
}

// The station is swapped out under the lock so later calls see none; unblocking and disconnecting
// happen outside it. Clearing m_descriptions forces the next search to reload them.
void TarvexNpDeviceBuilder::onExit()
{
    QSharedPointer<TarvexNpDevice> d;
    {
        QWriteLocker lock(&m_lock);
        d.swap(m_device);
        m_manager.reset();
        m_requests.clear();
        m_batchSize = 0;
        m_found.clear();
        m_finalPhase = false;
        m_searching = false;
    }
    m_descriptions.clear();
    clearBlockTables();
    if (!d)
        return;
    logDebug(QStringLiteral("TarvexNpDeviceBuilder::onExit"), QStringLiteral("Unblocking device: ") + d->addressString());
    disconnect(d.data(), &TarvexNpDevice::stopMyProcess, this, &TarvexNpDeviceBuilder::stopSearch);
    disconnect(this, &TarvexNpDeviceBuilder::modified, d.data(), &TarvexNpDevice::modified);
    disconnect(this, &TarvexNpDeviceBuilder::reconfigured, d.data(), &TarvexNpDevice::reconfigured);
    d->setBlocked(false);
    Setter::setProperty(d.data(), QStringLiteral("rebuild"), QVariant(false));
}

// Applies what was found without removing blocks. build also unblocks the station and emits
// modified and reconfigured before the failure is reported.
void TarvexNpDeviceBuilder::stopSearch()
{
    // Idle, there is nothing to cancel (and no result to report).
    if (!isSearching())
        return;
    // What was found so far is added; no block the device has is removed on a cancel.
    build(m_found, false);
    finishWith(false, QStringLiteral("Обновление конфигурации устройства отменено.") + QStringLiteral(" device: ")
            + deviceAddress());
}

// ---- answers ----

void TarvexNpDeviceBuilder::receiveResponceFromTransport(TransportMessageSharedPointer message, TransportMessageId)
{
    // Answers arriving after the search ended are dropped.
    if (!isSearching())
        return;
    const QSharedPointer<ExchangeMessage> exchange = message.dynamicCast<ExchangeMessage>();
    // Any message other than an NP exchange of type 1 only advances to the next request.
    if (!exchange || exchange->transportType() != QLatin1String("NP") || exchange->type() != 1) {
        step();
        return;
    }
    const NpControlInfo control = exchange->parameters().value<NpControlInfo>();
    const NpPacket packet = exchange->data().value<NpPacket>();
    const QSharedPointer<TarvexNpDevice> d = device();
    quint8 requested;
    {
        QReadLocker lock(&m_lock);
        requested = m_requestAddress;
    }
    if (!d)
        return;
    // Answers are matched to the address the pending request went to, not to the station's
    // address now: that may change under a search (the station on the port read again).
    if (control.command == NpResultAnswer) {
        // An answer of another station (a search cancelled before) is not this search's.
        if (packet.sourceNetworkAddress() != requested)
            return;
        // A real answer proves the station is reachable.
        d->setOnline(true);
        handleAnswer(packet);
    } else if (control.command == NpResultNoAnswer || control.command == NpResultRefused) {
        // A lost or refused request is matched by its destination. Only a lost version request to
        // the main unit port marks the station offline, and the following step then ends the
        // search.
        if (packet.destinationNetworkAddress() != requested)
            return;
        const QByteArray payload = packet.payload();
        if (packet.destinationPortAddress() == MainUnitPort && !payload.isEmpty()
            && byteAt(payload, 0) == VersionCommand)
            d->setOnline(false);
    }
    // handleAnswer can end the search itself (addIdentifier failing calls finishWith and onExit),
    // so the flag is read again before stepping.
    if (isSearching())
        step();
}

void TarvexNpDeviceBuilder::handleAnswer(const NpPacket &packet)
{
    const QByteArray payload = packet.payload();
    const int port = packet.sourcePortAddress();
    if (payload.isEmpty())
        return;
    const quint8 first = byteAt(payload, 0);
    switch (port) {
    case MainUnitPort: {
        bool final;
        {
            QReadLocker lock(&m_lock);
            final = m_finalPhase;
        }
        if (!(final && first == VersionCommand))
            handleMainUnit(payload);
        return;
    }
    // The version is big-endian in bytes 1 and 2; for example, 05 01 02 gives 0x0102.
    case TutsPort:
        if (first == 0x05 && payload.size() > 2)
            addIdentifier(TutsPort, byteAt(payload, 1) * 256 + byteAt(payload, 2));
        return;
    case ChannelPort:
        if (payload.size() > 2 && first == 0xA0)
            addIdentifier(ChannelPort, byteAt(payload, 1) * 256 + byteAt(payload, 2));
        return;
    case Ppu1Port:
    case Ppu2Port:
        handlePpu(port, payload);
        return;
    // With the leading zero, payload 00 FF 01 02 becomes 00 00 FF 01 02, passing the checks and
    // giving version 0x0102.
    case 0xE30:
    case 0xE40:
    case 0xEA0: {
        // Multiplexers: 00 FF and the version after the extension byte's place.
        const QByteArray b = QByteArray(1, '\0') + payload;
        if (b.size() > 4 && byteAt(b, 1) == 0x00 && byteAt(b, 2) == 0xFF)
            addIdentifier(port, byteAt(b, 3) * 256 + byteAt(b, 4));
        return;
    }
    // b has size 4 only for a 3-byte payload, whose version is little-endian: 20 03 01 gives 3 +
    // 1*256 = 259. Any other length gives version 1.
    case IbepModule: {
        const QByteArray b = QByteArray(1, '\0') + payload;
        addIdentifier(IbepModule, b.size() == 4 ? byteAt(b, 2) + byteAt(b, 3) * 256 : 1);
        return;
    }
    default:
        return;
    }
}

// A version or 0xA0 answer gives a one-byte version from byte 2. A 0x81 answer of at least 10
// bytes with 0xFF at byte 9 queues a version request to the same port.
void TarvexNpDeviceBuilder::handlePpu(int port, const QByteArray &payload)
{
    if (payload.size() <= 2)
        return;
    const quint8 first = byteAt(payload, 0);
    if (first == VersionCommand || first == 0xA0)
        addIdentifier(port, byteAt(payload, 2));
    else if (first == 0x81 && payload.size() > 9 && byteAt(payload, 9) == 0xFF)
        queue(quint16(port), QByteArray(1, char(VersionCommand)), true, ppuText(quint16(port)));
}

void TarvexNpDeviceBuilder::handleMainUnit(const QByteArray &payload)
{
    const QSharedPointer<TarvexNpDevice> d = device();
    switch (byteAt(payload, 0)) {
    case ExtensionsCommand:
        // Needs more than 21 bytes with 0x04 at byte 1.
        if (payload.size() > 21 && byteAt(payload, 1) == 0x04 && d)
            d->setExtensionMode(2);
        return;
    case PpuStatusCommand:
        // Bytes 5 and 7 decide for the first PPU port, and bytes 6 and 8 for the second. A value
        // above 2 with the low bit set queues a request, e.g. byte 5 = 3 and byte 7 = 1.
        if (payload.size() > 8) {
            if (byteAt(payload, 5) > 2 && (byteAt(payload, 7) & 1))
                queue(Ppu1Port, QByteArray::fromHex("A000"), false, ppuText(Ppu1Port));
            if (byteAt(payload, 6) > 2 && (byteAt(payload, 8) & 1))
                queue(Ppu2Port, QByteArray::fromHex("A000"), false, ppuText(Ppu2Port));
        }
        return;
    case BlockListCommand:
        handleBlockList(payload);
        return;
    case VersionCommand:
        handleVersion(payload);
        return;
    default:
        return;
    }
}

// Branch order decides. 02 05 takes the first branch (classic without status); 10 58 gives version
// 0x5810 and the modern plan. 01 03 gives classic with status; 0A 01 fails the first branch
// because b1 > 3 and reaches the fourth, giving 0x0A01 modern. 05 00 falls to the last branch. No
// plan is queued when addIdentifier fails, because the search has already ended.
void TarvexNpDeviceBuilder::handleVersion(const QByteArray &payload)
{
    // A version answer names the main unit's two version bytes; a shorter one names nothing.
    if (payload.size() < 3)
        return;
    const int b1 = byteAt(payload, 1);
    const int b2 = byteAt(payload, 2);
    const bool pollingBytes = (b2 == 1 || b2 == 2 || b2 == 5 || b2 == 6 || b2 == 7);
    if (pollingBytes && b1 <= 3) {
        if (addIdentifier(MainUnitPort, b2))
            queueClassicPlan(false);
    } else if (b2 == 0x58) {
        if (addIdentifier(MainUnitPort, b2 * 256 + b1))
            queueModernPlan();
    } else if (b1 <= 3 || b1 == 0xFF) {
        if (addIdentifier(MainUnitPort, b2))
            queueClassicPlan(true);
    } else if (b2 > 2 || b1 == 0x0A || b1 == 0x0B || b1 == 0x0C || b1 == 0xA1) {
        if (addIdentifier(MainUnitPort, b1 * 256 + b2))
            queueModernPlan();
    } else if (addIdentifier(MainUnitPort, b2)) {
        queueClassicPlan(true);
    }
}

// statusVariant chooses between a single status request to the main unit, whose answer queues the
// PPU requests, and direct 0x81 requests to both PPU ports.
void TarvexNpDeviceBuilder::queueClassicPlan(bool statusVariant)
{
    queue(TutsPort, QByteArray(1, char(0x05)), true, tr("Опрос ТУТС."));
    queue(ChannelPort, QByteArray(1, char(0xA0)), true, tr("Опрос 0-го доп. канала."));
    if (statusVariant) {
        queue(MainUnitPort, QByteArray(1, char(PpuStatusCommand)), true,
            QStringLiteral("Получение статуса подключения ППУ."));
    } else {
        queue(Ppu1Port, QByteArray(1, char(0x81)), false, ppuText(Ppu1Port));
        queue(Ppu2Port, QByteArray(1, char(0x81)), false, ppuText(Ppu2Port));
    }
    const QString multiplexers = QStringLiteral("Опрос версий ПО мультиплексоров.");
    queue(ExtendedPort, QByteArray::fromHex("2001"), false, QStringLiteral("Опрос версии ПО ИБЭП."));
    queue(ExtendedPort, QByteArray::fromHex("3000FF"), false, multiplexers);
    queue(ExtendedPort, QByteArray::fromHex("4000FF"), false, multiplexers);
    queue(ExtendedPort, QByteArray::fromHex("A000FF"), false, multiplexers);
    queue(ExtendedPort, QByteArray::fromHex("50A0"), false, tr("Опрос версий ПО доп. каналов."));
}

void TarvexNpDeviceBuilder::queueModernPlan()
{
    for (const char *request : BlockListRequests)
        queue(MainUnitPort, QByteArray::fromHex(request), false, QStringLiteral("Опрос блоков."));
    const QString multiplexers = QStringLiteral("Опрос версий ПО мультиплексоров.");
    queue(ExtendedPort, QByteArray::fromHex("2001"), false, QStringLiteral("Опрос версии ПО ИБЭП."));
    queue(ExtendedPort, QByteArray::fromHex("3000FF"), false, multiplexers);
    queue(ExtendedPort, QByteArray::fromHex("4000FF"), false, multiplexers);
}

void TarvexNpDeviceBuilder::handleBlockList(const QByteArray &payload)
{
    if (payload.size() <= 3)
        return;
    // Whole (module, register, byte) triples after the command byte; empty ones name nothing.
    QList<QByteArray> triples;
    // Trailing bytes short of a full triple are ignored. A 7-byte payload yields two triples, at
    // offsets 1 and 4.
    for (int i = 1; i + 3 <= payload.size(); i += 3) {
        const QByteArray t = payload.mid(i, 3);
        if (t != QByteArray(3, '\0'))
            triples.append(t);
    }
    while (!triples.isEmpty()) {
        const QByteArray t = triples.takeFirst();
        const int t0 = byteAt(t, 0);
        // A first byte with high nibble E is widened, e.g. 0xE2 becomes 0xE20; any other byte is
        // the id itself.
        const int id = (t0 & 0xF0) == 0xE0 ? t0 * 16 : t0;
        int version = byteAt(t, 2);
        // The second byte of a module's version comes in a later triple of the same module and
        // register (looked for at triple boundaries only).
        for (int i = 0; i < triples.size(); ++i) {
            if (triples.at(i).left(2) == t.left(2)) {
                // For example, E2 A0 01 followed later by E2 A0 03 gives version 0x0103, and the
                // second triple is consumed.
                version = version * 256 + byteAt(triples.takeAt(i), 2);
                break;
            }
        }
        const TarvexNpIdentifier found = identifier(id, version);
        // Unlike addIdentifier, an unknown module here is skipped silently and a duplicate is not
        // added, so the search continues.
        if (found.id != -1 && !m_found.contains(found))
            m_found.append(found);
    }
}

// A failure ends the whole search with the id and version in hex; callers stop queueing on false.
bool TarvexNpDeviceBuilder::addIdentifier(int id, int version)
{
    const TarvexNpIdentifier found = identifier(id, version);
    if (found.id != -1) {
        m_found.append(found);
        return true;
    }
    finishWith(false, QStringLiteral("Не найден файл описания для id = ") + QStringLiteral("0x") + QString::number(id, 16)
            + QStringLiteral(" и версией = ") + QStringLiteral("0x") + QString::number(version, 16)
            + QStringLiteral(". device: ") + deviceAddress());
    return false;
}

// ---- construction ----

void TarvexNpDeviceBuilder::createDevice(QList<TarvexNpIdentifier> ids, bool finish)
{
    createDevice(ids, finish, false);
}

// Builds with removal of blocks the station no longer reports. Unless silent, it reports success
// only for an online station; build failing means there is no station.
void TarvexNpDeviceBuilder::createDevice(QList<TarvexNpIdentifier> ids, bool finish, bool silent)
{
    if (!build(ids, true)) {
        const QString text = QStringLiteral("Device is null.");
        LogSystem::instance()->error(QStringLiteral("TarvexNpDeviceBuilder::createDevice"), text);
        emit searchFinished(false, QVariant(text), -1);
        onExit();
        return;
    }
    const QSharedPointer<TarvexNpDevice> d = device();
    if (!silent) {
        if (d->isOnline())
            emit searchFinished(true,
                QVariant(QStringLiteral("Device is successfully configured. device: ") + d->addressString()), d->id());
        else
            emit searchFinished(false,
                QVariant(QStringLiteral("Offline device can not be configured. device: ") + d->addressString()),
                d->id());
    }
    if (finish)
        onExit();
}

// Each existing block whose identifier appears in ids is kept and that entry consumed, so a
// duplicate entry adds a second block. Blocks not found are removed only when removeMissing is
// set. Whatever remains in ids becomes new blocks, and ones newBlock cannot build are skipped.
// Returns false only without a station.
bool TarvexNpDeviceBuilder::build(QList<TarvexNpIdentifier> ids, bool removeMissing)
{
    const QString who = QStringLiteral("TarvexNpDeviceBuilder::createDevice");
    logDebug(who, QStringLiteral("Creating device with id_list.size()=") + QString::number(ids.size()));
    const QSharedPointer<TarvexNpDevice> d = device();
    if (!d)
        return false;
    if (!ids.isEmpty()) {
        const QList<QSharedPointer<ABlock>> blocks = d->blocks();
        for (const QSharedPointer<ABlock> &b : blocks) {
            const TarvexNpBlock *block = qobject_cast<TarvexNpBlock *>(b.data());
            if (!block) {
                LogSystem::instance()->error(who, QStringLiteral("Found empty module."));
                continue;
            }
            const TarvexNpIdentifier id = *block->identifier();
            const int at = ids.indexOf(id);
            if (at >= 0) {
                ids.removeAt(at);
                continue;
            }
            if (!removeMissing)
                continue;
            // Removing a block with id 11 puts the station's extension mode back to 1.
            if (id.id == 11)
                d->setExtensionMode(1);
            d->removeBlock(id);
        }
    }
    while (!ids.isEmpty()) {
        const QSharedPointer<TarvexNpBlock> block = newBlock(ids.takeFirst());
        if (!block)
            continue;
        d->addBlock(block);
        linkParameters(block.data());
    }
    logDebug(who, QStringLiteral("Unblocking device: ") + d->addressString());
    d->setBlocked(false);
    emit modified();
    emit reconfigured();
    return true;
}

QSharedPointer<TarvexNpBlock> TarvexNpDeviceBuilder::newBlock(const TarvexNpIdentifier &identifier)
{
    if (identifier.document.isNull())
        return QSharedPointer<TarvexNpBlock>();
    const QDomElement module = identifier.document.firstChildElement(QStringLiteral("module"));
    if (module.isNull())
        return QSharedPointer<TarvexNpBlock>();
    // The tables describe one block at a time; linkParameters consumes them for this block and
    // clears them again.
    clearBlockTables();
    // Deleted later: a block may still have queued answers in its thread.
    QSharedPointer<TarvexNpBlock> block(new TarvexNpBlock, &QObject::deleteLater);
    // The block keeps a copy of the identifier without the description document.
    TarvexNpIdentifier plain = identifier;
    plain.document = QDomDocument();
    block->setIdentifier(plain);

    const QSharedPointer<TarvexNpDevice> d = device();
    const QDomElement common = module.firstChildElement(QStringLiteral("common"));
    // Every attribute of each <device> under <common> becomes a property of the station, so a
    // later block can overwrite an earlier value of the same name.
    for (QDomElement e = common.firstChildElement(QStringLiteral("device")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("device"))) {
        const QDomNamedNodeMap attributes = e.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr a = attributes.item(i).toAttr();
            if (d)
                Setter::setProperty(d.data(), a.name(), QVariant(a.value()));
        }
    }
    parseAliasGroups(common, m_aliasGroups);

    const QDomElement management = module.firstChildElement(QStringLiteral("management"));
    QList<NpParameterInfoHolder> records;
    // A description without <management>, or one that fails to parse, gives no block, and build
    // skips it.
    if (management.isNull()
        || !parseManagementParameters(management, block->hash(), m_aliasGroups, m_controlReferences,
            m_refreshReferences, records)) {
        LogSystem::instance()->error(QStringLiteral("TarvexNpDeviceBuilder::newBlock"),
            QStringLiteral("TDB:newBlock: <management> not found or management not parsed"));
        return QSharedPointer<TarvexNpBlock>();
    }
    for (const NpParameterInfoHolder &record : qAsConst(records)) {
        const QSharedPointer<AParameter> p = NpParameterFactory::make(record);
        if (!p)
            continue;
        // Parameters live in the station's thread, like the builder after setDevice.
        if (d && p->thread() != d->thread())
            p->moveToThread(d->thread());
        block->addParameter(p);
        m_parameters.insert(p->name(), p);
        NpDeviceWiring::wireParameter(d.data(), block.data(), p.data());
        NpParameterFactory::finish(p.data(), record);
    }
    return block;
}

void TarvexNpDeviceBuilder::linkParameters(TarvexNpBlock *block)
{
    // Limits and normal values held by other parameters.
    const QList<QString> owners = m_controlReferences.uniqueKeys();
    for (const QString &owner : owners) {
        TParameter *p = qobject_cast<TParameter *>(m_parameters.value(owner).data());
        const QList<QDomNode> elements = m_controlReferences.values(owner);
        for (const QDomNode &e : elements) {
            const QString held = attributeValue(e.attributes(), QStringLiteral("param")).trimmed();
            if (!p || !m_parameters.contains(held))
                continue;
            NpControlSettings reference;
            if (e.nodeName() == QLatin1String("min"))
                reference.minRef = held;
            else if (e.nodeName() == QLatin1String("max"))
                reference.maxRef = held;
            else if (e.nodeName() == QLatin1String("normal"))
                reference.normalRef = held;
            NpDeviceWiring::linkReferences(block, p, reference);
        }
    }
    // Units whose update refreshes other parameters.
    for (auto it = m_refreshReferences.cbegin(); it != m_refreshReferences.cend(); ++it) {
        // The value is null when the key names no parameter of this block.
        AParameter *unit = m_parameters.value(it.key()).data();
        for (QDomElement item = it.value().firstChildElement(QStringLiteral("item")); !item.isNull();
             item = item.nextSiblingElement(QStringLiteral("item")))
            NpDeviceWiring::linkItem(block, unit, attributeValue(item.attributes(), QStringLiteral("param")));
    }
    // Bounds of settable parameters that name a telemetry parameter of the block.
    for (const QSharedPointer<AParameter> &p : qAsConst(m_parameters)) {
        MParameter *m = qobject_cast<MParameter *>(p.data());
        // Only parameters with access mode 1 are considered. A min or max text that names a
        // TParameter of the block becomes a linked bound, passing false for min and true for max.
        if (!m || m->accessMode() != 1)
            continue;
        const QString min = m->min().toString();
        const QString max = m->max().toString();
        if (qobject_cast<TParameter *>(m_parameters.value(min).data()))
            NpDeviceWiring::linkSettableBound(block, m, min, false);
        if (qobject_cast<TParameter *>(m_parameters.value(max).data()))
            NpDeviceWiring::linkSettableBound(block, m, max, true);
    }
    clearBlockTables();
}

// Emptied before and after each block so one block's names never link into another.
void TarvexNpDeviceBuilder::clearBlockTables()
{
    m_parameters.clear();
    m_controlReferences.clear();
    m_refreshReferences.clear();
    m_aliasGroups.clear();
}

} // namespace network
} // namespace np
