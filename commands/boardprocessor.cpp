/*
 * Gives the board processors their shared helpers. board views the settings controller as
 * IArmSettings. execute runs a program through the runner with the fixed time-out and logs any
 * exit code other than 0. acceptAddress checks an IPv4 text and logs why it refuses one.
 */
#include "commands/boardprocessor.h"

#include "foundation/iarmsettings.h"
#include "foundation/ipv4address.h"
#include "foundation/logsystem.h"

BoardProcessor::BoardProcessor(ISettings* settings, const ProcessRunner& runner, QObject* parent)
    : CommandInterface(parent), m_settings(settings), m_runner(runner)
{
}

BoardProcessor::~BoardProcessor() = default;

IArmSettings* BoardProcessor::board() const
{
    // dynamic_cast answers null both for a null controller and for a controller of another kind.
    return dynamic_cast<IArmSettings*>(m_settings);
}

int BoardProcessor::execute(const ProcessRunner& runner, const QString& who, const QString& program,
                            const QStringList& arguments)
{
    // Only the exit code is kept from the run's result.
    const int code = runner.run(program, arguments, PROGRAM_TIME_OUT_MS).code();
    if (code != 0) {
        LogSystem::instance()->error(who, QStringLiteral("An error occurred when executing command: ")
                                              + ProcessRunner::commandLine(program, arguments)
                                              + QStringLiteral(" ; exit code: ") + QString::number(code));
    }
    return code;
}

bool BoardProcessor::acceptAddress(const QString& who, const QString& text, const QString& emptyText,
                                   const QString& name)
{
    // The empty text is tested first, so it gets the caller's own message instead of the "not an
    // IPv4 address" one.
    if (text.isEmpty()) {
        LogSystem::instance()->error(who, emptyText);
        return false;
    }
    if (parseIpv4Address(text))
        return true;
    LogSystem::instance()->error(who, name + QStringLiteral(" is not an IPv4 address: ") + text);
    return false;
}
