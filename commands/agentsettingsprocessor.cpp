/*
 * Shared helpers for the processors that change one network setting. integerInput turns a set's
 * value into an int and logs why a value was refused. changeManager runs a change on the NP
 * manager in the model's thread while the processor's mutex is held, and passes back what the
 * change answered.
 */
#include "commands/agentsettingsprocessor.h"

#include "discovery/npmanager.h"
#include "foundation/logsystem.h"

#include <QMutexLocker>

AgentSettingsProcessor::AgentSettingsProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                               ISettings* settings, QObject* parent)
    : ProcessorNetwork(network, parent), m_settings(settings)
{
}

AgentSettingsProcessor::~AgentSettingsProcessor() = default;

bool AgentSettingsProcessor::isBlocking() const
{
    return false;
}

bool AgentSettingsProcessor::integerInput(const QVariant& value, const QString& who, const QString& refusal,
                                          int& number)
{
    // A null value gets its own message and never reaches toInt; number is left as it was.
    if (value.isNull()) {
        LogSystem::instance()->error(who, QStringLiteral("Input data is null."));
        return false;
    }
    bool ok = false;
    number = value.toInt(&ok);
    if (!ok)
        LogSystem::instance()->error(who, refusal + value.toString());
    return ok;
}

bool AgentSettingsProcessor::changeManager(const std::function<int(np::network::NpManager&)>& change, int& held)
{
    QMutexLocker lock(&m_mutex);
    // The copy, taken under the mutex, keeps the manager alive inside the lambda even if m_manager
    // is reset meanwhile.
    const QSharedPointer<np::network::NpManager> manager = m_manager;
    if (!manager)
        return false;
    // The lambda writes into shared storage that the caller reads afterwards. held changes only
    // when runInModelThread reports that the change ran; otherwise it keeps its old value.
    const QSharedPointer<int> answer = QSharedPointer<int>::create(0);
    if (!runInModelThread([manager, change, answer] { *answer = change(*manager); }))
        return false;
    held = *answer;
    return true;
}
