/*
 * Answers the name of one block of one station as an OCTETS result. The request is parsed into
 * dev_id, ver and addr; the station is then found by address and the block by (dev_id, ver), both
 * under the processor's mutex. Each step that fails goes through refuse with a reason naming the
 * value that was not found.
 */
#include "commands/blocknamedynamicprocessor.h"

#include "commands/dynamicgetresultvalue.h"
#include "commands/dynamicvalue.h"
#include "model/codec/basicdatatype.h"
#include "model/npnetwork.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"

#include <QMutexLocker>

BlockNameDynamicProcessor::BlockNameDynamicProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                     QObject* parent)
    : DynamicProcessor(network, parent)
{
}

BlockNameDynamicProcessor::~BlockNameDynamicProcessor() = default;

CommandResult BlockNameDynamicProcessor::get(const QVariant& request, QVariant& result)
{
    const QString who = source("get");
    if (!networkSpecified())
        return COMMAND_ERROR;
    int devId = 0;
    int ver = 0;
    int addr = 0;
    if (!DynamicValue::fromVariant(request).parseBlockIndex(devId, ver, addr))
        return refuse(who, QStringLiteral("Can not parse required parameters: addr, dev_id, ver"));
    // The mutex is taken only after parsing, so a request that cannot be parsed is refused without
    // waiting for it.
    QMutexLocker lock(&m_mutex);
    const QSharedPointer<np::network::NpNetwork> network = npNetwork();
    // A null network gives a null device, so both cases end in the same refusal; addr is narrowed
    // to quint8 for the lookup.
    const QSharedPointer<np::network::TarvexNpDevice> device =
        network ? network->deviceByAddress(quint8(addr)) : QSharedPointer<np::network::TarvexNpDevice>();
    if (!device)
        return refuse(who, QStringLiteral("Can not get device by addr=") + QString::number(addr));
    const QSharedPointer<qel_core::network::ABlock> block = device->block({devId, ver});
    if (!block) {
        return refuse(who, QStringLiteral("Can not get block by dev_id=") + QString::number(devId)
                               + QStringLiteral(", ver=") + QString::number(ver));
    }
    // The block name is wrapped with the type OCTETS.
    result = QVariant::fromValue(DynamicGetResultValue(qel_core::network::OCTETS, block->name()));
    return COMMAND_OK;
}

ProcessorCommand BlockNameDynamicProcessor::type() const
{
    return BLOCK_NAME_DYNAMIC_COMMAND;
}
