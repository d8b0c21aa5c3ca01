#pragma once

#include "commands/boardprocessor.h"

// Command 3: the board's default gateway, kept in the board file "gateway". A set replaces the
// default route (the empty text and "0.0.0.0" only delete it) and stores the value; a route that
// cannot be added or stored is answered 2 and the route of before is put back: through the stored
// gateway, or, when the file cannot be read, the board's default route of before the set.
class GatewayProcessor : public BoardProcessor
{
    Q_OBJECT
public:
    explicit GatewayProcessor(ISettings* settings, const ProcessRunner& runner = ProcessRunner(),
                              QObject* parent = nullptr);
    ~GatewayProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

    // Applies the stored gateway again, as a set of it does, without storing it; nothing when the
    // file cannot be read.
    static void restoreDefaultRoute(IArmSettings& board, const ProcessRunner& runner);

private:
    // Deletes the default route (its failure is ignored: there may be none) and adds the one through
    // the gateway unless it is empty or "0.0.0.0". False when the text is no IPv4 address (nothing is
    // run then) or the route cannot be added; the route through the previous gateway is then added
    // again, unless there was none or it is the gateway that just failed.
    static bool internalSet(const ProcessRunner& runner, const QString& gateway, const QString& previous);
    // The gateway of eth0's default route as "route -n" lists it; empty when there is none.
    static QString currentDefaultGateway(const ProcessRunner& runner);
    // "route add default gw <gateway> dev eth0"; true when it exits with 0.
    static bool addDefaultRoute(const ProcessRunner& runner, const QString& gateway);
};
