/*
 * Handles command 18, the period of the automatic rebuild held by the network's manager. A get
 * reads the manager's period under the processor's mutex. A set parses an integer and hands a
 * change to changeManager; that change stores the bounded period before the manager takes it, and
 * returns the period the manager then holds.
 */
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
    // The period is answered as an unsigned integer.
    result = uint(m_manager->reconfigurePeriod());
    return COMMAND_OK;
}

CommandResult NetworkUpdatingPeriodProcessor::setx(const QVariant& value)
{
    int minutes = 0;
    if (!integerInput(value, QStringLiteral("NetworkUpdatingPeriodProcessor::set"),
                      QStringLiteral("Can not set network updating period. data="), minutes))
        return COMMAND_ERROR;
    // A copy of the settings pointer is taken so that the lambda captures it by value.
    const ISettings* settings = m_settings;
    int held = 0;
    // The period is stored before the manager takes it: a period the file cannot hold changes nothing.
    const bool changed = changeManager(
        [minutes, settings](np::network::NpManager& manager) {
            // Example, with the header's bounds of 30 to 14400: a set of 10 stores 30, and a set
            // of 20000 stores 14400.
            if (!kPeriod.write(settings, np::network::NpManager::boundedReconfigurePeriod(minutes)))
                return NOT_STORED;
            manager.setReconfigurePeriod(minutes);
            // This return value arrives in held; NOT_STORED marks a period that was never written.
            return manager.reconfigurePeriod();
        },
        held);
    // Success needs two things: changeManager must have run the change, and the period must have
    // been stored.
    return changed && held != NOT_STORED ? COMMAND_OK : COMMAND_ERROR;
}

ProcessorCommand NetworkUpdatingPeriodProcessor::type() const
{
    return NETWORK_UPDATING_PERIOD_COMMAND;
}
