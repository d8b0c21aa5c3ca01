/*
 * Turns a parameter record into the source-1 notification: one delimited line of its ten fields
 * under the fixed parameter trap OID.
 */
#include "agent/parametertrapsender1strategy.h"

#include "agent/parametertrapinfo.h"
#include "agent/traplinewriter.h"
#include "foundation/constants.h"

ParameterTrapSender1Strategy::ParameterTrapSender1Strategy(ITrapNotifier* notifier)
    : BaseTrapSenderImplStrategy(notifier)
{
}

int ParameterTrapSender1Strategy::sourceId() const
{
    return 1;
}

void ParameterTrapSender1Strategy::makeNotification(const QSharedPointer<SnmpTrapInfo>& record,
                                                    TrapNotification& notification) const
{
    // A null result leaves the notification unchanged.
    const ParameterTrapInfo* p = recordOf<ParameterTrapInfo>(record, SnmpTrapInfo::PARAMETER_TRAP);
    if (!p)
        return;
    // The four value texts are trimmed; pid, pname and syntax go as they are, in payload order.
    const QStringList fields{timeText(p->time),     QString::number(p->sid), p->pid,
                             QString::number(p->type), p->pname,          p->cvalue.trimmed(),
                             p->minvalue.trimmed(), p->maxvalue.trimmed(), p->normvalue.trimmed(),
                             p->syntax};
    setText(notification, PARAMETER_TRAP_OID, TrapLineWriter::line(fields));
}
