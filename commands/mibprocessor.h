#pragma once

#include "commands/generationprocessor.h"

// Command 20: writes the MIB modules of the device types, zipped, into the output folder. A set
// with the address of a station of the segment writes that station's files
// ("mib_a<address>_id<type>_v<version>.mib.zip"); another address from 1 to 255 writes those of
// every station of the segment; 0, a null value or anything else writes the dictionary of every
// type of np.dat ("dictionary_mib_id<type>_v<version>.mib.zip"). A description that names types
// no chosen station carries also gives their modules without station ("mib_id<type>_v<version>").
// The set answers when the files are written: 0, 2 on a failure, 3 when stopped.
class MibProcessor : public GenerationProcessor
{
    Q_OBJECT
public:
    MibProcessor(QSharedPointer<qel_core::network::ANetwork> network, const QString& outputFolder,
                 QObject* parent = nullptr);
    ~MibProcessor() override;

    ProcessorCommand type() const override;

    // The files of the station at address, or of every station of the segment when address is 0.
    CommandResult genereateSegmentMibs(int address);
    CommandResult generateDictionaryMibs();

protected:
    CommandResult generate(int address) override;

private:
    // Reads the descriptions of the keys (every description without keys) and writes their modules
    // with the prefix; the failure to write is logged under who.
    CommandResult generate(const ModuleKeys& keys, const QString& prefix, const Xml2MibConverter::StationMap& stations,
                           const QString& who);
};
