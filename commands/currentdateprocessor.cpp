/*
 * Reads and sets the board clock by running the external date program through the runner. A set
 * that succeeds then writes the warm-start file and notifies the reset-start-time observers.
 */
#include "commands/currentdateprocessor.h"

#include "foundation/iarmsettings.h"
#include "foundation/logsystem.h"

#include <QRegularExpression>

CurrentDateProcessor::CurrentDateProcessor(ISettings* settings, const ProcessRunner& runner, QObject* parent)
    : BoardProcessor(settings, runner, parent)
{
}

CurrentDateProcessor::~CurrentDateProcessor() = default;

CommandResult CurrentDateProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    const ProcessRunner::Result run =
        m_runner.run(QStringLiteral("date"), {QStringLiteral("+%Y-%m-%d %H:%M")}, PROGRAM_TIME_OUT_MS);
    // The output is cut at the first NUL byte, if there is one. A failed run still fills the
    // answer; only the result code tells the failure.
    const int nul = run.output.indexOf('\0');
    result = QString::fromUtf8(nul < 0 ? run.output : run.output.left(nul));
    return run.succeeded() ? COMMAND_OK : COMMAND_ERROR;
}

CommandResult CurrentDateProcessor::setx(const QVariant& value)
{
    // ASCII digits and one blank only, up to the very end (no line end): the text becomes an
    // argument of date.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}")));
    const QString who = QStringLiteral("CurrentDateProcessor::set");
    IArmSettings* settings = board();
    // Missing board settings or a null value refuse the set before date runs.
    if (!settings || value.isNull())
        return COMMAND_ERROR;
    const QString text = value.toString();
    if (!form.match(text).hasMatch()) {
        LogSystem::instance()->error(who, QStringLiteral("Input date is not of the form yyyy-MM-dd hh:mm: ") + text);
        return COMMAND_ERROR;
    }
    // Only a zero result from execute lets the set go on. Otherwise the warm file is not written
    // and no observer is told.
    if (execute(m_runner, who, QStringLiteral("date"), {QStringLiteral("-s"), text}) != 0)
        return COMMAND_ERROR;
    settings->createFirstWarmFile();
    notify();
    return COMMAND_OK;
}

bool CurrentDateProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand CurrentDateProcessor::type() const
{
    return CURRENT_DATE_COMMAND;
}
