#include "agent/basetrapsenderimplstrategy.h"

#include "agent/itrapnotifier.h"

namespace {
// TrapNotification::syntax of a text sent as an octet string.
const int OCTET_STRING_SYNTAX = 2;
} // namespace

BaseTrapSenderImplStrategy::BaseTrapSenderImplStrategy(ITrapNotifier* notifier)
    : m_notifier(notifier)
{
}

BaseTrapSenderImplStrategy::~BaseTrapSenderImplStrategy() = default;

void BaseTrapSenderImplStrategy::send(const QList<QSharedPointer<SnmpTrapInfo>>& records)
{
    if (!m_notifier)
        return;
    QList<TrapNotification> notifications;
    notifications.reserve(records.size());
    for (const QSharedPointer<SnmpTrapInfo>& record : records) {
        TrapNotification notification;
        makeNotification(record, notification);
        notifications.append(notification);
    }
    m_notifier->sendTraps(notifications);
}

void BaseTrapSenderImplStrategy::setText(TrapNotification& notification, const QString& oid, const QString& text)
{
    notification.oid = oid;
    notification.value = text;
    notification.syntax = OCTET_STRING_SYNTAX;
}

QString BaseTrapSenderImplStrategy::timeText(const QDateTime& time)
{
    return time.toString(QStringLiteral("d.M.yyyy hh:mm:ss"));
}
