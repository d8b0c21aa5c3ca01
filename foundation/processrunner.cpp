#include "foundation/processrunner.h"

#include <QDir>
#include <QProcess>

#include <signal.h>
#include <unistd.h>

namespace {

// Leads a process group of its own, so a time-out ends the program and whatever it started.
class GroupLeaderProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

const int KILL_WAIT_MS = 5000;

} // namespace

int ProcessRunner::Result::code() const
{
    switch (outcome) {
    case NotStarted:
        return -2;
    case Finished:
        return exitCode;
    default:
        return -1;
    }
}

ProcessRunner::ProcessRunner(const QString& programFolder, int waitLimitMs)
    : m_programFolder(programFolder), m_waitLimitMs(waitLimitMs)
{
}

ProcessRunner::Result ProcessRunner::run(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    Result result;
    GroupLeaderProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_programFolder.isEmpty() ? program : QDir(m_programFolder).filePath(program), arguments,
                  QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return result;

    int wait = timeoutMs;
    if (m_waitLimitMs != NO_TIME_OUT && (wait == NO_TIME_OUT || wait > m_waitLimitMs))
        wait = m_waitLimitMs;
    process.waitForFinished(wait);
    if (process.state() != QProcess::NotRunning) {
        ::kill(-pid_t(process.processId()), SIGKILL);
        process.waitForFinished(KILL_WAIT_MS);
        result.outcome = TimedOut;
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.outcome = Crashed;
    } else {
        result.outcome = Finished;
        result.exitCode = process.exitCode();
    }
    result.output = process.readAll();
    return result;
}

QString ProcessRunner::commandLine(const QString& program, const QStringList& arguments)
{
    return (QStringList(program) + arguments).join(QLatin1Char(' '));
}
