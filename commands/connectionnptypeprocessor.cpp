#include "commands/connectionnptypeprocessor.h"

#include "discovery/npmanager.h"
#include "foundation/constants.h"
#include "foundation/ipv4address.h"
#include "foundation/logsystem.h"
#include "model/adevice.h"
#include "model/connection.h"

#include <QMutexLocker>
#include <QRegularExpression>

using np::network::NpManager;
using qel_core::network::ADevice;
using qel_core::network::Connection;

namespace {

const QString kSideB = QStringLiteral("np_b");
// How much of a refused text the log shows.
const int kShownLength = 64;

// True when the text ends with a side mark ("\A", "\a", "\B" or "\b"); only COM and IP2COM choices carry one.
bool hasSide(const QString& text)
{
    return text.size() > 2 && text.at(text.size() - 2) == QLatin1Char('\\')
        && QStringLiteral("AaBb").contains(text.back());
}

// The part after "IP2COM\": an IPv4 address and an optional TCP port.
bool isIp2ComAddress(const QString& address)
{
    const int colon = address.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return parseIpv4Address(address);
    static const QRegularExpression port(QStringLiteral("\\A[1-9][0-9]{0,4}\\z"));
    return parseIpv4Address(address.left(colon)) && port.match(address.mid(colon + 1)).hasMatch()
        && address.mid(colon + 1).toUInt() <= 65535;
}

// One of the port choices, its side mark already removed: "COM" or a serial device, an IP-to-serial
// converter, a USB adapter as the enumerator names it, or a UDP converter.
bool isPortChoice(const QString& text)
{
    static const QRegularExpression com(QStringLiteral("\\ACOM(\\\\[A-Za-z0-9_./-]{1,64})?\\z"));
    static const QRegularExpression usb(QStringLiteral("\\AUSB(\\\\[^\\\\\\x00-\\x1F\\x7F]{1,300})?\\z"));
    const QString ip2com = QStringLiteral("IP2COM\\");
    const QString ethernet = QStringLiteral("ETHERNET\\");
    if (text.startsWith(ip2com))
        return isIp2ComAddress(text.mid(ip2com.size()));
    if (text.startsWith(ethernet))
        return parseIpv4Address(text.mid(ethernet.size()));
    return com.match(text).hasMatch() || usb.match(text).hasMatch();
}

// In the model's thread: the reason it failed, empty when the manager is attached to "np_b" now.
QString attach(NpManager& manager)
{
    const QList<QSharedPointer<Connection>> connectors = manager.connections();
    const QSharedPointer<Connection> own = connectors.isEmpty() ? nullptr : connectors.first();
    if (!own)
        return QStringLiteral("NP manager has no any connectors.");
    const QList<QPointer<QObject>> peers = own->connectedObjects();
    const Connection* peer = peers.isEmpty() ? nullptr : qobject_cast<const Connection*>(peers.first().data());
    if (!peer)
        return QStringLiteral("There are no connected device to the NP manager.");
    const ADevice* station = qobject_cast<const ADevice*>(peer->owner());
    if (!station)
        return QStringLiteral("Remote connector has no owner NP device.");
    const QSharedPointer<Connection> sideB = station->connection(kSideB);
    if (!sideB)
        return QStringLiteral("Connected NP device has no port np_b.");
    own->removeAll();
    own->addConnection(sideB.data());
    return QString();
}

} // namespace

ConnectionNPTypeProcessor::ConnectionNPTypeProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                     ISettings* settings, const MapManagerLink& mapManager,
                                                     QObject* parent)
    : NetworkRebuildProcessor(network, settings, mapManager, parent)
{
}

ConnectionNPTypeProcessor::~ConnectionNPTypeProcessor() = default;

CommandResult ConnectionNPTypeProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    if (checkFields() != COMMAND_OK) {
        LogSystem::instance()->error(QStringLiteral("ConnectionNPTypeProcessor::get"),
                                     QStringLiteral("Network is not specified!"));
        return COMMAND_ERROR;
    }
    QMutexLocker locker(&m_mutex);
    result = m_manager->connectionTypeText();
    return COMMAND_OK;
}

CommandResult ConnectionNPTypeProcessor::setx(const QVariant& value)
{
    const QString who = QStringLiteral("ConnectionNPTypeProcessor::set");
    QString refusal;
    if (value.isNull())
        refusal = QStringLiteral("Input data is null.");
    else if (value.toString().isEmpty())
        refusal = QStringLiteral("Input data is empty.");
    if (!m_settings || !refusal.isEmpty()) {
        if (m_settings)
            LogSystem::instance()->error(who, refusal);
        finish(COMMAND_ERROR);
        return COMMAND_ERROR;
    }
    QString text = value.toString();
    const bool sided = text.startsWith(QStringLiteral("COM")) || text.startsWith(QStringLiteral("IP2COM"));
    const QString choice = sided && hasSide(text) ? text.left(text.size() - 2) : text;
    if (!isPortChoice(choice)) {
        LogSystem::instance()->error(who,
                                     QStringLiteral("Input data is not a port. data=") + text.left(kShownLength));
        finish(COMMAND_ERROR);
        return COMMAND_ERROR;
    }
    // A setting the file cannot hold ends the command: nothing is rebuilt.
    bool stored = true;
    if (sided) {
        stored = storeSetting(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH, QString());
        if (text.endsWith(QStringLiteral("\\A"), Qt::CaseInsensitive)) {
            text.chop(2);
        } else if (text.endsWith(QStringLiteral("\\B"), Qt::CaseInsensitive)) {
            text.chop(2);
            if (stored && attachToSideB())
                stored = storeSetting(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH, kSideB);
        }
    }
    stored = stored && storeSetting(NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH, text);
    if (stored) {
        saveMap();
        if (rebuild())
            return COMMAND_OK;
    }
    finish(COMMAND_ERROR);
    return COMMAND_ERROR;
}

bool ConnectionNPTypeProcessor::attachToSideB()
{
    checkFields();
    QSharedPointer<NpManager> manager;
    {
        QMutexLocker locker(&m_mutex);
        manager = m_manager;
    }
    const QSharedPointer<QString> failure =
        QSharedPointer<QString>::create(QStringLiteral("NP manager has no any connectors."));
    if (manager)
        inModelThread([manager, failure] { *failure = attach(*manager); });
    if (failure->isEmpty())
        return true;
    LogSystem::instance()->error(QStringLiteral("ConnectionNPTypeProcessor::setx"), *failure);
    return false;
}

bool ConnectionNPTypeProcessor::isBlocking() const
{
    return true;
}

ProcessorCommand ConnectionNPTypeProcessor::type() const
{
    return CONNECTION_NP_TYPE_COMMAND;
}
