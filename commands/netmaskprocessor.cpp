#include "commands/netmaskprocessor.h"

#include "commands/gatewayprocessor.h"
#include "commands/processormanager.h"
#include "foundation/iarmsettings.h"

namespace {

const QString kInternalSet = QStringLiteral("NetmaskProcessor::internalSet");

} // namespace

NetmaskProcessor::NetmaskProcessor(ISettings* settings, const ProcessRunner& runner, QObject* parent)
    : BoardProcessor(settings, runner, parent)
{
}

NetmaskProcessor::~NetmaskProcessor() = default;

CommandResult NetmaskProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    IArmSettings* settings = board();
    QString netmask;
    if (!settings || !settings->readNetmask(netmask))
        return COMMAND_ERROR;
    result = netmask;
    return COMMAND_OK;
}

CommandResult NetmaskProcessor::setx(const QVariant& value)
{
    IArmSettings* settings = board();
    CommandResult answer = COMMAND_ERROR;
    if (settings && !value.isNull() && accept(value.toString())) {
        const QString netmask = value.toString();
        // A mask that fails, or that the file cannot hold, gives way to the stored one again.
        if (internalSet(netmask) != 0 || !settings->writeNetmask(netmask)) {
            QString stored;
            settings->readNetmask(stored);
            internalSet(stored);
            // ifconfig dropped the default route with the mask; the stored mask does not bring it back.
            GatewayProcessor::restoreDefaultRoute(*settings, m_runner);
        } else {
            QString gateway;
            // Runs once this command has ended: it holds the Blocker.
            if (settings->readGateway(gateway))
                ProcessorManager::instance()->deferredSet(GATEWAY_COMMAND, gateway);
            answer = COMMAND_OK;
        }
    }
    finish(answer);
    return answer;
}

bool NetmaskProcessor::accept(const QString& netmask)
{
    return acceptAddress(kInternalSet, netmask, QStringLiteral("Input netmask is empty. netmask: ") + netmask,
                         QStringLiteral("Input netmask"));
}

int NetmaskProcessor::internalSet(const QString& netmask) const
{
    if (!accept(netmask))
        return -1;
    return execute(m_runner, kInternalSet, QStringLiteral("ifconfig"),
                   {QStringLiteral("eth0"), QStringLiteral("netmask"), netmask, QStringLiteral("up")});
}

bool NetmaskProcessor::isBlocking() const
{
    return true;
}

ProcessorCommand NetmaskProcessor::type() const
{
    return NETMASK_COMMAND;
}
