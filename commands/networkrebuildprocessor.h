#pragma once

#include "commands/mapmanagerlink.h"
#include "commands/processornetwork.h"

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
    NetworkRebuildProcessor(QSharedPointer<qel_core::network::ANetwork> network, const MapManagerLink& mapManager,
                            QObject* parent = nullptr);

    // The integer of a set's value; false for a null value, one that is no integer, and 0.
    static bool nonZeroInteger(const QVariant& value);
    // Asks for the rebuild; onReconfiguredx follows in this processor's thread.
    void rebuild();

    const MapManagerLink m_mapManager;
};
