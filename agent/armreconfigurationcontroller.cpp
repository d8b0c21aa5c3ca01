#include "agent/armreconfigurationcontroller.h"

#include "commands/processorcommand.h"
#include "discovery/npmanager.h"
#include "foundation/constants.h"
#include "foundation/iarmsettings.h"
#include "foundation/logsystem.h"
#include "foundation/settingsglobal.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"

namespace {

// The value that has command 7 save the map.
const int SAVE_MAP_VALUE = 714;

} // namespace

ArmReconfigurationController::ArmReconfigurationController(Clock clock)
    : AbstractReconfigurationController(std::move(clock))
{ }

ArmReconfigurationController::~ArmReconfigurationController() = default;

void ArmReconfigurationController::processStartupInitialization()
{
    const IArmSettings *board = dynamic_cast<IArmSettings *>(settings());
    const QSharedPointer<np::network::NpManager> manager = npManager();
    if (!board || !manager)
        return;
    if (!board->isColdStart()) {
        executeStartupReconfigurationIfNeed();
        return;
    }
    np::network::NpNetwork *network = manager->network();
    if (!network)
        return;
    const QList<quint8> segment = network->segment();
    for (const QSharedPointer<qel_core::network::ADevice> &device : network->devices()) {
        if (!device->blocks().isEmpty())
            continue;
        LogSystem::instance()->debug(
            QStringLiteral("ArmReconfigurationController::processStartupInitialization"),
            QStringLiteral("Detected empty device. It will be reconfigured. Device address = ")
                + device->addressString());
        const auto *npDevice = qobject_cast<const np::network::TarvexNpDevice *>(device.data());
        if (npDevice && segment.contains(npDevice->networkAddress()))
            reconfigure(npDevice->networkAddress());
    }
}

void ArmReconfigurationController::processReconfigurationResult(QString error)
{
    if (!error.isEmpty() || !settings())
        return;
    SettingsGlobal::instance()->storeValue(
        now().toString(DATE_TIME_FORMAT), LAST_RECONFIGURATION_KEY, QString(), settings()->settingsName());
    issue(SAVE_CONFIGURATION_COMMAND, SAVE_MAP_VALUE);
}
