/*
 * Starts the agent: works out the board folders, builds the settings, transport, shutdown,
 * command, reconfiguration, MIB and connection-type objects on the stack and wires them into the
 * agent. It runs the event loop only if every init succeeds, then clears the four initialised
 * controllers in reverse order. The settings object is the one the others read, and the agent is
 * attached to it before init and detached before any clear.
 */
#include "agent/armcommandinitializationcontroller.h"
#include "agent/armreconfigurationcontroller.h"
#include "agent/kavrixagent.h"
#include "agent/shutdowncontroller.h"
#include "agent/transportcontroller.h"
#include "discovery/connectiontypeprocessor.h"
#include "foundation/armsettingscontroller.h"
#include "foundation/constants.h"
#include "mib/armstaticmibbuilder.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

namespace {

// The board's fixed folders. KAVRIX_BOARD_ROOT (tests, scripts/run) puts the same tree below a folder
// of its own: flash/ (the program folder, where settings.xml and np.dat lie, and the dump), ftp/ (logs
// and generated files) and kavrixagent/ (the working copies).
struct Folders
{
    QString log;
    QString program;
    QString memory;
    QString dump;
};

// With KAVRIX_BOARD_ROOT unset or empty, the board's own constants and the executable's folder are
// used; otherwise a root of /tmp/b gives log /tmp/b/ftp, program and dump /tmp/b/flash, and memory
// /tmp/b/kavrixagent.
Folders boardFolders()
{
    const QString root = qEnvironmentVariable("KAVRIX_BOARD_ROOT");
    if (root.isEmpty())
        return {ArmSettingsController::BOARD_OUTPUT_FOLDER, QCoreApplication::applicationDirPath(),
            ArmSettingsController::BOARD_MEMORY_FOLDER, ArmSettingsController::BOARD_DUMP_FOLDER};
    const QDir tree(root);
    const QString flash = tree.absoluteFilePath(QStringLiteral("flash"));
    return {tree.absoluteFilePath(QStringLiteral("ftp")), flash, tree.absoluteFilePath(QStringLiteral("kavrixagent")),
        flash};
}

} // namespace

int main(int argc, char *argv[])
{
    qDebug().noquote() << QStringLiteral("Starting ") + APPLICATION_NAME + QStringLiteral(" v.2.2.0...");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(APPLICATION_NAME);
    QCoreApplication::setApplicationVersion(QStringLiteral("2.2.0"));
    QCoreApplication::setOrganizationName(ORGANIZATION_NAME);
    QCoreApplication::setOrganizationDomain(ORGANIZATION_DOMAIN);

    const Folders folders = boardFolders();
    ArmSettingsController settings(folders.program + QDir::separator() + SETTINGS_FILE_NAME, folders.log,
        folders.program, folders.memory, folders.dump);
    TransportController transport(&settings);
    ShutdownController shutdown;
    ArmCommandInitializationController commands(&settings, folders.log);
    ArmReconfigurationController reconfiguration;
    reconfiguration.setSettings(&settings);
    ArmStaticMibBuilder mibBuilder;
    ConnectionTypeProcessor connectionType;
    KavrixAgent agent(&settings, &connectionType, folders.log, folders.program, folders.memory);

    // quitAgent ends app.exec(), and control then goes to the clears below.
    QObject::connect(&agent, &KavrixAgent::quitAgent, &app, &QCoreApplication::quit);
    agent.setCommandInitializationController(&commands);
    agent.setReconfigurationController(&reconfiguration);
    agent.setResetStartTimeObserver(&shutdown);
    agent.setStaticMibBuilder(&mibBuilder);
    settings.attach(&agent);

    int result = -1;
    // The && chain short-circuits: a failing init skips the later inits and the event loop, and
    // main returns -1, while the clears below still run for all four.
    if (settings.init() && transport.init() && shutdown.init() && agent.init())
        result = app.exec();

    // Detached first so that the agent gets no settings notifications while it and the others are
    // cleared.
    settings.detach(&agent);
    agent.clear();
    shutdown.clear();
    transport.clear();
    settings.clear();
    // What the clears handed to deleteLater in this thread goes before the objects of main do.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
