/*
 * Runs the board's NTP script in a worker thread, one run at a time, and reports when it ends.
 * setx records the start time and arguments and starts a QThread. The thread's started signal runs
 * onStartThread directly in that thread, which stores the output and result and quits. Its
 * finished signal brings onFinishedThread back to the processor's thread, which clears the run,
 * notifies observers on success and finishes the command. get and progress read the same fields
 * under m_mutex while the script runs.
 */
#include "commands/executentpdateprocessor.h"

#include "foundation/iarmsettings.h"
#include "foundation/logsystem.h"

#include <QMutexLocker>
#include <QThread>

namespace {

// Progress reaches 100 after this many seconds. A script may run up to 90 s, so its last 30 s show
// 100.
const int kFullProgressSeconds = 60;

} // namespace

ExecuteNtpDateProcessor::ExecuteNtpDateProcessor(ISettings* settings, const ProcessRunner& runner, QObject* parent)
    : BoardProcessor(settings, runner, parent)
{
}

ExecuteNtpDateProcessor::~ExecuteNtpDateProcessor()
{
    // Waits so a running worker thread is not destroyed. A thread already handed to deleteLater
    // was set to null and is not touched here.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

QStringList ExecuteNtpDateProcessor::scriptArguments() const
{
    IArmSettings* settings = board();
    if (!settings)
        return QStringList();
    return {settings->flashFolder() + QStringLiteral("/rc.ntpd"), settings->memoryFolder() + QStringLiteral("/ntp_ips")};
}

CommandResult ExecuteNtpDateProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    QMutexLocker locker(&m_mutex);
    result = m_output;
    return COMMAND_OK;
}

CommandResult ExecuteNtpDateProcessor::setx(const QVariant& value)
{
    Q_UNUSED(value)
    const QString who = QStringLiteral("ExecuteNtpDateProcessor::set");
    QMutexLocker locker(&m_mutex);
    QString refusal;
    // m_thread stays set from the start until onFinishedThread, so it marks a running script.
    if (m_thread)
        refusal = QStringLiteral("This command is already executed.");
    else if (scriptArguments().isEmpty())
        refusal = QStringLiteral("This command is not implemented.");
    if (!refusal.isEmpty()) {
        // The lock is released first, so it guards only the state check and is not held across
        // logging and finish.
        locker.unlock();
        LogSystem::instance()->error(who, refusal);
        finish(COMMAND_ERROR);
        return COMMAND_ERROR;
    }
    // A refused set leaves the running or last run as it is.
    m_result = COMMAND_OK;
    // A valid start time is what makes progress answer; onFinishedThread invalidates it.
    m_startTime = QDateTime::currentDateTime();
    m_arguments = scriptArguments();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("thread_ExecuteNtpDateProcessor"));
    // Belongs to the processor's thread, which ends it; the caller's may have no event loop.
    m_thread->moveToThread(thread());
    // The script runs in the worker thread, so the processor's thread goes on serving meanwhile.
    connect(m_thread, &QThread::started, this, &ExecuteNtpDateProcessor::onStartThread, Qt::DirectConnection);
    connect(m_thread, &QThread::finished, this, &ExecuteNtpDateProcessor::onFinishedThread);
    m_thread->start(QThread::InheritPriority);
    return COMMAND_OK;
}

void ExecuteNtpDateProcessor::onStartThread()
{
    QStringList arguments;
    {
        QMutexLocker locker(&m_mutex);
        // Copied under the mutex so the run itself, up to 90 s, holds no lock, and get and
        // progress keep answering.
        arguments = m_arguments;
    }
    const ProcessRunner::Result run = m_runner.run(QStringLiteral("sh"), arguments, SCRIPT_TIME_OUT_MS);
    if (run.outcome == ProcessRunner::TimedOut) {
        LogSystem::instance()->error(QStringLiteral("ExecuteNtpDateProcessor::onStartThread"),
                                     QStringLiteral("The script did not end in time and was killed: ")
                                         + ProcessRunner::commandLine(QStringLiteral("sh"), arguments));
    }
    QMutexLocker locker(&m_mutex);
    m_output = QString::fromUtf8(run.output).trimmed();
    m_result = run.succeeded() ? COMMAND_OK : COMMAND_ERROR;
    // Quits the worker's event loop from inside its own started slot, so the thread ends once this
    // returns and emits finished.
    QThread::currentThread()->quit();
}

void ExecuteNtpDateProcessor::onFinishedThread()
{
    QMutexLocker locker(&m_mutex);
    // A finished delivery after the state was already cleared does nothing.
    if (!m_thread)
        return;
    m_startTime = QDateTime();
    // finished is emitted just before the thread truly ends, so wait makes sure it has ended
    // before deleteLater.
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    // Copied before unlocking so notify and finish run without the mutex held.
    const CommandResult result = m_result;
    const QString output = m_output;
    locker.unlock();
    if (result == COMMAND_OK)
        notify();
    finish(result);
    LogSystem::instance()->debug(QStringLiteral("ExecuteNtpDateProcessor::onFinishedThread"),
                                 QStringLiteral("Execution result:\n") + output);
}

CommandResult ExecuteNtpDateProcessor::stop()
{
    return COMMAND_ERROR;
}

bool ExecuteNtpDateProcessor::isBlocking() const
{
    return true;
}

ProcessorCommand ExecuteNtpDateProcessor::type() const
{
    return EXECUTE_NTP_DATE_COMMAND;
}

bool ExecuteNtpDateProcessor::progress(quint8& percent)
{
    QMutexLocker locker(&m_mutex);
    if (!m_startTime.isValid())
        return false;
    // Elapsed seconds are clamped to 0..60. For example, 15 s gives 15*100/60 = 25 percent and 90
    // s gives 100. A start time now in the future, as after the clock was set back, gives 0.
    const qint64 seconds = qBound<qint64>(0, m_startTime.secsTo(QDateTime::currentDateTime()), kFullProgressSeconds);
    percent = quint8(seconds * 100 / kFullProgressSeconds);
    return true;
}
