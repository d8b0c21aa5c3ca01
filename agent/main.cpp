#include "foundation/armsettingscontroller.h"
#include "foundation/constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Until the agent is assembled, the program can show what the board's settings controller does: with
// KAVRIX_BOARD_ROOT naming a folder, it starts the controller on a board tree below it
// (flash = program folder, ftp = output folder, kavrixagent = memory folder) and prints the working
// settings file it produced.
int runBoardSettings(const QString &root)
{
    QTextStream out(stdout);
    const QString flash = root + QStringLiteral("/flash");
    const QString output = root + QStringLiteral("/ftp");
    const QString memory = root + QStringLiteral("/kavrixagent");
    if (!QDir().mkpath(flash)) {
        QTextStream(stderr) << "kavrixagent: can not create " << flash << "\n";
        return 2;
    }
    ArmSettingsController controller(
        flash + QLatin1Char('/') + SETTINGS_FILE_NAME, output, flash, memory, flash);
    const bool started = controller.init();
    out << "kavrixagent: board settings controller on " << root << ": "
        << (started ? (controller.isColdStart() ? "cold start" : "warm start") : "start-up failed") << "\n";
    out << "kavrixagent: working settings file " << controller.settingsName() << ":\n";
    QFile settings(controller.settingsName());
    if (settings.open(QIODevice::ReadOnly))
        out << QString::fromUtf8(settings.readAll());
    out.flush();
    controller.clear();
    return started ? 0 : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(APPLICATION_NAME);
    QCoreApplication::setApplicationVersion(QStringLiteral("2.2.0"));
    QCoreApplication::setOrganizationName(ORGANIZATION_NAME);
    QCoreApplication::setOrganizationDomain(ORGANIZATION_DOMAIN);

    const QString root = qEnvironmentVariable("KAVRIX_BOARD_ROOT");
    if (!root.isEmpty()) {
        if (!QFileInfo(root).isDir()) {
            QTextStream(stderr) << "kavrixagent: KAVRIX_BOARD_ROOT " << root << " is not a folder\n";
            return 2;
        }
        const int result = runBoardSettings(QFileInfo(root).absoluteFilePath());
        if (result != 0)
            return result;
    }
    QTextStream(stderr) << "kavrixagent: the SNMP agent is not assembled yet; "
                        << (root.isEmpty() ? "set KAVRIX_BOARD_ROOT to a folder to run the board settings "
                                             "controller on a board tree below it\n"
                                           : "only the board settings controller ran\n");
    return 1;
}
