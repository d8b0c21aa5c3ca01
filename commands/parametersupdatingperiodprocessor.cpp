/*
 * Serves the get and set of the parameter polling period through the NP manager. A get first
 * refreshes the manager with networkSpecified, then reads the manager's current period under the
 * processor's mutex. A set parses an integer, then passes a lambda to changeManager. The lambda
 * stores the bounded period in the settings before it hands the raw seconds to the manager. The
 * lambda's answer comes back through held.
 */
#include "commands/parametersupdatingperiodprocessor.h"

#include "commands/settingsvalue.h"
#include "discovery/npmanager.h"

#include <QMutexLocker>

namespace {

// Setting key "parameters-updating-period" under the control management branch; only setx writes
// it.
const SettingsValue kPeriod(QStringLiteral("parameters-updating-period"), CONTROL_MANAGEMENT_BRANCH);

} // namespace

ParametersUpdatingPeriodProcessor::ParametersUpdatingPeriodProcessor(
    QSharedPointer<qel_core::network::ANetwork> network, ISettings* settings, QObject* parent)
    : AgentSettingsProcessor(network, settings, parent)
{
}

ParametersUpdatingPeriodProcessor::~ParametersUpdatingPeriodProcessor() = default;

CommandResult ParametersUpdatingPeriodProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    if (!networkSpecified())
        return COMMAND_ERROR;
    // The mutex guards m_manager, which networkSpecified has just stored again.
    QMutexLocker lock(&m_mutex);
    result = m_manager->updatePeriod();
    return COMMAND_OK;
}

CommandResult ParametersUpdatingPeriodProcessor::setx(const QVariant& value)
{
    int seconds = 0;
    // A missing settings object fails before any parsing; integerInput fills seconds or fails,
    // logging under the given source and message.
    if (!m_settings
        || !integerInput(value, QStringLiteral("ParametersUpdatingPeriodProcessor::set"),
                         QStringLiteral("Can not set parameters updating period. data="), seconds))
        return COMMAND_ERROR;
    // The lambda captures this pointer copy, not the member.
    const ISettings* settings = m_settings;
    int held = 0;
    // The period is stored before the manager takes it: a period the file cannot hold changes nothing.
    // Polling switched off keeps the stored period for the next start.
    const bool changed = changeManager(
        [seconds, settings](np::network::NpManager& manager) {
            // Only the bounded period decides whether anything is written: below 1 nothing is
            // stored, and the manager still receives the unbounded seconds.
            const int period = np::network::NpManager::boundedUpdatePeriod(seconds);
            if (period >= 1 && !kPeriod.write(settings, period))
                return NOT_STORED;
            manager.setUpdatePeriod(seconds);
            return manager.updatePeriod();
        },
        held);
    // Success needs both changeManager's answer and a held value other than NOT_STORED; either
    // failing answers COMMAND_ERROR.
    return changed && held != NOT_STORED ? COMMAND_OK : COMMAND_ERROR;
}

ProcessorCommand ParametersUpdatingPeriodProcessor::type() const
{
    return PARAMETERS_UPDATING_PERIOD_COMMAND;
}
