#include "commands/routingprocessor.h"

#include "discovery/extnprouter.h"
#include "foundation/logsystem.h"
#include "model/npnetwork.h"

#include <QMutexLocker>
#include <QThread>

RoutingProcessor::RoutingProcessor(QSharedPointer<qel_core::network::ANetwork> network, QObject* parent)
    : ProcessorNetwork(network, parent)
{
}

RoutingProcessor::~RoutingProcessor()
{
    // A download still running is cancelled; its thread, which reaches the network and this
    // processor, has ended before the processor goes.
    QPointer<QThread> routerThread;
    {
        QMutexLocker locker(&m_routerMutex);
        if (m_router)
            QMetaObject::invokeMethod(m_router, "onCancel", Qt::QueuedConnection);
        routerThread = m_routerThread;
    }
    if (routerThread && routerThread != QThread::currentThread())
        routerThread->wait();
}

CommandResult RoutingProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = 0;
    return COMMAND_OK;
}

CommandResult RoutingProcessor::setx(const QVariant& value)
{
    QMutexLocker locker(&m_routerMutex);
    m_cancelled = false;
    const QSharedPointer<np::network::NpNetwork> network = m_network.objectCast<np::network::NpNetwork>();
    if (value.isNull() || m_router || !network) {
        locker.unlock();
        finish(COMMAND_ERROR);
        return COMMAND_ERROR;
    }
    LogSystem::instance()->debug(QStringLiteral("RoutingProcessor::setx"), QStringLiteral("Routing process is started."));
    m_router = new ExtNpRouter(network.data());
    m_routerThread = m_router->thread();
    // Both in the router's thread: the router deletes itself once it has reported, so the pointer
    // is dropped before that and stop and progress never reach a router that is being deleted. A
    // report of the deletion that waited in this thread's queue could drop the router of a later set.
    connect(m_router, &QObject::destroyed, this, &RoutingProcessor::onNpRouterDestroyed, Qt::DirectConnection);
    connect(m_router, &ExtNpRouter::routingFinished, this, &RoutingProcessor::forgetRouter, Qt::DirectConnection);
    connect(m_router, &ExtNpRouter::routingFinished, this, &RoutingProcessor::onRouterFinished, Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_router, "onBegin", Qt::QueuedConnection);
    return COMMAND_OK;
}

void RoutingProcessor::forgetRouter()
{
    QMutexLocker locker(&m_routerMutex);
    m_router = nullptr;
}

void RoutingProcessor::onNpRouterDestroyed(QObject* router)
{
    QMutexLocker locker(&m_routerMutex);
    if (m_router == router)
        m_router = nullptr;
}

void RoutingProcessor::onRouterFinished(bool ok)
{
    LogSystem::instance()->debug(QStringLiteral("RoutingProcessor::onRouterFinished"),
                                 ok ? QStringLiteral("Routing command is successfully finished!")
                                    : QStringLiteral("Routing command is finished with problems."));
    bool cancelled = false;
    {
        QMutexLocker locker(&m_routerMutex);
        cancelled = m_cancelled;
    }
    finish(cancelled ? COMMAND_CANCELLED : ok ? COMMAND_OK : COMMAND_ERROR);
}

CommandResult RoutingProcessor::stop()
{
    QMutexLocker locker(&m_routerMutex);
    if (!m_router)
        return COMMAND_ERROR;
    QMetaObject::invokeMethod(m_router, "onCancel", Qt::QueuedConnection);
    m_cancelled = true;
    return COMMAND_OK;
}

bool RoutingProcessor::progress(quint8& percent)
{
    QMutexLocker locker(&m_routerMutex);
    percent = m_router ? m_router->progress() : 0;
    return m_router != nullptr;
}

bool RoutingProcessor::isBlocking() const
{
    return true;
}

ProcessorCommand RoutingProcessor::type() const
{
    return ROUTING_COMMAND;
}
