#include "commands/networkrebuildprocessor.h"

namespace {

const char* const kRebuilt = SLOT(onReconfiguredx(bool));

} // namespace

NetworkRebuildProcessor::NetworkRebuildProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                 const MapManagerLink& mapManager, QObject* parent)
    : ProcessorNetwork(network, parent), m_mapManager(mapManager)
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
    m_mapManager.forgetRebuild(this, kRebuilt);
    finish(ok ? COMMAND_OK : COMMAND_ERROR);
}

bool NetworkRebuildProcessor::nonZeroInteger(const QVariant& value)
{
    bool ok = false;
    const int number = value.isNull() ? 0 : value.toInt(&ok);
    return ok && number != 0;
}

void NetworkRebuildProcessor::rebuild()
{
    m_mapManager.rebuild(this, kRebuilt);
}
