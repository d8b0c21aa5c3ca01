/*
 * Wires built blocks and parameters into a device. addBlock registers the parameters in the block
 * before the block joins the device, and wires each one afterwards. applyControlSettings copies a
 * description's control values onto a parameter. The link functions, run once every parameter of
 * the block exists, tie a parameter to others found by name in the same block; a name that matches
 * nothing leaves the link out, and the bool-returning ones give false.
 */
#include "model/npdevicewiring.h"

#include "foundation/logsystem.h"
#include "model/mparameter.h"
#include "model/npmparameter.h"
#include "model/npoparameter.h"
#include "model/nptparameter.h"
#include "model/setter.h"
#include "model/tarvexnpblock.h"
#include "model/tarvexnpdevice.h"
#include "model/tparameter.h"
#include "model/unitparam.h"

using qel_core::network::ADevice;
using qel_core::network::AParameter;
using qel_core::network::MParameter;
using qel_core::network::TParameter;

namespace np {
namespace network {

QSharedPointer<TarvexNpBlock> NpDeviceWiring::addBlock(TarvexNpDevice *device,
    const TarvexNpIdentifier &identifier, const QList<QSharedPointer<AParameter>> &parameters)
{
    QSharedPointer<TarvexNpBlock> block(new TarvexNpBlock);
    block->setIdentifier(identifier);
    for (const QSharedPointer<AParameter> &p : parameters)
        block->addParameter(p);
    // Without a device the block is still built and filled, but nothing is connected.
    if (device) {
        device->addBlock(block);
        for (const QSharedPointer<AParameter> &p : parameters)
            wireParameter(device, block.data(), p.data());
    }
    return block;
}

void NpDeviceWiring::wireParameter(TarvexNpDevice *device, TarvexNpBlock *block, AParameter *p)
{
    if (!device || !p)
        return;
    // The casts pick the overloads that take a quint8 priority, matching what updateParameter
    // carries.
    const auto update = static_cast<void (TarvexNpDevice::*)(quint8)>(&TarvexNpDevice::paramUpdate);
    const auto operation = static_cast<void (TarvexNpDevice::*)(quint8)>(&TarvexNpDevice::operationProcess);
    const bool telemetry = qobject_cast<NpTParameter *>(p) != nullptr;
    NpMParameter *settable = qobject_cast<NpMParameter *>(p);
    const bool unit = qobject_cast<qel_core::network::UnitParam *>(p) != nullptr;

    // Telemetry and settable parameters ask the device to poll them; operation parameters go to
    // operationProcess, and a failed connection there is only logged.
    if (telemetry || settable)
        QObject::connect(p, &AParameter::updateParameter, device, update, Qt::QueuedConnection);
    if (qobject_cast<NpOParameter *>(p)) {
        if (!QObject::connect(p, &AParameter::updateParameter, device, operation, Qt::QueuedConnection))
            LogSystem::instance()->error(QStringLiteral("TarvexNpDeviceBuilder::addOParam"),
                QStringLiteral("Can not connect: ") + p->displayName() + QStringLiteral(" to ")
                    + device->name());
    }
    // The settable parameter's new value, already turned into command bytes by the parameter, goes
    // to the device.
    if (settable)
        QObject::connect(settable, &MParameter::setNewValue, device, &TarvexNpDevice::paramSetNewValue,
            Qt::QueuedConnection);
    // A parameter outside a block reports its state changes and answers straight to the device.
    if (!block) {
        if (telemetry || settable || unit)
            QObject::connect(p, &AParameter::parameterStateChanged, device, &ADevice::onParameterStateChanged,
                Qt::QueuedConnection);
        QObject::connect(p, &AParameter::responsed, device, &TarvexNpDevice::responsed, Qt::QueuedConnection);
        return;
    }
    // The block passes its parameters' state changes and answers on to the device, so that no
    // parameter needs connections of its own for them (the model holds many thousands). The
    // device takes only those of telemetry, settable and unit parameters into account.
    block->setDevice(device);
    // The block registered the same link when the parameter was added; once is enough, or its
    // alarm count would move by two.
    if (telemetry || settable || unit)
        QObject::connect(p, &AParameter::parameterStateChanged, block, &TarvexNpBlock::onParameterStateChanged,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void NpDeviceWiring::applyControlSettings(TParameter *p, const NpControlSettings &s)
{
    if (!p)
        return;
    // With aliases the own limits are skipped and only a normal value is set, stored as an int.
    p->setControllable(true);
    p->setValueControl(s.valueControl);
    p->setAutoupdate(s.autoupdate);
    p->setAvaryType(QVariant(s.severity));
    if (!p->hasAliases()) {
        // A limit is taken as given only when no reference name is set; a named reference is
        // linked later by linkReferences instead.
        if (s.minControl.isValid() && s.minRef.isEmpty())
            p->setMinControl(s.minControl);
        if (s.maxControl.isValid() && s.maxRef.isEmpty())
            p->setMaxControl(s.maxControl);
    } else if (s.normal.isValid() && s.normalRef.isEmpty()) {
        p->setNormal(QVariant(s.normal.toInt()));
    }
    // Range texts go only to parameters of access mode 0 and are stored as strings through Setter
    // under min_limit and max_limit.
    if (p->accessMode() == 0) {
        if (s.minLimit.isValid())
            Setter::setProperty(p, QStringLiteral("min_limit"), QVariant(s.minLimit.toString()));
        if (s.maxLimit.isValid())
            Setter::setProperty(p, QStringLiteral("max_limit"), QVariant(s.maxLimit.toString()));
    }
}

namespace {
TParameter *referencedIn(TarvexNpBlock *block, const QString &name)
{
    // An empty name gives null at once; a found parameter that is not a TParameter also gives
    // null, so no link is made.
    if (!block || name.isEmpty())
        return nullptr;
    return qobject_cast<TParameter *>(block->parameterByName(name).data());
}

void linkLimit(TParameter *p, TParameter *held)
{
    // The parameter's poll request also makes the held parameter update, and the held parameter's
    // updated signal is re-emitted as this parameter's own updated.
    const auto next = static_cast<void (TParameter::*)(quint8)>(&TParameter::onUpdateNext);
    QObject::connect(p, &AParameter::updateParameter, held, next, Qt::QueuedConnection);
    QObject::connect(held, &AParameter::updated, p, &AParameter::updated, Qt::QueuedConnection);
}
} // namespace

void NpDeviceWiring::linkReferences(TarvexNpBlock *block, TParameter *p, const NpControlSettings &s)
{
    if (!block || !p)
        return;
    // The reference name is stored only when the parameter is found; each found reference adds its
    // own pair of connections, so one held parameter named twice is linked twice.
    if (TParameter *held = referencedIn(block, s.minRef)) {
        p->setMinControlRef(s.minRef);
        linkLimit(p, held);
    }
    if (TParameter *held = referencedIn(block, s.maxRef)) {
        p->setMaxControlRef(s.maxRef);
        linkLimit(p, held);
    }
    if (TParameter *held = referencedIn(block, s.normalRef)) {
        p->setNormalRef(s.normalRef);
        linkLimit(p, held);
    }
}

bool NpDeviceWiring::linkSettableBound(
    TarvexNpBlock *block, AParameter *parameter, const QString &name, bool upper)
{
    MParameter *m = qobject_cast<MParameter *>(parameter);
    AParameter *held = block ? block->parameterByName(name).data() : nullptr;
    if (!m || !held)
        return false;
    // The fixed bound is cleared because boundValue prefers a fixed bound; left set, it would hide
    // the held parameter's value.
    if (upper) {
        m->setMaxParameter(held);
        m->setMax(QVariant());
    } else {
        m->setMinParameter(held);
        m->setMin(QVariant());
    }
    return true;
}

bool NpDeviceWiring::linkItem(TarvexNpBlock *block, AParameter *parameter, const QString &name)
{
    AParameter *held = block ? block->parameterByName(name).data() : nullptr;
    if (!parameter || !held)
        return false;
    // The onUpdateNext overload without arguments is chosen, as updated carries no priority.
    QObject::connect(parameter, &AParameter::updated, held,
        static_cast<void (AParameter::*)()>(&AParameter::onUpdateNext), Qt::QueuedConnection);
    return true;
}

} // namespace network
} // namespace np
