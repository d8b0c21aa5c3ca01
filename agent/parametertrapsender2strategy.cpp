/*
 * Turns a parameter record into the source-2 notification. A Russian title is chosen by alarm
 * type, and a range text takes its shape from which limit fields are set. The text is placed under
 * the OID of that parameter's current value in the dynamic table.
 */
#include "agent/parametertrapsender2strategy.h"

#include "agent/parametertrapinfo.h"
#include "agent/traptexts.h"
#include "foundation/constants.h"

namespace {

// The title of each alarm type in the text form; any other type has none.
QString title(quint8 type)
{
    // An unknown type such as 7 gives an empty title.
    switch (type) {
    case 0:
        return traptexts::norm();
    case 1:
        return QStringLiteral("Информация");
    case 2:
        return QStringLiteral("Предупреждение");
    case 3:
        return QStringLiteral("Не срочная авария");
    case 4:
        return QStringLiteral("Срочная авария");
    case 5:
        return QStringLiteral("Критическая авария");
    case 255:
        return QStringLiteral("Напоминание об аварии");
    default:
        return QString();
    }
}

traptexts::RangeShape shapeOf(const ParameterTrapInfo& p)
{
    // A norm value wins over the limits; the texts are not trimmed here, and with none of the
    // three set the shape falls through to Both, so min "" and max "" give Both.
    if (!p.normvalue.isEmpty())
        return traptexts::RangeShape::Norm;
    if (!p.minvalue.isEmpty() && p.maxvalue.isEmpty())
        return traptexts::RangeShape::MinOnly;
    if (p.minvalue.isEmpty() && !p.maxvalue.isEmpty())
        return traptexts::RangeShape::MaxOnly;
    return traptexts::RangeShape::Both;
}

// The parameter's current value in the dynamic table: .1.<module>.<version>.2.<parameter>.2.<station>.0
QString currentValueOid(const ParameterTrapInfo& p)
{
    // For module 3, version 1, parameter 12 and station 5 this gives DYNAMIC_OID +
    // ".1.3.1.2.12.2.5.0".
    return DYNAMIC_OID
           + QStringLiteral(".1.%1.%2.2.%3.2.%4.0")
                 .arg(QString::number(p.moduleId), QString::number(p.moduleVersion),
                      QString::number(p.parameterId), QString::number(p.sid));
}

} // namespace

ParameterTrapSender2Strategy::ParameterTrapSender2Strategy(ITrapNotifier* notifier)
    : BaseTrapSenderImplStrategy(notifier)
{
}

int ParameterTrapSender2Strategy::sourceId() const
{
    return 2;
}

void ParameterTrapSender2Strategy::makeNotification(const QSharedPointer<SnmpTrapInfo>& record,
                                                    TrapNotification& notification) const
{
    const ParameterTrapInfo* p = recordOf<ParameterTrapInfo>(record, SnmpTrapInfo::PARAMETER_TRAP);
    if (!p)
        return;
    const QString range = traptexts::range(shapeOf(*p), p->normvalue, p->minvalue, p->maxvalue);
    setText(notification, currentValueOid(*p),
            traptexts::parameter(title(p->type), p->sid, p->pname, p->cvalue, range, p->type));
}
