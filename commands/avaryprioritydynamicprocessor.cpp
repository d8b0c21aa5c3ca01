/*
 * Reads and writes the alarm priority of a parameter found by its index. A read answers the
 * control's severity as INT32. A write first takes an integer, then passes only 1, 2, 3 or 5 and
 * stores it in the "severity" property.
 */
#include "commands/avaryprioritydynamicprocessor.h"

#include "foundation/logsystem.h"
#include "model/tparameter.h"

using namespace qel_core::network;

AvaryPriorityDynamicProcessor::AvaryPriorityDynamicProcessor(QSharedPointer<ANetwork> network, QObject* parent)
    : DynamicParameterProcessor(network, LookupJoined, parent)
{
}

AvaryPriorityDynamicProcessor::~AvaryPriorityDynamicProcessor() = default;

ProcessorCommand AvaryPriorityDynamicProcessor::type() const
{
    return AVARY_PRIORITY_DYNAMIC_COMMAND;
}

QString AvaryPriorityDynamicProcessor::kindError(const Index& index) const
{
    return joined(QStringLiteral("Asked parameter does not support alarm priority. address="), index);
}

CommandResult AvaryPriorityDynamicProcessor::read(const QString& who, const Target& target, QVariant& result)
{
    Q_UNUSED(who)
    // Without a priority the conversion gives 0.
    answer(result, INT32, target.control->severity().toInt());
    return COMMAND_OK;
}

bool AvaryPriorityDynamicProcessor::acceptValue(const QString& who, const QVariant& value, QVariant& accepted)
{
    if (!integerValue(who, value, accepted))
        return false;
    // For example, 4, 0 and 6 are refused with the value logged, while 5 passes.
    const int priority = accepted.toInt();
    // The priorities are 1, 2, 3 and 5.
    if (priority < 1 || priority > 5 || priority == 4) {
        LogSystem::instance()->error(who, QStringLiteral("Specified alarm priority is not correct: value=")
                                              + QString::number(priority));
        return false;
    }
    return true;
}

CommandResult AvaryPriorityDynamicProcessor::write(const QString& who, const Target& target, const QVariant& value)
{
    // The value was already checked by acceptValue before it reaches this write.
    Q_UNUSED(who)
    return writeProperty(target, "severity", value);
}
