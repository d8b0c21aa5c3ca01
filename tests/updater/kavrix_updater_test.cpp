// The updater program for tests: kavrix_updater with its port, output folder and windows taken
// from the command line, so a test runs it on a pseudo-terminal in a temporary folder in seconds.
//   kavrix_updater_test [--port PATH] [--output FOLDER] [--start-window MS] [--packets-window MS]
//                       [--refusal-window MS]
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

#include "updater/updater.h"

namespace {

bool readOverrides(int argc, char *argv[], UpdaterParameters &parameters)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption port(
        QStringLiteral("port"), QStringLiteral("Serial device."), QStringLiteral("path"));
    const QCommandLineOption output(
        QStringLiteral("output"), QStringLiteral("Output folder."), QStringLiteral("folder"));
    const QCommandLineOption startWindow(
        QStringLiteral("start-window"), QStringLiteral("Start window in ms."), QStringLiteral("ms"));
    const QCommandLineOption packetsWindow(QStringLiteral("packets-window"),
        QStringLiteral("Window between packets in ms."), QStringLiteral("ms"));
    const QCommandLineOption refusalWindow(QStringLiteral("refusal-window"),
        QStringLiteral("Window after a refused request in ms."), QStringLiteral("ms"));
    parser.addOptions({port, output, startWindow, packetsWindow, refusalWindow});
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return false;
    }
    if (parser.isSet(port))
        parameters.portName = parser.value(port);
    if (parser.isSet(output))
        parameters.outputFolder = parser.value(output);
    bool ok = true;
    if (parser.isSet(startWindow))
        parameters.startWindowMs = parser.value(startWindow).toInt(&ok);
    if (ok && parser.isSet(packetsWindow))
        parameters.packetsWindowMs = parser.value(packetsWindow).toInt(&ok);
    if (ok && parser.isSet(refusalWindow))
        parameters.refusalWindowMs = parser.value(refusalWindow).toInt(&ok);
    if (!ok)
        std::fprintf(stderr, "A window must be a number of milliseconds.\n");
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    UpdaterParameters parameters;
    if (!readOverrides(argc, argv, parameters))
        return 64;
    Updater updater(argc, argv, parameters);
    return updater.run();
}
