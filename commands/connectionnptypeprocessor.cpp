#include "commands/connectionnptypeprocessor.h"

#include "discovery/npmanager.h"
#include "foundation/constants.h"
#include "foundation/logsystem.h"
#include "model/adevice.h"
#include "model/connection.h"

#include <QMutexLocker>

using np::network::NpManager;
using qel_core::network::ADevice;
using qel_core::network::Connection;

namespace {

const QString kSideB = QStringLiteral("np_b");

// In the model's thread: the reason it failed, empty when the manager is attached to "np_b" now.
QString attach(NpManager& manager)
{
    const QList<QSharedPointer<Connection>> connectors = manager.connections();
    const QSharedPointer<Connection> own = connectors.isEmpty() ? nullptr : connectors.first();
    if (!own)
        return QStringLiteral("NP manager has no any connectors.");
    const QList<QPointer<QObject>> peers = own->connectedObjects();
    const Connection* peer = peers.isEmpty() ? nullptr : qobject_cast<const Connection*>(peers.first().data());
    if (!peer)
        return QStringLiteral("There are no connected device to the NP manager.");
    const ADevice* station = qobject_cast<const ADevice*>(peer->owner());
    if (!station)
        return QStringLiteral("Remote connector has no owner NP device.");
    const QSharedPointer<Connection> sideB = station->connection(kSideB);
    if (!sideB)
        return QStringLiteral("Connected NP device has no port np_b.");
    own->removeAll();
    own->addConnection(sideB.data());
    return QString();
}

} // namespace

ConnectionNPTypeProcessor::ConnectionNPTypeProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                     ISettings* settings, const MapManagerLink& mapManager,
                                                     QObject* parent)
    : NetworkRebuildProcessor(network, settings, mapManager, parent)
{
}

ConnectionNPTypeProcessor::~ConnectionNPTypeProcessor() = default;

CommandResult ConnectionNPTypeProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    if (checkFields() != COMMAND_OK) {
        LogSystem::instance()->error(QStringLiteral("ConnectionNPTypeProcessor::get"),
                                     QStringLiteral("Network is not specified!"));
        return COMMAND_ERROR;
    }
    QMutexLocker locker(&m_mutex);
    result = m_manager->connectionTypeText();
    return COMMAND_OK;
}

CommandResult ConnectionNPTypeProcessor::setx(const QVariant& value)
{
    const QString who = QStringLiteral("ConnectionNPTypeProcessor::set");
    QString refusal;
    if (value.isNull())
        refusal = QStringLiteral("Input data is null.");
    else if (value.toString().isEmpty())
        refusal = QStringLiteral("Input data is empty.");
    if (!m_settings || !refusal.isEmpty()) {
        if (m_settings)
            LogSystem::instance()->error(who, refusal);
        finish(COMMAND_ERROR);
        return COMMAND_ERROR;
    }
    QString text = value.toString();
    if (text.startsWith(QStringLiteral("COM")) || text.startsWith(QStringLiteral("IP2COM"))) {
        storeSetting(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH, QString());
        if (text.endsWith(QStringLiteral("\\A"), Qt::CaseInsensitive)) {
            text.chop(2);
        } else if (text.endsWith(QStringLiteral("\\B"), Qt::CaseInsensitive)) {
            text.chop(2);
            if (attachToSideB())
                storeSetting(NP_PORT_KEY, DEVICE_CONFIGURATION_BRANCH, kSideB);
        }
    }
    storeSetting(NP_TYPE_KEY, DEVICE_CONFIGURATION_BRANCH, text);
    saveMap();
    if (rebuild())
        return COMMAND_OK;
    finish(COMMAND_ERROR);
    return COMMAND_ERROR;
}

bool ConnectionNPTypeProcessor::attachToSideB()
{
    checkFields();
    QSharedPointer<NpManager> manager;
    {
        QMutexLocker locker(&m_mutex);
        manager = m_manager;
    }
    const QSharedPointer<QString> failure =
        QSharedPointer<QString>::create(QStringLiteral("NP manager has no any connectors."));
    if (manager)
        inModelThread([manager, failure] { *failure = attach(*manager); });
    if (failure->isEmpty())
        return true;
    LogSystem::instance()->error(QStringLiteral("ConnectionNPTypeProcessor::setx"), *failure);
    return false;
}

bool ConnectionNPTypeProcessor::isBlocking() const
{
    return true;
}

ProcessorCommand ConnectionNPTypeProcessor::type() const
{
    return CONNECTION_NP_TYPE_COMMAND;
}
