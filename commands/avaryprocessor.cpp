/*
 * Builds the alarm tables of stations. generate picks a single station when the address belongs to
 * the segment, and otherwise walks every station of the segment. For each station, collectBlocks
 * gathers its module keys, readDescriptions turns them into MIB modules, and writeTables writes
 * one row per controllable TParameter. The CSV is written atomically, zipped next to itself, and
 * then removed.
 */
#include "commands/avaryprocessor.h"

#include "foundation/atomicfile.h"
#include "foundation/constants.h"
#include "foundation/logsystem.h"
#include "foundation/zipmanager.h"
#include "mib/npdatenumerator.h"
#include "model/npnetwork.h"
#include "model/tparameter.h"

#include <QDir>
#include <QFile>

namespace {

// The log source shared by the failures in writeTables.
const QString kWriteSource = QStringLiteral("AvaryProcessor::writeTables");

// One table row: the OID of the current value, the PID, the display name on one line, the control flag.
QByteArray row(const MibModule& module, const MibParameter& description, const qel_core::network::TParameter& parameter,
               quint8 address)
{
    // For module id 12, version 3, description index 7 and address 5, this gives DYNAMIC_OID
    // followed by ".1.12.3.2.7.2.5.0".
    const QString oid = DYNAMIC_OID + QStringLiteral(".1.%1.%2.2.%3.2.%4.0")
                                          .arg(module.id, module.version, description.index, QString::number(address));
    // The PID is the block hash in uppercase hex, a dash, and the parameter's name.
    const QString pid = QString::fromLatin1(parameter.blockHash().toHex().toUpper()) + QLatin1Char('-') + parameter.name();
    QString display = description.display;
    // Line breaks in the display name become spaces, because each row must stay on one line of the
    // CSV.
    display.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("%1|%2|%3|%4\n")
        .arg(oid, pid, display, parameter.isControlled() ? QStringLiteral("1") : QStringLiteral("0"))
        .toUtf8();
}

} // namespace

AvaryProcessor::AvaryProcessor(QSharedPointer<qel_core::network::ANetwork> network, const QString& outputFolder,
                               QObject* parent)
    : GenerationProcessor(network, outputFolder, parent)
{
}

AvaryProcessor::~AvaryProcessor() = default;

CommandResult AvaryProcessor::generate(int address)
{
    const QList<quint8> stations = segment();
    // An address outside the segment (including one out of quint8 range, which wraps) writes the
    // tables of the whole segment.
    if (stations.contains(quint8(address)))
        return generateStationAvaries(quint8(address));
    return generateSegmentAvaries(stations);
}

ProcessorCommand AvaryProcessor::type() const
{
    return AVARY_COMMAND;
}

CommandResult AvaryProcessor::generateSegmentAvaries(const QList<quint8>& segment)
{
    bool any = false;
    bool failed = false;
    // Cancellation ends the walk at once. Other failures are only noted, so the remaining stations
    // still get their tables.
    for (quint8 address : segment) {
        ModuleKeys keys;
        Xml2MibConverter::StationMap stations;
        collectBlocks(address, keys, stations);
        // An address without a reconfigured station gets no table and is no failure.
        if (keys.isEmpty())
            continue;
        any = true;
        const CommandResult result = generateStationAvaries(address);
        if (result == COMMAND_CANCELLED)
            return COMMAND_CANCELLED;
        failed = failed || result != COMMAND_OK;
    }
    // When no station carries blocks, the answer comes from noReconfiguredStation.
    if (!any)
        return noReconfiguredStation(QStringLiteral("AvaryProcessor::generateSegmentAvaries"));
    return failed ? COMMAND_ERROR : COMMAND_OK;
}

CommandResult AvaryProcessor::generateStationAvaries(quint8 address)
{
    const QString who = QStringLiteral("AvaryProcessor::generateStationAvaries");
    ModuleKeys keys;
    Xml2MibConverter::StationMap stations;
    // The blocks are collected again here, because this method is also called directly, not only
    // from the segment walk.
    collectBlocks(address, keys, stations);
    if (keys.isEmpty())
        return noReconfiguredStation(who);
    const Xml2MibConverter converter;
    NpDatEnumerator descriptions(keys);
    MibModuleList modules;
    const CommandResult result =
        readDescriptions(descriptions, converter, modules, QStringLiteral("FullAvaryProcessor::process"));
    if (result != COMMAND_OK)
        return result;
    if (!writeTables(modules, outputFolder(), address)) {
        LogSystem::instance()->error(who, QStringLiteral("Can not save result table-file"));
        return COMMAND_ERROR;
    }
    return COMMAND_OK;
}

bool AvaryProcessor::writeTables(const MibModuleList& modules, const QString& folder, quint8 address)
{
    // When the network is not an NpNetwork, every description is skipped and an empty table is
    // still written and zipped.
    const QSharedPointer<np::network::NpNetwork> network = m_network.objectCast<np::network::NpNetwork>();
    QByteArray table;
    for (const MibModulePointer& module : modules) {
        for (const MibParameterPointer& description : qAsConst(module->parameters)) {
            // Only controllable descriptions can raise alarms, so only they get rows.
            if (!description->controllable || !network)
                continue;
            const QSharedPointer<qel_core::network::AParameter> found = network->parameter(
                address, module->id.toInt(), module->version.toInt(), description->index.toInt());
            // Parameters that are missing or are not TParameter give no row.
            const auto* parameter = qobject_cast<const qel_core::network::TParameter*>(found.data());
            if (parameter)
                table += row(*module, *description, *parameter, address);
        }
    }
    const QString path = QDir(folder).filePath(QStringLiteral("traps_table_%1.csv").arg(address));
    // AtomicFile means a failed write leaves no partial CSV behind.
    if (!AtomicFile::write(path, table))
        return false;
    // The CSV is zipped to the same path plus ".zip", with no password.
    if (ZipManager::instance()->compress(QStringList(), QStringList{path}, path + QStringLiteral(".zip"), QString()) !=
        ZipSuccess) {
        LogSystem::instance()->error(kWriteSource, QStringLiteral("Can not zip the output file: ") + path);
        return false;
    }
    // If the plain CSV cannot be removed, the answer is false even though the zip already exists.
    if (!QFile::remove(path)) {
        LogSystem::instance()->error(kWriteSource, QStringLiteral("Can not remove output file: ") + path);
        return false;
    }
    return true;
}
