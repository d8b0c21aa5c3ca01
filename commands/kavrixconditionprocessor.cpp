/*
 * Reports the board's state as the first three lines of one batch run of top. A set does nothing
 * and answers success.
 */
#include "commands/kavrixconditionprocessor.h"

#include "foundation/logsystem.h"

namespace {

const int kLines = 3;

} // namespace

KavrixConditionProcessor::KavrixConditionProcessor(const ProcessRunner& runner, QObject* parent)
    : BoardProcessor(nullptr, runner, parent)
{
}

KavrixConditionProcessor::~KavrixConditionProcessor() = default;

CommandResult KavrixConditionProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    const QString output =
        QString::fromUtf8(m_runner.run(QStringLiteral("top"), {QStringLiteral("-bn1")}, PROGRAM_TIME_OUT_MS).output);
    // The first lines with their line ends.
    int end = 0;
    // Each pass moves end past the next newline. With fewer lines, or a last line without one, end
    // stops at the text's size. For example, "a\nb\nc\nd" gives end 6 and the answer "a\nb\nc\n".
    for (int line = 0; line < kLines && end < output.size(); ++line) {
        const int lineEnd = output.indexOf(QLatin1Char('\n'), end);
        end = lineEnd < 0 ? output.size() : lineEnd + 1;
    }
    // The whole output is logged, not just the lines answered.
    LogSystem::instance()->debug(QStringLiteral("KavrixConditionProcessor::get"), output);
    result = output.left(end);
    return COMMAND_OK;
}

CommandResult KavrixConditionProcessor::setx(const QVariant& value)
{
    Q_UNUSED(value)
    return COMMAND_OK;
}

bool KavrixConditionProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand KavrixConditionProcessor::type() const
{
    return KAVRIX_CONDITION_COMMAND;
}
