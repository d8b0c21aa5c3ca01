#pragma once

#include "commands/commandinterface.h"

#include <QString>

// Answers the field list of the machine-readable trap form of one kind of trap, so that a manager
// can split the "|" line into named fields. Read-only.
class TrapFieldListProcessor : public CommandInterface
{
    Q_OBJECT
public:
    TrapFieldListProcessor(const QString& fields, ProcessorCommand command, QObject* parent = nullptr);
    ~TrapFieldListProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

private:
    QString m_fields;
    ProcessorCommand m_command;
};
