#include "commands/networkupdatingperiodprocessor.h"

#include "commands/settingsvalue.h"
#include "discovery/npmanager.h"

#include <QMutexLocker>

namespace {

const SettingsValue kPeriod(QStringLiteral("network-updating-period"), CONTROL_MANAGEMENT_BRANCH);

} // namespace

NetworkUpdatingPeriodProcessor::NetworkUpdatingPeriodProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                               ISettings* settings, QObject* parent)
    : AgentSettingsProcessor(network, settings, parent)
{
}

NetworkUpdatingPeriodProcessor::~NetworkUpdatingPeriodProcessor() = default;

CommandResult NetworkUpdatingPeriodProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    if (!networkSpecified())
        return COMMAND_ERROR;
    QMutexLocker lock(&m_mutex);
    result = uint(m_manager->reconfigurePeriod());
    return COMMAND_OK;
}

CommandResult NetworkUpdatingPeriodProcessor::setx(const QVariant& value)
{
    int minutes = 0;
    if (!integerInput(value, QStringLiteral("NetworkUpdatingPeriodProcessor::set"),
                      QStringLiteral("Can not set network updating period. data="), minutes))
        return COMMAND_ERROR;
    int held = 0;
    const bool changed = changeManager(
        [minutes](np::network::NpManager& manager) {
            manager.setReconfigurePeriod(minutes);
            return manager.reconfigurePeriod();
        },
        held);
    if (!changed)
        return COMMAND_ERROR;
    kPeriod.write(m_settings, held);
    return COMMAND_OK;
}

ProcessorCommand NetworkUpdatingPeriodProcessor::type() const
{
    return NETWORK_UPDATING_PERIOD_COMMAND;
}
