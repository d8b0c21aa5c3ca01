#pragma once

#include "commands/processornetwork.h"

#include <QString>

// Base of the processors behind the dynamic-table objects: none blocks, none has work to stop or
// measure, and a write is refused (2, without a log record) unless the processor takes writes.
// Gets and sets run on the SNMP request thread and read the model under its objects' mutexes.
class DynamicProcessor : public ProcessorNetwork
{
    Q_OBJECT
public:
    explicit DynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network, QObject* parent = nullptr);
    ~DynamicProcessor() override;

    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    // Nothing to measure: answers true and leaves the argument as it was.
    bool progress(quint8& percent) override;

protected:
    // Logs the text as an error under who and answers 2.
    static CommandResult refuse(const QString& who, const QString& text);
};
