// Test agent: serves the stub MIB on the given address and port until it is terminated.
#include "snmp/snmpagent.h"
#include "stubmib.h"
#include "tests/tools/quitonsignal.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Parses the options with their defaults, sets up QuitOnSignal, starts SnmpAgent on the stub MIB
// and runs the event loop until it quits. A failed QuitOnSignal exits with 2 and a failed start
// with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"address", "IPv4 address to bind.", "address", "127.0.0.1"});
    parser.addOption({"port", "UDP port to bind.", "port", "16161"});
    parser.addOption({"read", "Read community.", "text", "public"});
    parser.addOption({"write", "Write community.", "text", "private"});
    parser.addOption({"rows", "Rows of the large table.", "n", "10000"});
    parser.addOption({"block", "Milliseconds the blocking SET takes.", "ms", "2000"});
    parser.addOption({"threads", "Worker threads.", "n", "5"});
    parser.addOption({"state", "State folder of the SNMP library.", "folder"});
    parser.process(app);

    const QuitOnSignal quit(&app);
    if (!quit.isValid())
        return 2;

    SnmpAgent agent;
    if (parser.isSet("state"))
        agent.setStateFolder(parser.value("state"));
    // Option values are converted without checks, so a non-numeric port, rows, block or threads
    // value becomes 0. With rows 0, build leaves out the large table.
    const bool ok = agent.start(QHostAddress(parser.value("address")), parser.value("port").toUShort(),
                                QStringLiteral("KAVRIX+"), QStringLiteral("2.2.0"), stubmib::base().toString(),
                                stubmib::build(parser.value("block").toInt(), parser.value("rows").toInt()),
                                parser.value("threads").toUInt(), parser.value("read"), parser.value("write"));
    if (!ok) {
        std::fprintf(stderr, "cannot start\n");
        return 1;
    }
    // READY is flushed at once because a parent process reads stdout through a pipe and waits for
    // this line before sending requests.
    std::printf("READY\n");
    std::fflush(stdout);
    const int rc = app.exec();
    // The agent is stopped after the event loop ends, so the program returns only after stop.
    agent.stop();
    return rc;
}
