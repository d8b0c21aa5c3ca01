#pragma once

#include "commands/commandinterface.h"

class ISettings;

// Command 50: the NTP servers that the board's NTP script reads from "ntp_ips" in the memory folder.
// A get answers the file's text; a set writes the text (empty for a null value, which clears the
// list). The script takes the file's words as servers, so only host names and IPv4 addresses
// separated by blanks or commas are written; any other text is refused and the file kept.
class NtpServersProcessor : public CommandInterface
{
    Q_OBJECT
public:
    explicit NtpServersProcessor(ISettings* settings, QObject* parent = nullptr);
    ~NtpServersProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;

    // Host names and IPv4 addresses separated by blanks, tabs or commas; the empty text too.
    static bool isServerList(const QString& text);

private:
    ISettings* const m_settings;
};
