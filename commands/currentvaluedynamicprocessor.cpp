/*
 * Serves command 38. A get answers the value the model holds and queues a fresh reading. A set
 * hands a converted value to a settable parameter or starts an operation. Work on a parameter is
 * queued into its own thread through QPointer-guarded lambdas, so a parameter deleted in the
 * meantime is skipped. m_noted keeps one bit mask per index so that repeated debug records stay
 * silent until the next reading is queued.
 */
#include "commands/currentvaluedynamicprocessor.h"

#include "foundation/logsystem.h"
#include "model/mparameter.h"
#include "model/oparameter.h"
#include "model/setter.h"

#include <QPointer>

using namespace qel_core::network;

namespace {

// The priority of a reading asked for by a manager.
const quint8 kRefreshPriority = 10;

// Two requests naming the same parameter give equal keys, so they share one note mask.
template<typename Index>
std::tuple<int, int, int, int> key(const Index& index)
{
    return std::make_tuple(index.address, index.blockId, index.version, index.parameterId);
}

} // namespace

CurrentValueDynamicProcessor::CurrentValueDynamicProcessor(QSharedPointer<ANetwork> network, QObject* parent)
    : DynamicParameterProcessor(network, LookupOnNewLine, parent)
{
}

CurrentValueDynamicProcessor::~CurrentValueDynamicProcessor() = default;

ProcessorCommand CurrentValueDynamicProcessor::type() const
{
    return CURRENT_VALUE_DYNAMIC_COMMAND;
}

CommandResult CurrentValueDynamicProcessor::read(const QString& who, const Target& target, QVariant& result)
{
    const AParameter& parameter = *target.parameter;
    // An enumerated parameter answers its raw number.
    int basicType = target.control && target.control->hasAliases() ? INT32 : parameter.type();
    QVariant value = parameter.value(false);
    // Types other than INT32, UINT32, FLOAT and IPADDR are answered as OCTETS carrying the display
    // text rather than the raw value.
    if (basicType != INT32 && basicType != UINT32 && basicType != FLOAT && basicType != IPADDR) {
        basicType = OCTETS;
        value = parameter.displayValue(QVariant());
    }
    answer(result, basicType, value);
    if (value.isNull())
        note(who, target, NullValue, QStringLiteral("Current value is null. address="));
    // The refresh is queued after the answer is built, so this get answers the old value and a
    // later get answers the new one.
    refresh(who, target);
    return COMMAND_OK;
}

void CurrentValueDynamicProcessor::refresh(const QString& who, const Target& target)
{
    const int mode = target.parameter->accessMode();
    if (!target.control) {
        note(who, target, UnknownRelease,
             QStringLiteral("Can not request new value: unknown parameter release type. address="));
        return;
    }
    // A reading that is already pending is not queued again, and the mask is kept, so this record
    // stays silent.
    if (target.control->isRequested()) {
        note(who, target, AlreadyRequested,
             mode == ReadAccess ? QStringLiteral("Can not request new value: tparameter is already requested. address=")
                                : QStringLiteral("Can not request new value: mparameter is already requested. address="));
        return;
    }
    // What the next reading brings is news again.
    m_noted.erase(key(target.index));
    // The reading is queued in the model's thread, which owns the parameter.
    const QPointer<TParameter> parameter(target.control.data());
    QMetaObject::invokeMethod(
        parameter.data(),
        [parameter] {
            // The guard is checked in the parameter's thread: if the parameter was destroyed after
            // queuing, nothing runs.
            if (parameter)
                parameter->onUpdateNext(kRefreshPriority);
        },
        Qt::QueuedConnection);
}

void CurrentValueDynamicProcessor::note(const QString& who, const Target& target, Note kind, const QString& text)
{
    // operator[] creates a zero mask for a new parameter. For example, NullValue (1) and then
    // AlreadyRequested (4) leave 5, and a second null value returns early.
    int& noted = m_noted[key(target.index)];
    if (noted & kind)
        return;
    noted |= kind;
    LogSystem::instance()->debug(who, joined(text, target.index));
}

bool CurrentValueDynamicProcessor::acceptValue(const QString& who, const QVariant& value, QVariant& accepted)
{
    return presentValue(who, value, accepted);
}

CommandResult CurrentValueDynamicProcessor::write(const QString& who, const Target& target, const QVariant& value)
{
    // Read-only and any other access mode fall to default and are refused with a log record.
    switch (target.parameter->accessMode()) {
    case ReadWriteAccess:
        return applyNewValue(who, target, value);
    case OperationAccess: {
        // The operation is started in the model's thread; its value plays no part.
        const QPointer<AParameter> operation(target.parameter.data());
        QMetaObject::invokeMethod(
            operation.data(),
            [operation] {
                if (OParameter* o = qobject_cast<OParameter*>(operation.data()))
                    o->process();
            },
            Qt::QueuedConnection);
        // OK is answered once the call is queued, before the operation runs and even if the
        // parameter is gone by then.
        return COMMAND_OK;
    }
    default:
        return refuse(who, onNewLine(QStringLiteral("Specified parameter is not updatable."), target.index));
    }
}

CommandResult CurrentValueDynamicProcessor::applyNewValue(const QString& who, const Target& target,
                                                          const QVariant& value)
{
    QVariant converted;
    if (!typedValue(who, target, value, converted))
        return COMMAND_ERROR;
    // The check and the hand-over to the station run in the model's thread; the answer waits for
    // that, never for the station.
    const QSharedPointer<bool> accepted = QSharedPointer<bool>::create(false);
    const QPointer<MParameter> settable(qobject_cast<MParameter*>(target.parameter.data()));
    const bool ran = Setter::invoke(settable.data(), [settable, converted, accepted] {
        if (settable)
            *accepted = settable->applyNewValue(converted);
    });
    // Both must hold: Setter ran the lambda, and applyNewValue accepted the value. A failed cast
    // leaves settable null and the flag false.
    if (ran && *accepted)
        return COMMAND_OK;
    return refuse(who, QStringLiteral("An error occurred, when setting new value") + value.toString()
                           + QStringLiteral("\naddress=") + target.index.tail());
}
