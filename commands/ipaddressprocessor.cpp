#include "commands/ipaddressprocessor.h"

#include "commands/gatewayprocessor.h"
#include "foundation/iarmsettings.h"
#include "foundation/logsystem.h"

#include <QFile>

namespace {

const QString kInternalSet = QStringLiteral("IPAddressProcessor::internalSet");
const QString kEmpty = QStringLiteral("Input IP-address is empty.");
const QString kName = QStringLiteral("Input IP-address");

} // namespace

IPAddressProcessor::IPAddressProcessor(ISettings* settings, const ProcessRunner& runner, QObject* parent)
    : BoardProcessor(settings, runner, parent)
{
}

IPAddressProcessor::~IPAddressProcessor() = default;

CommandResult IPAddressProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    QString address;
    if (!m_settings || (!m_settings->readIp(address) && !ipFileOpens()))
        return COMMAND_ERROR;
    result = address;
    return COMMAND_OK;
}

bool IPAddressProcessor::ipFileOpens() const
{
    IArmSettings* settings = board();
    if (!settings)
        return false;
    QFile file(settings->memoryFolder() + QStringLiteral("/ip"));
    return file.open(QIODevice::ReadOnly);
}

CommandResult IPAddressProcessor::setx(const QVariant& value)
{
    IArmSettings* settings = board();
    CommandResult answer = COMMAND_ERROR;
    if (settings && value.isNull()) {
        LogSystem::instance()->error(QStringLiteral("IPAddressProcessor::set"), QStringLiteral("Input IP-address is null."));
    } else if (settings && acceptAddress(kInternalSet, value.toString(), kEmpty, kName)) {
        const QString address = value.toString();
        const int code = internalSet(*settings, address);
        const bool stored = code == 0 && settings->writeIp(address);
        // An address that fails, or that the file cannot hold, gives way to the stored one again.
        if (!stored) {
            QString old;
            settings->readIp(old);
            internalSet(*settings, old);
        }
        // ifconfig drops the default route with the address, and the old address does not bring it
        // back. Before the stop: the agent ends before a deferred command could run.
        if (code != NOT_RUN)
            GatewayProcessor::restoreDefaultRoute(*settings, m_runner);
        if (stored) {
            notify();
            answer = COMMAND_OK;
        }
    }
    finish(answer);
    return answer;
}

int IPAddressProcessor::internalSet(IArmSettings& board, const QString& address) const
{
    if (!acceptAddress(kInternalSet, address, kEmpty, kName))
        return NOT_RUN;
    QString netmask;
    if (!board.readNetmask(netmask)) {
        LogSystem::instance()->error(
            kInternalSet,
            QStringLiteral("Current platform version does not support changing IP-address or current netmask is "
                           "empty. netmask: ")
                + netmask);
        return NOT_RUN;
    }
    // The board file is outside text too: it must not bring arguments of its own to ifconfig.
    if (!acceptAddress(kInternalSet, netmask, QString(), QStringLiteral("Stored netmask")))
        return NOT_RUN;
    return execute(m_runner, kInternalSet, QStringLiteral("ifconfig"),
                   {QStringLiteral("eth0"), address, QStringLiteral("netmask"), netmask, QStringLiteral("up")});
}

bool IPAddressProcessor::isBlocking() const
{
    return true;
}

ProcessorCommand IPAddressProcessor::type() const
{
    return IP_ADDRESS_COMMAND;
}
