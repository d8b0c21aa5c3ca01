#include "commands/gatewayprocessor.h"

#include "foundation/iarmsettings.h"
#include "foundation/logsystem.h"

namespace {

const QString kNoGateway = QStringLiteral("0.0.0.0");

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
    result = gateway.isEmpty() ? kNoGateway : gateway;
    return COMMAND_OK;
}

CommandResult GatewayProcessor::setx(const QVariant& value)
{
    IArmSettings* settings = board();
    CommandResult answer = COMMAND_ERROR;
    const QString gateway = value.isNull() ? QString() : value.toString();
    if (settings && internalSet(m_runner, gateway)) {
        answer = COMMAND_OK;
        // A route the file cannot hold gives way to the stored one again.
        if (!settings->writeGateway(gateway)) {
            QString stored;
            settings->readGateway(stored);
            internalSet(m_runner, stored);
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
        internalSet(runner, gateway);
}

bool GatewayProcessor::internalSet(const ProcessRunner& runner, const QString& gateway)
{
    const QString who = QStringLiteral("GatewayProcessor::internalSet");
    const QString address = gateway.isEmpty() ? kNoGateway : gateway;
    if (!acceptAddress(who, address, QString(), QStringLiteral("Input gateway")))
        return false;
    runner.run(QStringLiteral("route"), {QStringLiteral("del"), QStringLiteral("default")}, PROGRAM_TIME_OUT_MS);
    return address == kNoGateway
        || execute(runner, who, QStringLiteral("route"),
                   {QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("gw"), address,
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
