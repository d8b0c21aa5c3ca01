#pragma once

#include "commands/commandinterface.h"
#include "foundation/abstractstopsubject.h"

#include <QAtomicInt>

// Command 56: stops the agent, guarded by a confirmation code. Every get draws a new code from 1
// to 1000 and answers it; a set of exactly the latest code stops the agent.
class StopProcessor : public CommandInterface, public AbstractStopSubject
{
    Q_OBJECT
public:
    explicit StopProcessor(QObject* parent = nullptr);
    ~StopProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

private:
    static int drawCode();

    QAtomicInt m_code;
};
