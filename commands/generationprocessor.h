#pragma once

#include "commands/processornetwork.h"
#include "mib/xml2mibconverter.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

class NpDatEnumerator;

// Base of the two file generators, MIB modules (command 20) and alarm tables (command 58): both
// blocking, both do their whole work inside setx on the caller's thread, holding the processor's
// mutex, and write into the output folder given at construction. A run reads the device
// descriptions one by one; stop and progress take only the processor's own state mutex, so the
// commands that stop a task and read its progress (31, 30) work while a run goes on.
class GenerationProcessor : public ProcessorNetwork
{
    Q_OBJECT
public:
    typedef QList<QPair<int, int>> ModuleKeys;

    GenerationProcessor(QSharedPointer<qel_core::network::ANetwork> network, const QString& outputFolder,
                        QObject* parent = nullptr);
    ~GenerationProcessor() override;

    // Answers the int 0.
    CommandResult get(const QVariant& request, QVariant& result) override;
    // Runs a whole generation for the station address the value asks for and answers its result
    // when it has ended, also through finish.
    CommandResult setx(const QVariant& value) override;
    // Makes the running generation end before its next description with 3.
    CommandResult stop() override;
    bool isBlocking() const override;
    // The share of descriptions read in the current (or last) run.
    bool progress(quint8& percent) override;

    QString outputFolder() const;

protected:
    // One generation for the address a set asks for (the value when it is an int from 0 to 255,
    // else 0), on the caller's thread under the processor's mutex.
    virtual CommandResult generate(int address) = 0;
    QList<quint8> segment() const;
    // Walks the segment's stations in segment order: for every block of the station at address (of
    // every station when address is 0) adds its (type id, version) to keys and the station's address
    // under that pair to stations, each once.
    void collectBlocks(int address, ModuleKeys& keys, Xml2MibConverter::StationMap& stations) const;
    // Logs that the chosen stations carry no block; answers 2.
    static CommandResult noReconfiguredStation(const QString& who);
    // Converts every description the enumerator hands out into modules, each once: 0, or 3 when
    // stopped, or 2 when a description cannot be converted (logged under who).
    CommandResult readDescriptions(NpDatEnumerator& descriptions, const Xml2MibConverter& converter,
                                   MibModuleList& modules, const QString& who);

private:
    const QString m_outputFolder;
    mutable QMutex m_stateMutex; // guards the two fields below only
    bool m_cancel = false;
    quint8 m_progress = 0;
};
