/*
 * Holds the steps shared by the rebuild processors: storing settings, running work in the model's
 * thread, saving the map, and asking the map manager for a rebuild. The rebuild's outcome comes
 * back to onReconfiguredx. The map manager link is copied in at construction and is never changed
 * afterwards.
 */
#include "commands/networkrebuildprocessor.h"

#include "foundation/isettings.h"
#include "foundation/settingsglobal.h"
#include "model/npnetwork.h"
#include "model/setter.h"

NetworkRebuildProcessor::NetworkRebuildProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                 ISettings* settings, const MapManagerLink& mapManager, QObject* parent)
    : ProcessorNetwork(network, parent), m_settings(settings), m_mapManager(mapManager)
{
}

NetworkRebuildProcessor::~NetworkRebuildProcessor() = default;

bool NetworkRebuildProcessor::progress(quint8& percent)
{
    Q_UNUSED(percent)
    return true;
}

void NetworkRebuildProcessor::onReconfiguredx(bool ok)
{
    // The connection is cut first, so that a later reconfiguredx signal from the manager does not
    // reach this slot again. Only then does the command end with 0 or 2.
    m_mapManager.forgetRebuild(this, SLOT(onReconfiguredx(bool)));
    finish(ok ? COMMAND_OK : COMMAND_ERROR);
}

bool NetworkRebuildProcessor::nonZeroInteger(const QVariant& value)
{
    bool ok = false;
    // Example: "5" gives true, while "0" and "abc" give false. A null value skips toInt, so ok
    // stays false.
    const int number = value.isNull() ? 0 : value.toInt(&ok);
    return ok && number != 0;
}

QSharedPointer<np::network::NpNetwork> NetworkRebuildProcessor::npNetwork() const
{
    // objectCast gives a null pointer when the network is not an NpNetwork.
    return m_network.objectCast<np::network::NpNetwork>();
}

void NetworkRebuildProcessor::inModelThread(const std::function<void()>& work) const
{
    Setter::invoke(m_network.data(), work);
}

bool NetworkRebuildProcessor::storeSettings(const QList<SettingsChange>& changes) const
{
    // Without a settings controller nothing is stored, and the call still counts as a success.
    return !m_settings || SettingsGlobal::instance()->store(changes, m_settings->settingsName());
}

void NetworkRebuildProcessor::saveMap()
{
    // The result of saveMaps is dropped, so a failure shows only in the manager's log.
    m_mapManager.saveMaps();
}

bool NetworkRebuildProcessor::rebuild()
{
    return m_mapManager.rebuild(this, SLOT(onReconfiguredx(bool)));
}
