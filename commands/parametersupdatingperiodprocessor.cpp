#include "commands/parametersupdatingperiodprocessor.h"

#include "commands/settingsvalue.h"
#include "discovery/npmanager.h"

#include <QMutexLocker>

namespace {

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
    QMutexLocker lock(&m_mutex);
    result = m_manager->updatePeriod();
    return COMMAND_OK;
}

CommandResult ParametersUpdatingPeriodProcessor::setx(const QVariant& value)
{
    int seconds = 0;
    if (!m_settings
        || !integerInput(value, QStringLiteral("ParametersUpdatingPeriodProcessor::set"),
                         QStringLiteral("Can not set parameters updating period. data="), seconds))
        return COMMAND_ERROR;
    int held = 0;
    const bool changed = changeManager(
        [seconds](np::network::NpManager& manager) {
            manager.setUpdatePeriod(seconds);
            return manager.updatePeriod();
        },
        held);
    if (!changed)
        return COMMAND_ERROR;
    // Polling switched off keeps the stored period for the next start.
    if (held >= 1)
        kPeriod.write(m_settings, held);
    return COMMAND_OK;
}

ProcessorCommand ParametersUpdatingPeriodProcessor::type() const
{
    return PARAMETERS_UPDATING_PERIOD_COMMAND;
}
