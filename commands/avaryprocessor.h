#pragma once

#include "commands/generationprocessor.h"

// Command 58: writes the alarm table of a station, "traps_table_<address>.csv" zipped to that name
// + ".zip" in the output folder. A row per parameter of the station that can raise an alarm:
// the OID of its current value in the dynamic table, its PID (as in parameter traps), its display
// name and whether its value control is on, "|" between the fields. A set with the address of a
// station of the segment writes its table; any other value writes the table of every station of
// the segment that carries blocks. Answers 0, 2 when a table could not be written, 3 when stopped.
class AvaryProcessor : public GenerationProcessor
{
    Q_OBJECT
public:
    AvaryProcessor(QSharedPointer<qel_core::network::ANetwork> network, const QString& outputFolder,
                   QObject* parent = nullptr);
    ~AvaryProcessor() override;

    ProcessorCommand type() const override;

    // The table of the station at address: 2 when it carries no block or the table cannot be written.
    CommandResult generateStationAvaries(quint8 address);
    // Writes and zips the table of the modules' parameters at the station; false on any failure.
    bool writeTables(const MibModuleList& modules, const QString& folder, quint8 address);

protected:
    CommandResult generate(int address) override;

private:
    CommandResult generateSegmentAvaries(const QList<quint8>& segment);
};
