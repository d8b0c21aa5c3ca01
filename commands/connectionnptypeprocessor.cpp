#include "commands/connectionnptypeprocessor.h"

#include "discovery/npmanager.h"
#include "foundation/constants.h"
#include "foundation/ipv4address.h"
#include "foundation/logsystem.h"
#include "foundation/textutils.h"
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
// converter, a USB adapter as the enumerator names it, or a UDP converter. No control character or
// line separator: the choice is stored in the settings file.
bool isPortChoice(const QString& text)
{
    if (hasControlCharacter(text))
        return false;
    static const QRegularExpression com(QStringLiteral("\\ACOM(\\\\[A-Za-z0-9_./-]{1,64})?\\z"));
    static const QRegularExpression usb(QStringLiteral("\\AUSB(\\\\[^\\\\]{1,300})?\\z"));
    const QString ip2com = QStringLiteral("IP2COM\\");
    const QString ethernet = QStringLiteral("ETHERNET\\");
    if (text.startsWith(ip2com))
        return isIp2ComAddress(text.mid(ip2com.size()));
    if (text.startsWith(ethernet))
        return parseIpv4Address(text.mid(ethernet.size()));
    return com.match(text).hasMatch() || usb.match(text).hasMatch();
}

// The manager's connector and the "np_b" connector of the station it is cabled to; failure tells why
// there is none. Looked up in the model's thread, where the connectors live.
struct SideB
{
    QSharedPointer<Connection> own;
    QSharedPointer<Connection> target;
    QString failure;
};

SideB sideBOf(const NpManager& manager)
{
    const QList<QSharedPointer<Connection>> connectors = manager.connections();
    const QSharedPointer<Connection> own = connectors.isEmpty() ? nullptr : connectors.first();
    if (!own)
        return {nullptr, nullptr, QStringLiteral("NP manager has no any connectors.")};
    const QList<QPointer<QObject>> peers = own->connectedObjects();
    const Connection* peer = peers.isEmpty() ? nullptr : qobject_cast<const Connection*>(peers.first().data());
    if (!peer)
        return {own, nullptr, QStringLiteral("There are no connected device to the NP manager.")};
    const ADevice* station = qobject_cast<const ADevice*>(peer->owner());
    if (!station)
        return {own, nullptr, QStringLiteral("Remote connector has no owner NP device.")};
    const QSharedPointer<Connection> target = station->connection(kSideB);
    if (!target)
        return {own, nullptr, QStringLiteral("Connected NP device has no port np_b.")};
    return {own, target, QString()};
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
    const QString text = value.toString();
    const bool sided = text.startsWith(QStringLiteral("COM")) || text.startsWith(QStringLiteral("IP2COM"));
    const bool marked = sided && hasSide(text);
    const QString choice = marked ? text.left(text.size() - 2) : text;
    if (!isPortChoice(choice)) {
        LogSystem::instance()->error(who,
                                     QStringLiteral("Input data is not a port. data=") + text.left(kShownLength));
        finish(COMMAND_ERROR);
        return COMMAND_ERROR;
    }
    // The command's settings are stored as one change before anything else changes: a choice the file
    // cannot hold ends the command with nothing changed and nothing rebuilt.
    const bool sideB = marked && text.endsWith(QStringLiteral("\\B"), Qt::CaseInsensitive);
    const bool stored = sided ? storeSided(choice, sideB)
                              : storeSettings({{choice, NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH}});
    if (stored) {
        saveMap();
        if (rebuild())
            return COMMAND_OK;
    }
    finish(COMMAND_ERROR);
    return COMMAND_ERROR;
}

bool ConnectionNPTypeProcessor::storeSided(const QString& type, bool sideB)
{
    const auto changes = [type](const QString& port) {
        return QList<SettingsChange>{{port, NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH},
                                     {type, NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH}};
    };
    if (!sideB)
        return storeSettings(changes(QString()));
    checkFields();
    QSharedPointer<NpManager> manager;
    {
        QMutexLocker locker(&m_mutex);
        manager = m_manager;
    }
    struct Outcome
    {
        QString failure = QStringLiteral("NP manager has no any connectors.");
        bool ran = false;
        bool stored = false;
    };
    const QSharedPointer<Outcome> outcome = QSharedPointer<Outcome>::create();
    // The manager is attached to "np_b" only once the settings that name it are stored.
    if (manager)
        inModelThread([this, manager, outcome, changes] {
            const SideB side = sideBOf(*manager);
            outcome->ran = true;
            outcome->failure = side.failure;
            outcome->stored = storeSettings(changes(side.target ? kSideB : QString()));
            if (outcome->stored && side.target) {
                side.own->removeAll();
                side.own->addConnection(side.target.data());
            }
        });
    if (!outcome->failure.isEmpty())
        LogSystem::instance()->error(QStringLiteral("ConnectionNPTypeProcessor::setx"), outcome->failure);
    // Without the model's thread the choice is stored on the station's default connector.
    return outcome->ran ? outcome->stored : storeSettings(changes(QString()));
}

bool ConnectionNPTypeProcessor::isBlocking() const
{
    return true;
}

ProcessorCommand ConnectionNPTypeProcessor::type() const
{
    return CONNECTION_NP_TYPE_COMMAND;
}
