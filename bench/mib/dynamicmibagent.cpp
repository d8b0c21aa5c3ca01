// Benchmark agent: serves the dynamic table with the real processors on the small station model
// of the tests, and one static Integer32 leaf bound to a processor that answers at once, until it
// is terminated. Usage: dynamic_mib_agent --port N [--threads N] [--state folder]
#include "commands/processormanager.h"
#include "foundation/constants.h"
#include "mib/dynamicmibtable.h"
#include "mib/intmibentry.h"
#include "model/codec/dataconverter.h"
#include "snmp/snmpagent.h"
#include "tests/commands/dynamicprocessorset.h"
#include "tests/commands/stubprocessor.h"
#include "tests/model/stationfixture.h"
#include "tests/tools/quitonsignal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"port", "UDP port to bind on 127.0.0.1.", "port", "16161"});
    parser.addOption({"threads", "Worker threads.", "n", "5"});
    parser.addOption({"state", "State folder of the SNMP library.", "folder"});
    parser.process(app);

    const QuitOnSignal quit(&app);
    if (!quit.isValid())
        return 2;

    // This thread owns the model, as the map manager's thread does in the agent.
    QThread::currentThread()->setObjectName(QStringLiteral("thread_KavrixMapManager"));
    DataConverter::setSwapBytes();
    StationFixture model;
    const QList<std::shared_ptr<CommandInterface>> processors = makeDynamicProcessors(model.network);
    for (const auto& p : processors)
        ProcessorManager::instance()->registerProcessor(p.get());
    StubProcessor fixed(CONNECTION_NP_ADDRESS_COMMAND, false);
    fixed.getValue = 42;
    ProcessorManager::instance()->registerProcessor(&fixed);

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
