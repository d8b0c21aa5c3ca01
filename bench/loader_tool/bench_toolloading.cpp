// The settings tool's serial costs and a whole run through the tool. Not a test: it prints figures.
// 1. The tool's COM port on its serial layer over a pseudo-terminal: the cost of one hasData()
//    (the transceiver asks it for each announcement of arriving bytes) and of one write of a
//    full 45-byte NP frame.
// 2. A package and DHCP settings delivered by MainLoader (software task, then network settings
//    task) to kavrix_updater_test over bench/updater/line_relay.py at 115200 baud, against the raw
//    line time of the package (bytes x 10 / 115200).
//
//   bench_toolloading [PACKAGE_BYTES]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

#include "loader_tool/comportmap.h"
#include "loader_tool/comportunit.h"
#include "loader_tool/mainloader.h"
#include "loader_tool/processesmanager.h"
#include "ptypair.h"
#include "updater/nptransportadapter.h"

namespace {

// The same rate sets the port unit, the relay and the raw line time: for the default 131072 bytes,
// 131072·10/115200 ≈ 11.4 s.
constexpr int baud = 115200;

// Returns an empty line if the process does not start within 10 s, or if 10 s pass with no new
// data before a whole line arrives.
QByteArray readReadyLine(QProcess &process)
{
    if (!process.waitForStarted(10000))
        return {};
    while (!process.canReadLine() && process.waitForReadyRead(10000)) { }
    return process.readLine().trimmed();
}

// Events are processed between checks, so queued calls and deletions can run while waiting;
// returns false once timeoutMs has passed.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void serialFigures(QTemporaryDir &portMap)
{
    PtyPair pty;
    // The symlink gives the pseudo-terminal the name COM7 in the folder that main stores in
    // ComPortMap::folderVariable before this call.
    QFile::link(pty.slavePath(), QDir(portMap.path()).filePath(QStringLiteral("COM7")));
    auto *unit = new loader_tool::ComPortUnit(QStringLiteral("com\\COM7"), true);
    unit->setBaudRate(baud);
    if (!unit->open()) {
        std::fprintf(stderr, "cannot open the pseudo-terminal\n");
        return;
    }
    constexpr int looks = 20000;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < looks; ++i)
        unit->hasData();
    // Mean cost per call in microseconds: the total nanoseconds, divided by 1000, divided by 20000
    // calls.
    const double lookUs = clock.nsecsElapsed() / 1000.0 / looks;

    constexpr int frames = 2000;
    const QByteArray frame(45, '\x5a');
    clock.restart();
    for (int i = 0; i < frames; ++i) {
        unit->write(frame);
        pty.readFromUnit(frame.size()); // the line drains as fast as it fills
    }
    const double writeUs = clock.nsecsElapsed() / 1000.0 / frames;
    QPointer<loader_tool::ComPortUnit> guard(unit);
    // release is invoked through the meta-object system, and the wait lasts until the QPointer
    // clears, which happens when the unit object is destroyed (at most 10 s).
    QMetaObject::invokeMethod(unit, "release", Qt::AutoConnection);
    waitFor([&guard] { return guard.isNull(); }, 10000);
    // The COM7 link is removed, so the map folder holds only the COM1 link for the run that
    // follows.
    QFile::remove(QDir(portMap.path()).filePath(QStringLiteral("COM7")));
    std::printf("hasData            %.1f us a call (%d calls; one for each announcement of bytes)\n",
        lookUs, looks);
    std::printf("write of 45 bytes  %.1f us a frame over a pseudo-terminal (%d frames)\n", writeUs, frames);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The package size comes from the first argument, 131072 bytes by default; an argument that is
    // not a number gives 0.
    const int size = argc > 1 ? QByteArray(argv[1]).toInt() : 128 * 1024;
    QTemporaryDir portMap;
    qputenv(ComPortMap::folderVariable, portMap.path().toLocal8Bit());
    serialFigures(portMap);

    QByteArray software(size, Qt::Uninitialized);
    // The fixed seed yields the same package on every run, and the same bytes are compared with
    // the updater's output at the end.
    QRandomGenerator random(20261214);
    for (char &byte : software)
        byte = char(random.bounded(256));
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("package"));
    QDir().mkpath(folder);
    QFile agent(QDir(folder).filePath(QStringLiteral("kavrixagent")));
    QFile version(QDir(folder).filePath(QStringLiteral("version.txt")));
    if (!agent.open(QIODevice::WriteOnly) || agent.write(software) != size
        || !version.open(QIODevice::WriteOnly) || version.write("2.1.0") != 5)
        return 1;
    agent.close();
    version.close();
    const QString package = work.filePath(QStringLiteral("package.zip"));
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(KAVRIX_TOOLS_DIR "/make_package.py"), folder, package})
        != 0)
        return 1;

    QProcess relay;
    relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    relay.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(KAVRIX_BENCH_DIR "/line_relay.py"), QStringLiteral("--baud"), QString::number(baud),
            QStringLiteral("--lifetime"), QStringLiteral("3600")});
    // The relay's ready line must have exactly three fields: the second is handed to the updater
    // as its port, and the third is linked as the tool's COM1.
    const QList<QByteArray> ready = readReadyLine(relay).split(' ');
    if (ready.size() != 3 || ready.at(0) != "READY") {
        std::fprintf(stderr, "the line relay did not start\n");
        return 1;
    }
    QFile::link(QString::fromLocal8Bit(ready.at(2)), QDir(portMap.path()).filePath(QStringLiteral("COM1")));

    QProcess updater;
    updater.setStandardOutputFile(QProcess::nullDevice());
    updater.setStandardErrorFile(work.filePath(QStringLiteral("updater.log")));
    updater.start(QStringLiteral(KAVRIX_TEST_UPDATER),
        {QStringLiteral("--port"), QString::fromLocal8Bit(ready.at(1)), QStringLiteral("--output"),
            work.path()});
    QFile log(work.filePath(QStringLiteral("updater.log")));
    // The updater's readiness is found by reopening its stderr log on each poll and looking for
    // "Captured COM-port".
    if (!updater.waitForStarted(10000)
        || !waitFor(
            [&log] {
                const bool captured
                    = log.open(QIODevice::ReadOnly) && log.readAll().contains("Captured COM-port");
                log.close();
                return captured;
            },
            10000)) {
        std::fprintf(stderr, "the updater did not start\n");
        return 1;
    }

    MainLoader loader;
    QElapsedTimer clock;
    clock.start();
    if (!loader.start(QStringLiteral("COM1"), package, {{QStringLiteral("dhcp"), QHostAddress()}}, false))
        return 1;
    const bool ended = waitFor([&updater] { return updater.state() == QProcess::NotRunning; }, 3600 * 1000);
    const double runSeconds = clock.elapsed() / 1000.0;
    // Waits until ProcessesManager reports no current processor, so the loader has finished before
    // the relay is shut down.
    waitFor([] { return !ProcessesManager::instance()->currentProcessor(); }, 10000);
    // Closing the relay's input ends it; its last output is read as space-separated fields, and
    // fields 1 and 2 are printed as the byte counts.
    relay.closeWriteChannel();
    relay.waitForFinished(10000);
    const QList<QByteArray> counts = relay.readAll().trimmed().split(' ');
    QFile written(work.filePath(QStringLiteral("kavrixagent")));
    const bool identical = written.open(QIODevice::ReadOnly) && written.readAll() == software;
    if (!ended || !identical) {
        std::fprintf(stderr, "the run failed (file %s)\n", identical ? "identical" : "differs");
        return 1;
    }
    const double lineSeconds = double(size) * 10.0 / baud;
    // The part count rounds up: 131072 bytes gives (131072+29)/30 = 4370, the last part holding 2
    // bytes.
    std::printf("package            %d bytes in %d parts of 30 bytes\n", size, (size + 29) / 30);
    std::printf("line               %d baud, bytes tool->updater %s, updater->tool %s\n", baud,
        counts.value(1).constData(), counts.value(2).constData());
    std::printf("raw line time      %.1f s\n", lineSeconds);
    std::printf(
        "run time           %.1f s (start of the run to the updater's exit, its 3 s final wait included)\n",
        runSeconds);
    // Run time divided by raw line time; any value above 1 is the time the run spent beyond moving
    // the package's bytes.
    std::printf("ratio              %.2f\n", runSeconds / lineSeconds);
    return 0;
}
