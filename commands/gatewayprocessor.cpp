/*
 * Reads and replaces eth0's default route through the route tool and keeps the value in the board
 * settings. setx first finds a fallback route. internalSet then deletes the default route and adds
 * the new one, and only after that are the settings written. Each failure path adds the fallback
 * route again. The helpers are static and take the runner as an argument, so restoreDefaultRoute
 * works without a processor instance.
 */
#include "commands/gatewayprocessor.h"

#include "foundation/iarmsettings.h"
#include "foundation/ipv4address.h"
#include "foundation/logsystem.h"

namespace {

// Both this address and the empty text mean no default route.
const QString kNoGateway = QStringLiteral("0.0.0.0");
const QString kInternalSet = QStringLiteral("GatewayProcessor::internalSet");

} // namespace

GatewayProcessor::GatewayProcessor(ISettings* settings, const ProcessRunner& runner, QObject* parent)
    : BoardProcessor(settings, runner, parent)
{
}

GatewayProcessor::~GatewayProcessor() = default;

CommandResult GatewayProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    IArmSettings* settings = board();
    if (!settings)
        return COMMAND_ERROR;
    QString gateway;
    if (!settings->readGateway(gateway)) {
        LogSystem::instance()->error(QStringLiteral("GatewayProcessor::get"),
                                     QStringLiteral("An error occurred when getting gateway address."));
        return COMMAND_ERROR;
    }
    // An empty stored gateway is answered as 0.0.0.0.
    result = gateway.isEmpty() ? kNoGateway : gateway;
    return COMMAND_OK;
}

CommandResult GatewayProcessor::setx(const QVariant& value)
{
    IArmSettings* settings = board();
    CommandResult answer = COMMAND_ERROR;
    // A null value becomes the empty text, which only deletes the route.
    const QString gateway = value.isNull() ? QString() : value.toString();
    // The route to put back when the new one cannot be added or stored: the stored one, else the
    // one the board has now.
    QString previous;
    // The fallback is looked up before internalSet deletes the route; after that the running table
    // would no longer show the old gateway.
    if (settings && !settings->readGateway(previous))
        previous = currentDefaultGateway(m_runner);
    if (settings && internalSet(m_runner, gateway, previous)) {
        answer = COMMAND_OK;
        // A route the file cannot hold gives way to the one of before again.
        if (!settings->writeGateway(gateway)) {
            // previous is passed as both gateway and fallback, so a failed re-add does not try the
            // same address twice.
            internalSet(m_runner, previous, previous);
            answer = COMMAND_ERROR;
        }
    }
    finish(answer);
    return answer;
}

void GatewayProcessor::restoreDefaultRoute(IArmSettings& board, const ProcessRunner& runner)
{
    QString gateway;
    if (board.readGateway(gateway))
        internalSet(runner, gateway, gateway);
}

bool GatewayProcessor::internalSet(const ProcessRunner& runner, const QString& gateway, const QString& previous)
{
    const QString address = gateway.isEmpty() ? kNoGateway : gateway;
    if (!acceptAddress(kInternalSet, address, QString(), QStringLiteral("Input gateway")))
        return false;
    runner.run(QStringLiteral("route"), {QStringLiteral("del"), QStringLiteral("default")}, PROGRAM_TIME_OUT_MS);
    if (address == kNoGateway || addDefaultRoute(runner, address))
        return true;
    // The old route is gone already: without it a manager beyond the subnet loses the board.
    const QString before = previous.isEmpty() ? kNoGateway : previous;
    if (before != kNoGateway && before != address
        && acceptAddress(kInternalSet, before, QString(), QStringLiteral("Stored gateway")))
        addDefaultRoute(runner, before);
    return false;
}

QString GatewayProcessor::currentDefaultGateway(const ProcessRunner& runner)
{
    const ProcessRunner::Result result =
        runner.run(QStringLiteral("route"), {QStringLiteral("-n")}, PROGRAM_TIME_OUT_MS);
    if (!result.succeeded())
        return QString();
    // "Destination Gateway Genmask Flags Metric Ref Use Iface", one route a line.
    for (const QByteArray& line : result.output.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 8 && fields.at(0) == "0.0.0.0" && fields.at(2) == "0.0.0.0"
            && fields.at(3).contains('G') && fields.at(7) == "eth0") {
            const QString gateway = QString::fromLatin1(fields.at(1));
            // A gateway field that is no IPv4 address is skipped, so only a valid address comes
            // back as the fallback.
            if (parseIpv4Address(gateway))
                return gateway;
        }
    }
    return QString();
}

bool GatewayProcessor::addDefaultRoute(const ProcessRunner& runner, const QString& gateway)
{
    return execute(runner, kInternalSet, QStringLiteral("route"),
                   {QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("gw"), gateway,
                    QStringLiteral("dev"), QStringLiteral("eth0")})
        == 0;
}

bool GatewayProcessor::isBlocking() const
{
    return true;
}

ProcessorCommand GatewayProcessor::type() const
{
    return GATEWAY_COMMAND;
}
