#pragma once

#include "commands/boardprocessor.h"

// Command 2: the board's net mask, kept in the board file "netmask". A set applies the mask to eth0;
// on success it stores it and queues command 3 with the stored gateway, which puts back the default
// route once this command has ended. A failed change applies the stored mask again and puts back
// the default route of the board file at once.
class NetmaskProcessor : public BoardProcessor
{
    Q_OBJECT
public:
    explicit NetmaskProcessor(ISettings* settings, const ProcessRunner& runner = ProcessRunner(),
                              QObject* parent = nullptr);
    ~NetmaskProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

private:
    // True for an IPv4 address; an error record otherwise.
    static bool accept(const QString& netmask);
    // Runs "ifconfig eth0 netmask <mask> up"; the exit code, -1 when refused.
    int internalSet(const QString& netmask) const;
};
