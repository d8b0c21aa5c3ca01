#pragma once

#include "commands/commandinterface.h"
#include "foundation/abstractstopsubject.h"

class ISettings;

// Command 4: the UDP port the SNMP agent serves ("port"). A get answers the current port (161 when
// none is stored); a set of another integer stores its low 16 bits and stops the agent, which
// opens the new port at its next start. The current port itself is refused.
class PortProcessor : public CommandInterface, public AbstractStopSubject
{
    Q_OBJECT
public:
    explicit PortProcessor(ISettings* settings, QObject* parent = nullptr);
    ~PortProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

private:
    quint16 currentPort() const;

    ISettings* const m_settings;
};
