/*
 * Reads and writes one trap destination address, kept in the management branch of the settings
 * under "trap-address-" followed by the destination number. A get reads this processor's own
 * destination through readAddress. A set first requires non-empty text that parses as an IPv4
 * address. It then stores the text through writeAddress, and only after that store succeeds does
 * it ask the updater to pass the destinations on again.
 */
#include "commands/trapipaddressprocessor.h"

#include "commands/itrapaddressupdater.h"
#include "commands/settingsvalue.h"
#include "foundation/ipv4address.h"
#include "foundation/logsystem.h"

namespace {

// How much of a refused text the log shows.
const int kShownLength = 64;

// The key is the prefix joined to the index text as given, so "3" gives "trap-address-3"; the
// range check is left to the callers.
SettingsValue destination(const QString& index)
{
    return SettingsValue(QStringLiteral("trap-address-") + index, CONTROL_MANAGEMENT_BRANCH);
}

} // namespace

TrapIpAddressProcessor::TrapIpAddressProcessor(ProcessorCommand command, int index, ITrapAddressUpdater* updater,
                                               ISettings* settings, QObject* parent)
    : CommandInterface(parent), m_settings(settings), m_updater(updater), m_command(command), m_index(index)
{
}

TrapIpAddressProcessor::~TrapIpAddressProcessor() = default;

bool TrapIpAddressProcessor::readAddress(unsigned index, QString& text) const
{
    // Index 0 and indexes above 10 are refused here, so readAddress never reads keys outside
    // "trap-address-1" to "trap-address-10".
    if (!m_settings || index < 1 || index > 10)
        return false;
    // The read text is appended rather than assigned, so any text the caller already put in text
    // stays in front of it.
    text += destination(QString::number(index)).read(m_settings).toString();
    if (text.isEmpty())
        text += QStringLiteral("0.0.0.0");
    return true;
}

bool TrapIpAddressProcessor::writeAddress(const QString& index, const QString& value) const
{
    return destination(index).write(m_settings, value);
}

CommandResult TrapIpAddressProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    QString text;
    if (!readAddress(unsigned(m_index), text))
        return COMMAND_ERROR;
    result = text;
    return COMMAND_OK;
}

CommandResult TrapIpAddressProcessor::setx(const QVariant& value)
{
    const QString who = QStringLiteral("TrapIpAddressProcessor::set");
    if (value.isNull()) {
        LogSystem::instance()->error(who, QStringLiteral("Input data is null."));
        return COMMAND_ERROR;
    }
    const QString text = value.toString();
    if (text.isEmpty()) {
        LogSystem::instance()->error(who, QStringLiteral("Input data is empty."));
        return COMMAND_ERROR;
    }
    // Traps go to IPv4 addresses only ("0.0.0.0": none); any other text would be stored for nothing.
    if (!parseIpv4Address(text)) {
        LogSystem::instance()->error(
            who, QStringLiteral("Input data is not an IPv4 address. data=") + text.left(kShownLength));
        return COMMAND_ERROR;
    }
    // A failed store returns an error before the updater is called, so the updater is only told
    // about a value that was actually stored.
    if (!writeAddress(QString::number(m_index), text))
        return COMMAND_ERROR;
    if (m_updater)
        m_updater->updateTrapAddresses();
    return COMMAND_OK;
}

bool TrapIpAddressProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand TrapIpAddressProcessor::type() const
{
    return m_command;
}
