/*
 * Base shared by the processors that work on the NP network: it keeps the network given at
 * construction and caches its NP manager. Every checkFields refreshes that cache, and manager()
 * reads it back under the processor's mutex. The constructor runs checkFields once, so a missing
 * network or manager is logged at creation. A get calls networkSpecified to look the manager up
 * again. Model changes go through runInModelThread.
 */
#include "commands/processornetwork.h"

#include "discovery/npmanager.h"
#include "foundation/logsystem.h"
#include "model/anetwork.h"
#include "model/npnetwork.h"
#include "model/setter.h"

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
    // The dynamic cast turns a manager of any other type into null, which counts as missing.
    const QSharedPointer<np::network::NpManager> manager =
        qSharedPointerDynamicCast<np::network::NpManager>(m_network->manager());
    {
        QMutexLocker locker(&m_mutex);
        // A null result is stored too, so a manager that has gone is not kept.
        m_manager = manager;
    }
    if (manager)
        return COMMAND_OK;
    LogSystem::instance()->error(source, QStringLiteral("Network manager is null."));
    return COMMAND_ERROR;
}

bool ProcessorNetwork::runInModelThread(const std::function<void()>& work) const
{
    return Setter::invoke(m_network.data(), work);
}

QString ProcessorNetwork::source(const char* method) const
{
    // metaObject gives the concrete subclass, e.g. "ResponseTimeoutProcessor::get".
    return QString::fromLatin1(metaObject()->className()) + QStringLiteral("::") + QString::fromLatin1(method);
}

QSharedPointer<np::network::NpNetwork> ProcessorNetwork::npNetwork() const
{
    // objectCast yields null when the network is not an NpNetwork.
    return m_network.objectCast<np::network::NpNetwork>();
}

bool ProcessorNetwork::networkSpecified()
{
    if (checkFields() == COMMAND_OK)
        return true;
    // The record names "get" whichever method called this.
    LogSystem::instance()->error(source("get"), QStringLiteral("Network is not specified!"));
    return false;
}

QSharedPointer<np::network::NpManager> ProcessorNetwork::manager()
{
    QMutexLocker locker(&m_mutex);
    return m_manager;
}
