#include "agent/trapsenderstrategy.h"

#include "foundation/isettings.h"
#include "foundation/settingsglobal.h"

#include <algorithm>

const QString TrapSenderStrategy::SETTINGS_BRANCH = QStringLiteral("configuration/control-management/monitoring-settings");
const QString TrapSenderStrategy::PARAMETER_SOURCE_KEY = QStringLiteral("param-trap-current-source");
const QString TrapSenderStrategy::STATION_SOURCE_KEY = QStringLiteral("station-trap-current-source");

int TrapSenderStrategy::storedSource(const QString& key, const ISettings* settings)
{
    if (!settings)
        return 0;
    return SettingsGlobal::instance()->value(key, SETTINGS_BRANCH, settings->settingsName()).toInt();
}

TrapSenderStrategy::TrapSenderStrategy(const QString& key, ISettings* settings)
    : m_key(key)
    , m_settings(settings)
{
}

TrapSenderStrategy::~TrapSenderStrategy() = default;

void TrapSenderStrategy::add(const QSharedPointer<BaseTrapSenderImplStrategy>& sender)
{
    if (sender)
        m_senders.insert(sender->sourceId(), sender);
}

bool TrapSenderStrategy::hasSource(int id) const
{
    return m_senders.contains(id);
}

void TrapSenderStrategy::send(const QList<QSharedPointer<SnmpTrapInfo>>& records)
{
    if (m_senders.isEmpty())
        return;
    int id = storedSource(m_key, m_settings);
    if (!m_senders.contains(id)) {
        const QList<int> ids = m_senders.keys();
        id = *std::min_element(ids.cbegin(), ids.cend());
    }
    m_senders.value(id)->send(records);
}
