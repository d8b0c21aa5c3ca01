/*
 * Builds the configuration text of one station, picked by its NP address. get finds the station
 * under m_mutex, and configurationText walks its modules in order to form one slash-separated
 * entry per module, then adds the name of module 11.
 */
#include "commands/stationconfiginnetworkprocessor.h"

#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"

#include <QMutexLocker>
#include <QStringList>

namespace {

// The module whose name closes the text.
const int kNamedModule = 11;

// Lower-case hex with no padding: 11 gives "0xb", and 0 gives "0x0".
QString hex(int number)
{
    return QStringLiteral("0x") + QString::number(number, 16);
}

} // namespace

StationConfigInNetworkProcessor::StationConfigInNetworkProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                                 QObject* parent)
    : StationListProcessor(network, parent)
{
}

StationConfigInNetworkProcessor::~StationConfigInNetworkProcessor() = default;

QString StationConfigInNetworkProcessor::configurationText(const np::network::TarvexNpDevice& station)
{
    const QList<QSharedPointer<np::network::TarvexNpBlock>> blocks = station.npBlocks();
    if (blocks.isEmpty())
        return QString();
    // Set by the device builder while it searches the station's modules.
    const bool rebuild = station.property("rebuild").toBool();
    QString text;
    QString name;
    for (const QSharedPointer<np::network::TarvexNpBlock>& block : blocks) {
        // When the station is being rebuilt, every module reads "rebuild", even a faulty one.
        const QString state =
            rebuild ? QStringLiteral("rebuild") : block->avary() ? QStringLiteral("fault") : QStringLiteral("ok");
        // For example, module 11 at version 2, online and without fault, adds
        // "0xb/0x2/online/ok,".
        text += QStringList{hex(block->id()), hex(block->version()),
                            block->isOnline() ? QStringLiteral("online") : QStringLiteral("offline"), state}
                    .join(QLatin1Char('/'))
            + QLatin1Char(',');
        // If several modules have id 11, the last one's name is used. A name with no zero
        // character gives indexOf -1, and left(-1) keeps the whole name.
        if (block->id() == kNamedModule)
            name = block->name();
    }
    // The name ends at a zero character, as it would in the 8-bit form it is sent in.
    return text + name.left(name.indexOf(QChar(0)));
}

CommandResult StationConfigInNetworkProcessor::get(const QVariant& request, QVariant& result)
{
    if (!networkSpecified())
        return COMMAND_ERROR;
    bool ok = false;
    // Only the low 8 bits count: 257 asks for station 1, while 256 gives 0 and is refused.
    const quint8 address = quint8(request.toInt(&ok) & 0xFF);
    if (!ok || address == 0)
        return COMMAND_ERROR;
    QMutexLocker lock(&m_mutex);
    const QSharedPointer<np::network::NpNetwork> network = npNetwork();
    for (const QSharedPointer<np::network::TarvexNpDevice>& station :
         network ? network->npDevices() : QList<QSharedPointer<np::network::TarvexNpDevice>>()) {
        if (station->networkAddress() != address)
            continue;
        const QString text = configurationText(*station);
        // A station with no modules gives empty text and the search goes on, so another station
        // with the same address can still answer.
        if (!text.isEmpty()) {
            result = text;
            return COMMAND_OK;
        }
    }
    return COMMAND_ERROR;
}

ProcessorCommand StationConfigInNetworkProcessor::type() const
{
    return STATION_CONFIG_IN_NETWORK_COMMAND;
}
