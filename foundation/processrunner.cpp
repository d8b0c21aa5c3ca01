#include "foundation/processrunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QVector>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

const int KILL_WAIT_MS = 5000;
// While the program's output stays open, its end is looked for at least this often (a program it
// started in the background may keep the output open after the program itself has ended).
const int EXIT_CHECK_MS = 100;
const int REPORT_FD = 3;
const int EXIT_NOT_STARTED = 127;

// Closes every descriptor from first on.
void closeFrom(int first)
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, unsigned(first), ~0U, 0) == 0)
        return;
#endif
    struct rlimit limit;
    const int end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? int(limit.rlim_cur) : 65536;
    for (int fd = first; fd < end; ++fd)
        ::close(fd);
}

// Tells the parent, through the report pipe, that the program did not start and why; ends the child.
[[noreturn]] void notStarted(int report)
{
    const int error = errno;
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) { }
    ::_exit(EXIT_NOT_STARTED);
}

// Runs in the child between fork and exec, so it calls only async-signal-safe functions. The child
// ends with the thread that started it, also when that thread died before the next line ran (the
// child then finds another parent); it keeps no descriptor of ours but its output and the report
// pipe, which the exec closes.
[[noreturn]] void execChild(const char* path, char* const argv[], pid_t parent, int output, int report)
{
    // An agent started with standard descriptors closed gets pipes among 0 to 2: both ends move above
    // the numbers the program is given before anything is put there.
    const int movedReport = ::fcntl(report, F_DUPFD_CLOEXEC, REPORT_FD + 1);
    if (movedReport < 0)
        notStarted(report);
    report = movedReport;
    output = ::fcntl(output, F_DUPFD_CLOEXEC, REPORT_FD + 1);
    if (output < 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        notStarted(report);
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // Not close-on-exec: it may already be descriptor 0 itself.
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0
        || ::dup2(output, STDERR_FILENO) < 0 || ::dup3(report, REPORT_FD, O_CLOEXEC) < 0)
        notStarted(report);
    closeFrom(REPORT_FD + 1);
    ::execve(path, argv, environ);
    notStarted(REPORT_FD);
}

// Waits for the child's end until the deadline; true when it ended, with its status.
bool reap(pid_t pid, int& status, const QDeadlineTimer& deadline)
{
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return done == pid;
        if (deadline.hasExpired())
            return false;
        const struct timespec pause = {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

// Reads what the output holds now; false at its end.
bool readAvailable(int fd, QByteArray& output)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            output.append(buffer, int(count));
            continue;
        }
        return count < 0 && (errno == EINTR || errno == EAGAIN);
    }
}

class Descriptor
{
public:
    Descriptor() = default;
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int* at() { return &m_fd; }
    int get() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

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

QString ProcessRunner::programPath(const QString& program) const
{
    if (!m_programFolder.isEmpty())
        return QDir(m_programFolder).filePath(program);
    return program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
}

ProcessRunner::Result ProcessRunner::run(const QString& program, const QStringList& arguments,
                                         int timeoutMs) const
{
    Result result;
    const QString path = programPath(program);
    if (path.isEmpty())
        return result;
    // Everything the child needs is made before the fork.
    const QByteArray encodedPath = QFile::encodeName(path);
    QVector<QByteArray> encoded {encodedPath};
    for (const QString& argument : arguments)
        encoded.append(argument.toLocal8Bit());
    QVector<char*> argv;
    for (QByteArray& item : encoded)
        argv.append(item.data());
    argv.append(nullptr);

    Descriptor outputRead, outputWrite, reportRead, reportWrite;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;
    *outputRead.at() = pipeEnds[0];
    *outputWrite.at() = pipeEnds[1];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;
    *reportRead.at() = pipeEnds[0];
    *reportWrite.at() = pipeEnds[1];

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return result;
    if (pid == 0)
        execChild(argv.constData()[0], argv.data(), parent, outputWrite.get(), reportWrite.get());
    outputWrite.close();
    reportWrite.close();

    // The report pipe ends at the exec; an error number before that says the program did not start.
    int startError = 0;
    ssize_t reported;
    while ((reported = ::read(reportRead.get(), &startError, sizeof startError)) < 0 && errno == EINTR) { }
    int status = 0;
    if (reported != 0) {
        reap(pid, status, QDeadlineTimer(QDeadlineTimer::Forever));
        return result;
    }

    int wait = timeoutMs;
    if (m_waitLimitMs != NO_TIME_OUT && (wait == NO_TIME_OUT || wait > m_waitLimitMs))
        wait = m_waitLimitMs;
    const QDeadlineTimer deadline =
        wait == NO_TIME_OUT ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(wait);
    ::fcntl(outputRead.get(), F_SETFL, O_NONBLOCK);
    bool outputOpen = true;
    bool ended = false;
    while (!(ended = reap(pid, status, QDeadlineTimer(0))) && !deadline.hasExpired()) {
        if (!outputOpen) {
            ended = reap(pid, status, deadline);
            break;
        }
        struct pollfd watched = {outputRead.get(), POLLIN, 0};
        const qint64 left = deadline.remainingTime();
        ::poll(&watched, 1, left < 0 || left > EXIT_CHECK_MS ? EXIT_CHECK_MS : int(left));
        outputOpen = readAvailable(outputRead.get(), result.output);
    }
    if (outputOpen)
        readAvailable(outputRead.get(), result.output);
    if (!ended) {
        // The program and whatever it started run in its process group.
        ::kill(-pid, SIGKILL);
        reap(pid, status, QDeadlineTimer(KILL_WAIT_MS));
        result.outcome = TimedOut;
    } else if (WIFSIGNALED(status)) {
        result.outcome = Crashed;
    } else {
        result.outcome = Finished;
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

QString ProcessRunner::commandLine(const QString& program, const QStringList& arguments)
{
    return (QStringList(program) + arguments).join(QLatin1Char(' '));
}
