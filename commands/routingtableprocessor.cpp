/*
 * Reads and changes one link of the network's routing table. Both get and setx check the list
 * through getParams, turn the port into a connector name through connectorName, and touch the
 * table only while m_mutex is held. A get asks the table for the peer behind that connector. A set
 * stores an edited copy of the table in the settings before it changes the live table, then saves
 * the map and rebuilds, and any failure ends the command through finish.
 */
#include "commands/routingtableprocessor.h"

#include "foundation/constants.h"
#include "foundation/logsystem.h"
#include "model/npnetwork.h"

#include <QMutexLocker>

namespace {

// Indexed by port minus 1: port 1 is "np_a" and port 3 is "np_radio". getParams keeps ports to
// 1..3, so the index stays 0..2.
const char* const kConnectors[] = {"np_a", "np_b", "np_radio"};

// Accepts what fits the quint8 the table is given: 0 and 255 pass, -1 and 256 do not.
bool isAddress(int number)
{
    return number >= 0 && number <= 255;
}

} // namespace

RoutingTableProcessor::RoutingTableProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                             ISettings* settings, const MapManagerLink& mapManager, QObject* parent)
    : NetworkRebuildProcessor(network, settings, mapManager, parent)
{
}

RoutingTableProcessor::~RoutingTableProcessor() = default;

QString RoutingTableProcessor::connectorName(int port)
{
    // No range check here; callers pass only a port that getParams accepted. For example, port 2
    // reads kConnectors[1], "np_b".
    return QString::fromLatin1(kConnectors[port - 1]);
}

CommandResult RoutingTableProcessor::getParams(const QVariant& value, QList<int>& params)
{
    const QString who = QStringLiteral("RoutingTableProcessor::getParams");
    // A value that does not convert to a list of integers becomes an empty list, which then fails
    // the size check.
    params = value.canConvert<QList<int>>() ? value.value<QList<int>>() : QList<int>();
    QString error;
    // The checks run in order and only the first failure is logged, so {5, 4} is reported as
    // "unknown port=4" and nothing else.
    if (params.size() < 2 || params.size() > 3)
        error = QStringLiteral("Has got incorrect number of parameters. size=") + QString::number(params.size());
    else if (!isAddress(params.at(0)))
        error = QStringLiteral("Has got incorrect addr1=") + QString::number(params.at(0));
    else if (params.at(1) < 1 || params.at(1) > 3)
        error = QStringLiteral("Has got unknown port=") + QString::number(params.at(1));
    else if (params.size() == 3 && !isAddress(params.at(2)))
        error = QStringLiteral("Has got incorrect addr2=") + QString::number(params.at(2));
    if (error.isEmpty())
        return COMMAND_OK;
    LogSystem::instance()->error(who, error);
    return COMMAND_ERROR;
}

CommandResult RoutingTableProcessor::get(const QVariant& request, QVariant& result)
{
    const QString who = QStringLiteral("RoutingTableProcessor::get");
    if (checkFields() != COMMAND_OK) {
        LogSystem::instance()->error(who, QStringLiteral("Can not initialize network fields."));
        return COMMAND_ERROR;
    }
    QList<int> params;
    const CommandResult checked = getParams(request, params);
    const QSharedPointer<np::network::NpNetwork> network = npNetwork();
    if (checked != COMMAND_OK || !network)
        return COMMAND_ERROR;
    const QString connector = connectorName(params.at(1));
    quint8 peer = 0;
    bool found = false;
    {
        QMutexLocker locker(&m_mutex);
        // The lock keeps a concurrent set from changing the table while the peer is looked up;
        // found tells whether the table gave a peer at all.
        found = network->routingTable().peer(quint8(params.at(0)), connector, peer);
    }
    if (!found) {
        LogSystem::instance()->error(who, QStringLiteral("Can not get connected station for addr1=")
                                              + QString::number(params.at(0)) + QStringLiteral("; port=")
                                              + connector);
        return COMMAND_ERROR;
    }
    // Answered as a plain int rather than quint8.
    result = int(peer);
    return COMMAND_OK;
}

CommandResult RoutingTableProcessor::setx(const QVariant& value)
{
    QList<int> params;
    CommandResult answer = getParams(value, params);
    // getParams also lets a two-value list through because get needs only two, so a set checks for
    // the third value here.
    if (answer == COMMAND_OK && params.size() != 3) {
        LogSystem::instance()->error(QStringLiteral("RoutingTableProcessor::set"),
                                     QStringLiteral("Has got incorrect number of parameters. size=")
                                         + QString::number(params.size()));
        answer = COMMAND_ERROR;
    }
    const QSharedPointer<np::network::NpNetwork> network = npNetwork();
    if (answer != COMMAND_OK || !network) {
        finish(COMMAND_ERROR);
        return COMMAND_ERROR;
    }
    const QString connector = connectorName(params.at(1));
    LogSystem::instance()->debug(QStringLiteral("RoutingTableProcessor::setx"),
                                 QStringLiteral("Setting up routing element: addr1=") + QString::number(params.at(0))
                                     + QStringLiteral(" on port1=") + connector + QStringLiteral(" to addr2=")
                                     + QString::number(params.at(2)));
    QMutexLocker locker(&m_mutex);
    NpRoutingTable& table = network->routingTable();
    // The entry is stored first: a table the file cannot hold stays as it is.
    NpRoutingTable changed(table);
    changed.setEntry(quint8(params.at(0)), connector, quint8(params.at(2)));
    // The encoded edited copy is written under ROUTING_TABLE_KEY; only if that store succeeds does
    // the live table get the same entry.
    if (storeSettings({{changed.encoded(), ROUTING_TABLE_KEY, NETWORK_CONFIGURATION_BRANCH}})) {
        table.setEntry(quint8(params.at(0)), connector, quint8(params.at(2)));
        saveMap();
        // Success is answered only when the rebuild succeeds. A failed rebuild still leaves the
        // stored and live tables changed, but the command ends with an error.
        if (rebuild())
            return COMMAND_OK;
    }
    // The lock is released first, so nothing that finish sets off runs while m_mutex is still
    // held.
    locker.unlock();
    finish(COMMAND_ERROR);
    return COMMAND_ERROR;
}

bool RoutingTableProcessor::isBlocking() const
{
    return true;
}

ProcessorCommand RoutingTableProcessor::type() const
{
    return ROUTING_TABLE_COMMAND;
}
