/*
 * Keeps an on/off flag for startup in the network configuration branch of the settings, stored as
 * the text "1" or "0". flag() reads the flag as 1 only when a stored integer above 0 can be read.
 * setx reduces the request to 1 or 0 and writes only when that differs from the current flag.
 */
#include "commands/updatenetworkonstartupprocessor.h"

#include "commands/settingsvalue.h"

namespace {

const SettingsValue kOnStartup(QStringLiteral("update-network-on-startup"), NETWORK_CONFIGURATION_BRANCH);

} // namespace

UpdateNetworkOnStartupProcessor::UpdateNetworkOnStartupProcessor(ISettings* settings, QObject* parent)
    : CommandInterface(parent), m_settings(settings)
{
}

UpdateNetworkOnStartupProcessor::~UpdateNetworkOnStartupProcessor() = default;

int UpdateNetworkOnStartupProcessor::flag() const
{
    int number = 0;
    // A value that cannot be read as an integer, or one of 0 or below, counts as 0; a stored 5
    // counts as 1.
    return kOnStartup.readInt(m_settings, number) && number > 0 ? 1 : 0;
}

CommandResult UpdateNetworkOnStartupProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = flag();
    return COMMAND_OK;
}

CommandResult UpdateNetworkOnStartupProcessor::setx(const QVariant& value)
{
    bool ok = false;
    const int number = value.isNull() ? 0 : value.toInt(&ok);
    const int wanted = ok && number >= 1 ? 1 : 0;
    // A request equal to the current flag succeeds without a write; setting 7 while the flag is 1
    // is one such case.
    if (wanted != flag() && !kOnStartup.write(m_settings, QString::number(wanted)))
        return COMMAND_ERROR;
    return COMMAND_OK;
}

bool UpdateNetworkOnStartupProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand UpdateNetworkOnStartupProcessor::type() const
{
    return UPDATE_NETWORK_ON_STARTUP_COMMAND;
}
