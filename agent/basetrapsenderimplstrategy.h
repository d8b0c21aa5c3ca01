#pragma once

#include "agent/isnmptrapsenderstrategy.h"
#include "agent/trapnotification.h"

class ITrapNotifier;

// A sender of one trap source id: encodes every record into one binding and hands the bindings to
// the trap notifier as one notification. A record the sender does not encode still gives a binding,
// left at its defaults.
class BaseTrapSenderImplStrategy : public ISnmpTrapSenderStrategy
{
public:
    explicit BaseTrapSenderImplStrategy(ITrapNotifier* notifier);
    ~BaseTrapSenderImplStrategy() override;

    void send(const QList<QSharedPointer<SnmpTrapInfo>>& records) override;
    virtual int sourceId() const = 0;
    virtual void makeNotification(const QSharedPointer<SnmpTrapInfo>& record,
                                  TrapNotification& notification) const = 0;

protected:
    // The record as the concrete record class when it is one and carries the kind; else null.
    template <typename Record>
    static const Record* recordOf(const QSharedPointer<SnmpTrapInfo>& record, int kind)
    {
        const Record* concrete = dynamic_cast<const Record*>(record.data());
        return concrete && concrete->kind == kind ? concrete : nullptr;
    }
    // Fills the binding with an octet string of the text's UTF-8 bytes.
    static void setText(TrapNotification& notification, const QString& oid, const QString& text);
    // The event time as the machine-readable form writes it.
    static QString timeText(const QDateTime& time);

private:
    ITrapNotifier* m_notifier;
};
