#include "commands/processornetwork.h"

#include "discovery/npmanager.h"
#include "foundation/logsystem.h"
#include "model/anetwork.h"

#include <QMutexLocker>

ProcessorNetwork::ProcessorNetwork(QSharedPointer<qel_core::network::ANetwork> network, QObject* parent)
    : CommandInterface(parent), m_network(network)
{
    checkFields();
}

ProcessorNetwork::~ProcessorNetwork() = default;

CommandResult ProcessorNetwork::checkFields()
{
    const QString source = QStringLiteral("ProcessorNetwork::checkFields");
    // The network is fixed at construction; the manager is asked outside the lock and stored under it.
    if (!m_network) {
        LogSystem::instance()->error(source, QStringLiteral("Network is null."));
        return COMMAND_ERROR;
    }
    const QSharedPointer<np::network::NpManager> manager =
        qSharedPointerDynamicCast<np::network::NpManager>(m_network->manager());
    {
        QMutexLocker locker(&m_mutex);
        m_manager = manager;
    }
    if (manager)
        return COMMAND_OK;
    LogSystem::instance()->error(source, QStringLiteral("Network manager is null."));
    return COMMAND_ERROR;
}
