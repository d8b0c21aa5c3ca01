#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include "model/tarvexnpidentifier.h"

namespace qel_core {
namespace network {
class AParameter;
class TParameter;
} // namespace network
} // namespace qel_core

namespace np {
namespace network {

class TarvexNpBlock;
class TarvexNpDevice;

// Control settings of a telemetry or settable parameter as a device description gives them.
struct NpControlSettings
{
    bool valueControl = false;
    bool autoupdate = false;
    int severity = 1;
    // Own limits as texts (used when the parameter has no aliases and no reference is named).
    QVariant minControl;
    QVariant maxControl;
    // Normal value of a parameter with aliases.
    QVariant normal;
    // Names of parameters of the same block that hold the limits, when the description names them.
    QString minRef;
    QString maxRef;
    QString normalRef;
    // Range texts written into "min_limit" / "max_limit" of read-only parameters.
    QVariant minLimit;
    QVariant maxLimit;
};

// How the device builder wires a built block into its device, so that parameters are polled,
// written, run and reported. All connections are queued: parameters, blocks and devices talk
// to each other only through the model thread's event loop.
class NpDeviceWiring
{
public:
    // Creates a block with the identifier, registers the parameters, adds it to the device
    // and wires every parameter; the block is returned.
    static QSharedPointer<TarvexNpBlock> addBlock(TarvexNpDevice *device,
        const TarvexNpIdentifier &identifier,
        const QList<QSharedPointer<qel_core::network::AParameter>> &parameters);

    // The connections of one parameter of a block to its device and block.
    static void wireParameter(
        TarvexNpDevice *device, TarvexNpBlock *block, qel_core::network::AParameter *parameter);

    // The control settings, in the builder's order: controllable, control switch, autoupdate,
    // severity, then own limits (or the normal value) and the range texts.
    static void applyControlSettings(
        qel_core::network::TParameter *parameter, const NpControlSettings &settings);

    // Limit references to other parameters of the block (once all of them exist): a changed
    // limit runs this parameter's alarm check again.
    static void linkReferences(
        TarvexNpBlock *block, qel_core::network::TParameter *parameter, const NpControlSettings &settings);

    // A settable parameter whose bound is held by another parameter of the block.
    static bool linkSettableBound(
        TarvexNpBlock *block, qel_core::network::AParameter *parameter, const QString &name, bool upper);

    // An "item" element naming another parameter: this parameter's update refreshes it.
    static bool linkItem(TarvexNpBlock *block, qel_core::network::AParameter *parameter, const QString &name);
};

} // namespace network
} // namespace np
