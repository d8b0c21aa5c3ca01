// Benchmark agent: serves the dynamic table with the real processors on the small station model
// of the tests, and one static Integer32 leaf bound to a processor that answers at once, until it
// is terminated. Usage: dynamic_mib_agent --port N [--threads N] [--state folder]
#include "commands/currentvaluedynamicprocessor.h"
#include "commands/parameterformatdynamicprocessor.h"
#include "commands/processormanager.h"
#include "foundation/constants.h"
#include "mib/dynamicmibtable.h"
#include "mib/intmibentry.h"
#include "model/codec/dataconverter.h"
#include "snmp/snmpagent.h"
#include "tests/commands/stubprocessor.h"
#include "tests/model/stationfixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
int s_signalPipe[2] = {-1, -1};
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(s_signalPipe[1], &c, 1);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"port", "UDP port to bind on 127.0.0.1.", "port", "16161"});
    parser.addOption({"threads", "Worker threads.", "n", "5"});
    parser.addOption({"state", "State folder of the SNMP library.", "folder"});
    parser.process(app);

    if (::pipe(s_signalPipe) != 0)
        return 2;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QSocketNotifier notifier(s_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    // This thread owns the model, as the map manager's thread does in the agent.
    QThread::currentThread()->setObjectName(QStringLiteral("thread_KavrixMapManager"));
    DataConverter::setSwapBytes();
    StationFixture model;
    CurrentValueDynamicProcessor current(model.network);
    ParameterFormatDynamicProcessor format(model.network);
    StubProcessor fixed(CONNECTION_NP_ADDRESS_COMMAND, false);
    fixed.getValue = 42;
    for (CommandInterface* p : std::initializer_list<CommandInterface*>{&current, &format, &fixed})
        ProcessorManager::instance()->registerProcessor(p);

    SnmpAgent agent;
    if (parser.isSet("state"))
        agent.setStateFolder(parser.value("state"));
    const QList<SnmpMibEntry*> entries{
        new DynamicMibTable(DYNAMIC_OID),
        new IntMibEntry(PRODUCT_OID + QStringLiteral(".9.1.0"), 0, CONNECTION_NP_ADDRESS_COMMAND, SnmpMibLeaf::ReadOnly)};
    if (!agent.start(QHostAddress::LocalHost, parser.value("port").toUShort(), QStringLiteral("KAVRIX+"),
                     QStringLiteral("2.2.0"), PRODUCT_OID, entries, parser.value("threads").toUInt(),
                     QStringLiteral("public"), QStringLiteral("private"))) {
        std::fprintf(stderr, "cannot start\n");
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    const int rc = app.exec();
    agent.stop();
    return rc;
}
