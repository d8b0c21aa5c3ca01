/*
 * Reads and writes the NTP server list for command 50 through the board settings. A set's text is
 * split on blanks, tabs and commas, and every word must be an IPv4 address or a host name. Only
 * then is the whole text written, unchanged. Both get and set fail when the settings controller is
 * not an IArmSettings.
 */
#include "commands/ntpserversprocessor.h"

#include "foundation/iarmsettings.h"

#include <QRegularExpression>

namespace {

bool isIpv4(const QString& word)
{
    // The pattern takes four groups of one to three digits. Their range is checked below, because
    // the pattern alone allows 999.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})")));
    const QRegularExpressionMatch match = form.match(word);
    if (!match.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (match.captured(i).toInt() > 255)
            return false;
    }
    return true;
}

// Labels of letters, digits and inner hyphens, at most 63 characters each and 253 in all.
bool isHostName(const QString& word)
{
    // The lookahead limits the whole word to 253 characters. Each label starts and ends with a
    // letter or digit, with at most 61 characters in between.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("(?=.{1,253}\\z)[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*")));
    static const QRegularExpression numeric(QRegularExpression::anchoredPattern(QStringLiteral("[0-9.]+")));
    // A word of digits and dots is an address or nothing.
    return form.match(word).hasMatch() && !numeric.match(word).hasMatch();
}

} // namespace

NtpServersProcessor::NtpServersProcessor(ISettings* settings, QObject* parent)
    : CommandInterface(parent), m_settings(settings)
{
}

NtpServersProcessor::~NtpServersProcessor() = default;

bool NtpServersProcessor::isServerList(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[ \\t,]+"));
    // Empty words are skipped, so the empty text and a text of only separators both pass.
    for (const QString& word : text.split(separators, Qt::SkipEmptyParts)) {
        if (!isIpv4(word) && !isHostName(word))
            return false;
    }
    return true;
}

CommandResult NtpServersProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    IArmSettings* arm = dynamic_cast<IArmSettings*>(m_settings);
    QString text;
    if (!arm || !arm->readNtpServers(text))
        return COMMAND_ERROR;
    result = text;
    return COMMAND_OK;
}

CommandResult NtpServersProcessor::setx(const QVariant& value)
{
    IArmSettings* arm = dynamic_cast<IArmSettings*>(m_settings);
    // A null value becomes the empty text. That text passes the check and is written, which clears
    // the list.
    const QString text = value.isNull() ? QString() : value.toString();
    if (!arm || !isServerList(text))
        return COMMAND_ERROR;
    return arm->writeNtpServers(text) ? COMMAND_OK : COMMAND_ERROR;
}

bool NtpServersProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand NtpServersProcessor::type() const
{
    return NTP_SERVERS_COMMAND;
}
