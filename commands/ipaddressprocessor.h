#pragma once

#include "commands/boardprocessor.h"
#include "foundation/abstractstopsubject.h"

// Command 1: the board's IP address, kept in the board file "ip". A set applies the address to eth0
// with the stored net mask; on success it stores it and tells the stop observers, since the agent
// serves the old address until it starts again. A failed change applies the stored address again.
// Once ifconfig has run, the default route of the board file is put back (ifconfig drops it),
// whatever the answer. A get answers the file's text, the empty text included; it fails only when
// the file cannot be read.
class IPAddressProcessor : public BoardProcessor, public AbstractStopSubject
{
    Q_OBJECT
public:
    explicit IPAddressProcessor(ISettings* settings, const ProcessRunner& runner = ProcessRunner(),
                                QObject* parent = nullptr);
    ~IPAddressProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

private:
    // The board file "ip" can be opened: an empty one is an answer of its own (no address yet),
    // which the settings controller's read does not tell from a missing one.
    bool ipFileOpens() const;
    // internalSet's answer when it refused the address or the stored mask and ran nothing.
    static const int NOT_RUN = -3;

    // Runs "ifconfig eth0 <address> netmask <stored mask> up"; the exit code, NOT_RUN when refused.
    int internalSet(IArmSettings& board, const QString& address) const;
};
