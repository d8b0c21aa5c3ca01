#pragma once

#include "commands/abstractrestartsubject.h"
#include "commands/commandinterface.h"

class ISettings;
class ITrapAddressUpdater;

// Commands 8 to 17: trap destination 1 to 10 ("trap-address-1" to "trap-address-10"). A get answers
// the stored text ("0.0.0.0" for none); a set stores any non-empty text as it comes, saves it and
// hands the destinations to the SNMP agent again through the updater.
class TrapIpAddressProcessor : public CommandInterface, public AbstractRestartSubject
{
    Q_OBJECT
public:
    TrapIpAddressProcessor(ProcessorCommand command, int index, ITrapAddressUpdater* updater, ISettings* settings,
                           QObject* parent = nullptr);
    ~TrapIpAddressProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    // The command given at construction.
    ProcessorCommand type() const override;

    // Appends destination index's text, "0.0.0.0" when it is missing or empty; false without
    // settings or for an index outside 1 to 10.
    bool readAddress(unsigned index, QString& text) const;
    // Stores destination index's text; false when the file cannot hold it (the setting stays).
    bool writeAddress(const QString& index, const QString& value) const;

private:
    ISettings* const m_settings;
    ITrapAddressUpdater* const m_updater;
    const int m_command;
    const int m_index;
};
