// A program that runs one board program through ProcessRunner and waits for it, as the agent does.
// Arguments: options, then the program and its arguments. Options:
//   --close N,N,...       closes these of its own standard descriptors, the way a start-up script or
//                         a daemon starter may leave them to the agent (just before the run, so that
//                         the runner's pipes take their numbers);
//   --no-free-descriptor  fills its descriptor table up to the two pipes the runner makes, so the
//                         program cannot be given its descriptors;
//   --result FILE         writes "<outcome> <code>\n" and the program's output into FILE.
// Without options the test kills this host and looks at what becomes of the program.

#include "foundation/processrunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QVector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const int RUNNER_PIPE_ENDS = 4;
const rlim_t FILLED_TABLE_SIZE = 64;

// Takes every free descriptor but as many as the runner's pipes need; gives back what it took.
QVector<int> fillDescriptorTable()
{
    struct rlimit limit;
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = FILLED_TABLE_SIZE;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    QVector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.append(fd);
    for (int i = 0; i < RUNNER_PIPE_ENDS && !taken.isEmpty(); ++i)
        ::close(taken.takeLast());
    return taken;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    QStringList closed;
    if (arguments.value(0) == QLatin1String("--close")) {
        closed = arguments.value(1).split(QLatin1Char(','));
        arguments = arguments.mid(2);
    }
    const bool fill = arguments.value(0) == QLatin1String("--no-free-descriptor");
    if (fill)
        arguments.removeFirst();
    QString resultFile;
    if (arguments.value(0) == QLatin1String("--result")) {
        resultFile = arguments.value(1);
        arguments = arguments.mid(2);
    }
    if (arguments.isEmpty())
        return 2;
    const QString program = arguments.takeFirst();

    for (const QString& number : closed)
        ::close(number.toInt());
    const QVector<int> taken = fill ? fillDescriptorTable() : QVector<int>();
    const ProcessRunner::Result result = ProcessRunner().run(program, arguments, ProcessRunner::NO_TIME_OUT);
    for (int fd : taken)
        ::close(fd);
    if (!resultFile.isEmpty()) {
        QFile file(resultFile);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QByteArray::number(int(result.outcome)) + ' ' + QByteArray::number(result.code())
                          + '\n' + result.output) < 0)
            return 2;
    }
    return result.code();
}
