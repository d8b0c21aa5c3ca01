#pragma once

#include "commands/mapmanagerlink.h"
#include "commands/processornetwork.h"
#include "foundation/settingschange.h"

#include <functional>

class ISettings;

namespace np {
namespace network {
class NpNetwork;
}
} // namespace np

// Base of the processors whose set ends by having the map manager rebuild the network from the
// settings (commands 6, 22, 25 and 26). A blocking one ends with the rebuild's result; the others do
// not wait for it. None measures its work: progress answers true and leaves the percentage.
class NetworkRebuildProcessor : public ProcessorNetwork
{
    Q_OBJECT
public:
    ~NetworkRebuildProcessor() override;

    bool progress(quint8& percent) override;

public slots:
    // The rebuild's outcome: its connection is cut, and a blocking command ends with 0 or 2.
    void onReconfiguredx(bool ok);

protected:
    // The settings controller may be null for a processor that keeps no setting.
    NetworkRebuildProcessor(QSharedPointer<qel_core::network::ANetwork> network, ISettings* settings,
                            const MapManagerLink& mapManager, QObject* parent = nullptr);

    // The integer of a set's value; false for a null value, one that is no integer, and 0.
    static bool nonZeroInteger(const QVariant& value);
    QSharedPointer<np::network::NpNetwork> npNetwork() const;
    // Runs the work in the model's thread and waits for it: the stations and their connectors
    // change only there. The work keeps copies of what it uses.
    void inModelThread(const std::function<void()>& work) const;
    // Writes the settings into the settings file and saves it at once, as one change; false when the
    // file cannot hold them (every setting keeps its stored value; the store logs why).
    bool storeSettings(const QList<SettingsChange>& changes) const;
    // Returns once the map manager has written the map file. The command answers by its settings,
    // which hold and which the rebuild follows: a map file that cannot be written is logged by the
    // map manager.
    void saveMap();
    // Asks the map manager's thread for the rebuild; onReconfiguredx follows in this processor's
    // thread. False when there is no map manager to ask.
    bool rebuild();

    ISettings* const m_settings;

private:
    const MapManagerLink m_mapManager;
};
