/*
 * Answers which stations are online as a text bitmap. get fills a 254-character string under
 * m_mutex from the network's devices.
 */
#include "commands/stationsinnetworkprocessor.h"

#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"

#include <QMutexLocker>

StationsInNetworkProcessor::StationsInNetworkProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                       QObject* parent)
    : StationListProcessor(network, parent)
{
}

StationsInNetworkProcessor::~StationsInNetworkProcessor() = default;

CommandResult StationsInNetworkProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    if (!networkSpecified())
        return COMMAND_ERROR;
    QMutexLocker lock(&m_mutex);
    // One character for each address 1..254, all '0' at first. Address a lands at index a-1, so
    // address 1 sets the first character and 254 the last.
    QString bitmap(254, QLatin1Char('0'));
    const QSharedPointer<np::network::NpNetwork> network = npNetwork();
    for (const QSharedPointer<np::network::TarvexNpDevice>& station :
         network ? network->npDevices() : QList<QSharedPointer<np::network::TarvexNpDevice>>()) {
        const quint8 address = station->networkAddress();
        // Address 255 (broadcast) would make the text one character longer.
        if (station->isOnline() && address >= 1 && address <= 254)
            bitmap[address - 1] = QLatin1Char('1');
    }
    // A missing network or a network with no online station still answers success, with all
    // characters '0'.
    result = bitmap;
    return COMMAND_OK;
}

ProcessorCommand StationsInNetworkProcessor::type() const
{
    return STATIONS_IN_NETWORK_COMMAND;
}
