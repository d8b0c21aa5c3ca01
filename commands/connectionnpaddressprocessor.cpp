/*
 * Reads and moves the link between the agent's NP manager and the station it is cabled to. get
 * takes the manager under the processor's mutex; in the model's thread it then reads the manager's
 * source address and asks the connected station to report its address again. set accepts 1 to 254
 * and runs moveConnection in the model's thread. Both pass their results back out of that thread
 * through shared pointers captured by the lambdas.
 */
#include "commands/connectionnpaddressprocessor.h"

#include "commands/settingsvalue.h"
#include "discovery/npmanager.h"
#include "foundation/constants.h"
#include "foundation/logsystem.h"
#include "model/connection.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"

#include <QMutexLocker>

using np::network::NpManager;
using np::network::NpNetwork;
using np::network::TarvexNpDevice;
using qel_core::network::Connection;

namespace {

// This is the setting, the NP address key of the device-configuration branch, that moveConnection
// writes the new address to.
const SettingsValue kNpAddress(NP_ADDRESS_KEY, DEVICE_CONFIGURATION_BRANCH);

// In the model's thread: asks the station on the manager's port to report its own address.
void readConnectedAddress(const NpManager& manager)
{
    const QString who = QStringLiteral("ConnectionNPAddressProcessor::get");
    // Each failure in this chain is only logged; the caller's get is not failed by it.
    const QSharedPointer<Connection> own = manager.connection(QStringLiteral("np_manager"));
    if (!own) {
        LogSystem::instance()->error(who, QStringLiteral("Np manager does not contain np_manager connector."));
        return;
    }
    const QList<QPointer<QObject>> peers = own->connectedObjects();
    if (peers.isEmpty()) {
        LogSystem::instance()->error(who, QStringLiteral("There are no devices connected to np_manager connector."));
        return;
    }
    // Only the first connected object is examined, and one that is not a Connection counts as
    // missing.
    const Connection* peer = qobject_cast<const Connection*>(peers.first().data());
    if (!peer) {
        LogSystem::instance()->error(who, QStringLiteral("Device connector is null."));
        return;
    }
    TarvexNpDevice* station = qobject_cast<TarvexNpDevice*>(peer->owner());
    if (!station) {
        LogSystem::instance()->error(who, QStringLiteral("Device is null."));
        return;
    }
    LogSystem::instance()->debug(who, QStringLiteral("Reading device address. Current address=")
                                          + QString::number(station->networkAddress()));
    // get does not answer with this station's reply; it answers the manager's source address, read
    // just before this call.
    station->readDeviceAddress();
}

// In the model's thread: moves the manager's connection to the station with the address.
CommandResult moveConnection(NpNetwork& network, NpManager& manager, const ISettings* settings, quint8 address)
{
    // If the address is already the current one, the call answers COMMAND_OK without touching the
    // settings.
    const quint8 current = manager.getSourceNetworkAddress(nullptr);
    if (current == address)
        return COMMAND_OK;
    // The station cabled now must exist. For example, with the manager at 3 and no station 3, the
    // answer is COMMAND_ERROR before any setting is written.
    const QSharedPointer<TarvexNpDevice> station = network.deviceByAddress(current);
    if (!station) {
        LogSystem::instance()->error(QStringLiteral("ConnectionNPAddressProcessor::setx"),
                                     QStringLiteral("Connected device: ") + QString::number(current)
                                         + QStringLiteral(" is not found."));
        return COMMAND_ERROR;
    }
    // An address the file cannot hold changes nothing.
    if (!kNpAddress.write(settings, address))
        return COMMAND_ERROR;
    const QString text = QString::number(address);
    // A missing station is created with id -1; for address 12 its name is "12" and its description
    // is "Station: 12".
    if (!network.deviceByAddress(address))
        network.newDevice(-1, text, QStringLiteral("Station: ") + text);
    // The manager is given the new address before the old station's connected address is changed.
    manager.setConnectedDeviceAddress(address);
    // A station with the new address exists now, so the network moves the manager's connection to it.
    station->setConnectedAddress(address);
    return COMMAND_OK;
}

} // namespace

ConnectionNPAddressProcessor::ConnectionNPAddressProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                           ISettings* settings, QObject* parent)
    : AgentSettingsProcessor(network, settings, parent)
{
}

ConnectionNPAddressProcessor::~ConnectionNPAddressProcessor() = default;

CommandResult ConnectionNPAddressProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    if (!networkSpecified())
        return COMMAND_ERROR;
    QMutexLocker lock(&m_mutex);
    const QSharedPointer<NpManager> manager = m_manager;
    // The address starts at 0 and is shared with the lambda, which writes the manager's address
    // into it.
    const QSharedPointer<quint8> address = QSharedPointer<quint8>::create(0);
    // The manager's connectors are read and used only in the model's thread.
    if (!runInModelThread([manager, address] {
            *address = manager->getSourceNetworkAddress(nullptr);
            readConnectedAddress(*manager);
        }))
        return COMMAND_ERROR;
    // The address is answered as an int, not as a quint8.
    result = int(*address);
    return COMMAND_OK;
}

CommandResult ConnectionNPAddressProcessor::setx(const QVariant& value)
{
    bool ok = false;
    // A null value leaves ok false. Values such as 0, 255 and "x" are refused.
    const int address = value.isNull() ? 0 : value.toInt(&ok);
    if (!ok || address < 1 || address > 254)
        return COMMAND_ERROR;
    QMutexLocker lock(&m_mutex);
    const QSharedPointer<NpNetwork> network = npNetwork();
    const QSharedPointer<NpManager> manager = m_manager;
    if (!network || !manager)
        return COMMAND_ERROR;
    // The settings pointer is copied so that the lambda does not capture this.
    const ISettings* settings = m_settings;
    // The answer starts as COMMAND_ERROR, so a lambda that never runs leaves the set failed; the
    // return of runInModelThread is not used here.
    const QSharedPointer<CommandResult> answer = QSharedPointer<CommandResult>::create(COMMAND_ERROR);
    runInModelThread([network, manager, settings, address, answer] {
        *answer = moveConnection(*network, *manager, settings, quint8(address));
    });
    return *answer;
}

ProcessorCommand ConnectionNPAddressProcessor::type() const
{
    return CONNECTION_NP_ADDRESS_COMMAND;
}
