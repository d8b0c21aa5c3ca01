#pragma once

#include "agent/basetrapsenderimplstrategy.h"
#include "foundation/itrapsources.h"

#include <QHash>
#include <QString>

class ISettings;

// One kind of trap (station or parameter): at every trap it reads the source id from the settings
// and passes the records to the sender of that id, or to the sender of the lowest registered id
// when the setting names none. The registry is filled at start-up and only read afterwards.
class TrapSenderStrategy : public ISnmpTrapSenderStrategy, public ITrapSources
{
public:
    TrapSenderStrategy(const QString& key, ISettings* settings);
    ~TrapSenderStrategy() override;

    // Files the sender under its source id, replacing an earlier one; null is ignored.
    void add(const QSharedPointer<BaseTrapSenderImplStrategy>& sender);
    bool hasSource(int id) const override;
    void send(const QList<QSharedPointer<SnmpTrapInfo>>& records) override;

private:
    QHash<int, QSharedPointer<BaseTrapSenderImplStrategy>> m_senders;
    QString m_key;
    ISettings* m_settings;
};
