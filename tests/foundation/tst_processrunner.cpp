/*
 * Tests ProcessRunner by running real shell commands and checking the outcome, exit code and
 * merged output it returns. Scripts that start a background program write its pid to a file passed
 * as $0; Leftover kills such a program if a check fails, and Reaped polls waitpid without blocking
 * until it has ended. initTestCase makes this process a child subreaper, so programs orphaned
 * during a test are reparented here and can be reaped and inspected. Two tests run the runner
 * inside a separate host program, PROCESS_RUNNER_HOST, to kill the starter or to start it with
 * standard descriptors closed.
 */
#include "foundation/processrunner.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// True once the child has ended and was reaped; safe to ask again (the wait macros ask twice).
struct Reaped
{
    pid_t pid;
    // Raw waitpid status, meaningful only once done is true.
    int status = 0;
    bool done = false;
    bool operator()()
    {
        // Once reaped, the pid is never waited on again, since by then it may belong to another
        // process.
        if (!done)
            done = ::waitpid(pid, &status, WNOHANG) == pid;
        return done;
    }
};

// Ends and reaps a program the test may leave behind when it fails.
struct Leftover
{
    pid_t pid = 0;
    ~Leftover()
    {
        // kill succeeds only while the pid exists; the blocking waitpid then collects it, which
        // this process can do as the orphan's subreaper.
        if (pid > 0 && ::kill(pid, SIGKILL) == 0)
            ::waitpid(pid, nullptr, 0);
    }
};

} // namespace

// The runner over the real shell: what the started program gets and what becomes of it.
class TestProcessRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resultOfTheProgram_data();
    void resultOfTheProgram();
    void missingProgramDoesNotStart();
    void timeOutEndsTheProgramAndWhatItStarted();
    void inheritsNoDescriptor_data();
    void inheritsNoDescriptor();
    void programEndsWhenItsStarterIsKilled();
    void starterWithFewDescriptors_data();
    void starterWithFewDescriptors();
};

void TestProcessRunner::initTestCase()
{
    // Programs orphaned by a killed host come to this process, which can then see them end.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void TestProcessRunner::resultOfTheProgram_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("success") << "echo out" << int(ProcessRunner::Finished) << 0 << QByteArray("out\n");
    QTest::newRow("exit code") << "exit 3" << int(ProcessRunner::Finished) << 3 << QByteArray();
    QTest::newRow("error output merged") << "echo one; echo two >&2" << int(ProcessRunner::Finished) << 0
                                         << QByteArray("one\ntwo\n");
    // cat ends at once, so the program's standard input gives end-of-file rather than waiting.
    QTest::newRow("no input") << "cat" << int(ProcessRunner::Finished) << 0 << QByteArray();
    // A program killed by a signal is Crashed, and code() gives -1.
    QTest::newRow("killed") << "kill -9 $$" << int(ProcessRunner::Crashed) << -1 << QByteArray();
    // The background sleep keeps the output pipe open; run must still return when the shell ends,
    // with only the shell's output.
    QTest::newRow("output kept open by a background program")
        << "sleep 600 & echo $! > \"$0\"; echo done" << int(ProcessRunner::Finished) << 0
        << QByteArray("done\n");
}

void TestProcessRunner::resultOfTheProgram()
{
    QFETCH(QString, script);
    QFETCH(int, outcome);
    QFETCH(int, code);
    QFETCH(QByteArray, output);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("background"));

    // The pid file path follows the script, where sh -c makes it $0; scripts that do not use it
    // ignore it.
    const ProcessRunner::Result result =
        ProcessRunner().run(QStringLiteral("sh"), {QStringLiteral("-c"), script, pidFile},
                            ProcessRunner::NO_TIME_OUT);
    // Set up after run, so a sleep left by the last row is killed when the function ends, even if
    // a check below fails.
    Leftover leftover;
    QFile background(pidFile);
    if (background.open(QIODevice::ReadOnly))
        leftover.pid = pid_t(background.readAll().trimmed().toInt());
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.code(), code);
    QCOMPARE(result.output, output);
}

void TestProcessRunner::missingProgramDoesNotStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(int(ProcessRunner(dir.path()).run(QStringLiteral("none"), {}, 1000).outcome),
             int(ProcessRunner::NotStarted));
    // A program that cannot be found gives NotStarted rather than Crashed or an exit code.
    QCOMPARE(int(ProcessRunner().run(QStringLiteral("kavrix-no-such-program"), {}, 1000).outcome),
             int(ProcessRunner::NotStarted));
}

void TestProcessRunner::timeOutEndsTheProgramAndWhatItStarted()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const ProcessRunner::Result result = ProcessRunner().run(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $! > \"$0\"; wait"), pidFile}, 200);
    QCOMPARE(int(result.outcome), int(ProcessRunner::TimedOut));
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t sleeper = pid_t(file.readAll().trimmed().toInt());
    QVERIFY(sleeper > 0);
    // The background program was orphaned to this process when its shell went.
    Reaped ended {sleeper};
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
    // The sleep was ended by a signal instead of running its 600 seconds, so the time out also
    // ended what the shell had started.
    QVERIFY(WIFSIGNALED(ended.status));
}

void TestProcessRunner::inheritsNoDescriptor_data()
{
    QTest::addColumn<int>("descriptor");
    // Opened the way a library opens them, without close-on-exec.
    QTest::newRow("socket") << ::socket(AF_INET, SOCK_DGRAM, 0);
    QTest::newRow("file") << ::open("/dev/null", O_RDONLY);
    // F_DUPFD returns the lowest free descriptor at or above 900, checking numbers far beyond the
    // usual low range.
    QTest::newRow("high number") << ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 900);
}

void TestProcessRunner::inheritsNoDescriptor()
{
    QFETCH(int, descriptor);
    QVERIFY(descriptor > 2);
    const ProcessRunner::Result result = ProcessRunner().run(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("test -e /proc/$$/fd/") + QString::number(descriptor)},
        ProcessRunner::NO_TIME_OUT);
    ::close(descriptor);
    QCOMPARE(int(result.outcome), int(ProcessRunner::Finished));
    QCOMPARE(result.exitCode, 1);
}

void TestProcessRunner::programEndsWhenItsStarterIsKilled()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    QProcess host;
    // The script writes its pid to a .new file and renames it, so the pid file appears only when
    // complete, then execs sleep under that same pid.
    host.start(QStringLiteral(PROCESS_RUNNER_HOST),
               {QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("echo $$ > \"$0.new\" && mv \"$0.new\" \"$0\" && exec sleep 600"), pidFile});
    QVERIFY(host.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 30000);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    Leftover leftover;
    // Set before the kill so the sleep is removed if a check fails.
    const pid_t program = leftover.pid = pid_t(file.readAll().trimmed().toInt());
    QVERIFY(program > 0);

    ::kill(pid_t(host.processId()), SIGKILL);
    QVERIFY(host.waitForFinished(30000));
    // Orphaned, the program comes to this process; it must end with its starter, not run on.
    Reaped ended {program};
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
    // Already reaped; clearing pid keeps Leftover from killing a number that may have been reused.
    leftover.pid = 0;
    QVERIFY(WIFSIGNALED(ended.status));
}

void TestProcessRunner::starterWithFewDescriptors_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("output");

    const QByteArray both("out\nerr\n");
    const int finished = int(ProcessRunner::Finished);
    // Whichever standard descriptors the host lacks, the program's output and error must still
    // arrive together and in order.
    QTest::newRow("output and error closed") << QStringList {"--close", "1,2"} << finished << 0 << both;
    QTest::newRow("input and output closed") << QStringList {"--close", "0,1"} << finished << 0 << both;
    QTest::newRow("input, output and error closed")
        << QStringList {"--close", "0,1,2"} << finished << 0 << both;
    // The child cannot set up its descriptors: that is a program that did not start, not one that ended.
    QTest::newRow("no descriptor free for the program")
        << QStringList {"--no-free-descriptor"} << int(ProcessRunner::NotStarted) << -2 << QByteArray();
}

// The agent may be started with some of its standard descriptors closed; what it starts must still
// get the output pipe as its standard output and error.
void TestProcessRunner::starterWithFewDescriptors()
{
    QFETCH(QStringList, options);
    QFETCH(int, outcome);
    QFETCH(int, code);
    QFETCH(QByteArray, output);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString resultFile = dir.filePath(QStringLiteral("result"));
    QProcess host;
    host.start(QStringLiteral(PROCESS_RUNNER_HOST),
               options + QStringList {QStringLiteral("--result"), resultFile, QStringLiteral("sh"),
                                      QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2")});
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QFile file(resultFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray result = file.readAll();
    // The first line holds the outcome number, a space and the code; everything after it is the
    // output, compared byte for byte.
    const int lineEnd = result.indexOf('\n');
    QCOMPARE(result.left(lineEnd), QByteArray::number(outcome) + ' ' + QByteArray::number(code));
    QCOMPARE(result.mid(lineEnd + 1), output);
}

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "tst_processrunner.moc"
