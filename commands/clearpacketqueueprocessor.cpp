/*
 * Drops the queued NP requests of every station. A set of an integer other than 0 posts
 * clearDeviceQueue with address 0 to the network's manager; get always answers 0.
 */
#include "commands/clearpacketqueueprocessor.h"

#include "discovery/npmanager.h"

#include <QMutexLocker>

ClearPacketQueueProcessor::ClearPacketQueueProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                     QObject* parent)
    : ProcessorNetwork(network, parent)
{
}

ClearPacketQueueProcessor::~ClearPacketQueueProcessor() = default;

CommandResult ClearPacketQueueProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = 0;
    return COMMAND_OK;
}

CommandResult ClearPacketQueueProcessor::setx(const QVariant& value)
{
    bool ok = false;
    // The null test comes first, then 0 or non-integer. For example, "abc" converts to 0 and
    // fails, and "5" passes.
    if (value.isNull() || value.toInt(&ok) == 0 || !ok)
        return COMMAND_ERROR;
    // The manager pointer is read under the mutex that guards it.
    QMutexLocker lock(&m_mutex);
    if (!m_manager)
        return COMMAND_ERROR;
    // Address 0 stands for every station; the request leaves from the manager's own thread.
    QMetaObject::invokeMethod(m_manager.data(), "clearDeviceQueue", Qt::QueuedConnection, Q_ARG(quint8, 0));
    return COMMAND_OK;
}

bool ClearPacketQueueProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand ClearPacketQueueProcessor::type() const
{
    return CLEAR_PACKET_QUEUE_COMMAND;
}
