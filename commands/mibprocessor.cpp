/*
 * Writes the MIB files for command 20. A set's address picks one station of the segment, every
 * station of the segment, or the dictionary of every type. Each path gathers module keys and
 * stations, reads the np.dat descriptions through the generation base, and hands the modules to an
 * Xml2MibConverter that writes them under a file-name prefix.
 */
#include "commands/mibprocessor.h"

#include "foundation/logsystem.h"
#include "mib/npdatenumerator.h"

namespace {

const QString kProcessSource = QStringLiteral("FullMibProcessor::process");

} // namespace

MibProcessor::MibProcessor(QSharedPointer<qel_core::network::ANetwork> network, const QString& outputFolder,
                           QObject* parent)
    : GenerationProcessor(network, outputFolder, parent)
{
}

MibProcessor::~MibProcessor() = default;

CommandResult MibProcessor::generate(int address)
{
    // Example: with segment {5, 7}, address 5 writes the files of station 5, address 9 writes the
    // files of both stations, and address 0 writes the dictionary.
    if (segment().contains(quint8(address)))
        return genereateSegmentMibs(address);
    if (address != 0)
        return genereateSegmentMibs(0);
    return generateDictionaryMibs();
}

ProcessorCommand MibProcessor::type() const
{
    return MIB_COMMAND;
}

CommandResult MibProcessor::genereateSegmentMibs(int address)
{
    const QString who = QStringLiteral("MibProcessor::genereateSegmentMibs");
    ModuleKeys keys;
    Xml2MibConverter::StationMap stations;
    collectBlocks(address, keys, stations);
    // A segment with no station to describe ends with the base's answer for no reconfigured
    // station, before any description is read.
    if (stations.isEmpty())
        return noReconfiguredStation(who);
    return generate(keys, QStringLiteral("mib_"), stations, who);
}

CommandResult MibProcessor::generateDictionaryMibs()
{
    // Empty keys and an empty station map give modules without a station, under the dictionary
    // prefix.
    return generate(ModuleKeys(), QStringLiteral("dictionary_mib_"), Xml2MibConverter::StationMap(),
                    QStringLiteral("MibProcessor::generateDictionaryMibs"));
}

CommandResult MibProcessor::generate(const ModuleKeys& keys, const QString& prefix,
                                     const Xml2MibConverter::StationMap& stations, const QString& who)
{
    const Xml2MibConverter converter;
    NpDatEnumerator descriptions(keys);
    MibModuleList modules;
    // A failure or a stop while reading returns its code at once, so the converter writes nothing.
    const CommandResult result = readDescriptions(descriptions, converter, modules, kProcessSource);
    if (result != COMMAND_OK)
        return result;
    if (!converter.convert(modules, outputFolder(), prefix, stations)) {
        LogSystem::instance()->error(who, QStringLiteral("Can not save result mib-file"));
        return COMMAND_ERROR;
    }
    return COMMAND_OK;
}
