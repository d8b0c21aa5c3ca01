/*
 * Implements the shared get and set path of the per-parameter processors. The four index parts are
 * parsed from a DynamicValue, and the parameter is looked up in the NP network under m_mutex. A
 * Target is then handed to the subclass's read or write. Subclasses also get helpers for log
 * texts, answers and value checks, including turning an Opaque bit pattern into a float.
 */
#include "commands/dynamicparameterprocessor.h"

#include "commands/dynamicgetresultvalue.h"
#include "commands/dynamicvalue.h"
#include "foundation/logsystem.h"
#include "model/codec/dataconverter.h"
#include "model/npnetwork.h"
#include "model/setter.h"
#include "model/tparameter.h"

#include <QMutexLocker>

#include <cstring>

using qel_core::network::AParameter;
using qel_core::network::TParameter;

namespace {

const QString kParseFailed = QStringLiteral("Can not parse required parameters: addr, dev_id, ver, param_idx");

} // namespace

DynamicParameterProcessor::DynamicParameterProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                     LookupText lookupText, QObject* parent)
    : DynamicProcessor(network, parent), m_lookupText(lookupText)
{
}

DynamicParameterProcessor::~DynamicParameterProcessor() = default;

QString DynamicParameterProcessor::Index::tail() const
{
    return QString::number(address) + QStringLiteral(", block_id=") + QString::number(blockId)
        + QStringLiteral(", block_version=") + QString::number(version) + QStringLiteral(", parameter_index=")
        + QString::number(parameterId);
}

CommandResult DynamicParameterProcessor::get(const QVariant& request, QVariant& result)
{
    const QString who = source("get");
    // Only get checks the network first; setx goes straight to the value check.
    if (!networkSpecified())
        return COMMAND_ERROR;
    return onParameter(who, request, [&](const Target& target) { return read(who, target, result); });
}

CommandResult DynamicParameterProcessor::setx(const QVariant& value)
{
    // finish receives every result, success or refusal, before it is returned.
    const CommandResult result = applyWrite(value);
    finish(result);
    return result;
}

CommandResult DynamicParameterProcessor::applyWrite(const QVariant& request)
{
    const QString who = source("setx");
    QVariant value;
    // The value is checked before the index is parsed, so a bad value is refused even when the
    // index is bad too. A request that is not a DynamicValue yields a null value.
    if (!acceptValue(who, DynamicValue::fromVariant(request).value(), value))
        return COMMAND_ERROR;
    return onParameter(who, request, [&](const Target& target) { return write(who, target, value); });
}

CommandResult DynamicParameterProcessor::onParameter(const QString& who, const QVariant& request,
                                                     const std::function<CommandResult(const Target&)>& work)
{
    Index index;
    // A parse failure is refused before the mutex is taken.
    if (!parse(request, index))
        return refuse(who, kParseFailed);
    // The mutex is held across both the lookup and the work, so reads and writes through this path
    // never overlap within one processor.
    QMutexLocker lock(&m_mutex);
    Target target;
    const CommandResult found = lookup(who, index, target);
    return found == COMMAND_OK ? work(target) : found;
}

bool DynamicParameterProcessor::acceptValue(const QString& who, const QVariant& value, QVariant& accepted)
{
    Q_UNUSED(who)
    Q_UNUSED(value)
    Q_UNUSED(accepted)
    return false;
}

CommandResult DynamicParameterProcessor::write(const QString& who, const Target& target, const QVariant& value)
{
    Q_UNUSED(who)
    Q_UNUSED(target)
    Q_UNUSED(value)
    return COMMAND_ERROR;
}

QString DynamicParameterProcessor::kindError(const Index& index) const
{
    Q_UNUSED(index)
    return QString();
}

bool DynamicParameterProcessor::parse(const QVariant& request, Index& index)
{
    return DynamicValue::fromVariant(request).parseParameterIndex(index.blockId, index.version, index.address,
                                                                  index.parameterId);
}

CommandResult DynamicParameterProcessor::lookup(const QString& who, const Index& index, Target& target) const
{
    const QSharedPointer<np::network::NpNetwork> network = npNetwork();
    // A missing NP network is handled like a missing parameter. Narrowing the address to quint8
    // loses nothing, because parsing accepts only 1 to 254.
    const QSharedPointer<AParameter> parameter = network
        ? network->parameter(quint8(index.address), index.blockId, index.version, index.parameterId)
        : QSharedPointer<AParameter>();
    if (!parameter) {
        return refuse(who, m_lookupText == LookupJoined
                               ? joined(QStringLiteral("Can not get parameter by address="), index)
                               : onNewLine(QStringLiteral("Can not get parameter."), index));
    }
    target.index = index;
    target.parameter = parameter;
    const int mode = parameter->accessMode();
    // Only read and read-write parameters get a control view. For an operation, control stays
    // null, and objectCast also gives null when the object is not a TParameter.
    if (mode == qel_core::network::ReadAccess || mode == qel_core::network::ReadWriteAccess)
        target.control = parameter.objectCast<TParameter>();
    const QString kind = kindError(index);
    // With a non-empty kindError text, any parameter lacking a control view is refused.
    if (!kind.isEmpty() && !target.control)
        return refuse(who, kind);
    return COMMAND_OK;
}

QString DynamicParameterProcessor::joined(const QString& text, const Index& index)
{
    return text + index.tail();
}

QString DynamicParameterProcessor::onNewLine(const QString& text, const Index& index)
{
    return text + QStringLiteral("\naddress=") + index.tail();
}

void DynamicParameterProcessor::answer(QVariant& result, int type, const QVariant& value)
{
    result = QVariant::fromValue(DynamicGetResultValue(type, value));
}

bool DynamicParameterProcessor::presentValue(const QString& who, const QVariant& value, QVariant& accepted)
{
    if (value.isNull()) {
        LogSystem::instance()->error(who, QStringLiteral("New setting value is null."));
        return false;
    }
    accepted = value;
    return true;
}

bool DynamicParameterProcessor::integerValue(const QString& who, const QVariant& value, QVariant& accepted)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok) {
        LogSystem::instance()->error(who, QStringLiteral("Input parameter is not an integer: value=") + value.toString());
        return false;
    }
    accepted = number;
    return true;
}

bool DynamicParameterProcessor::typedValue(const QString& who, const Target& target, const QVariant& value,
                                           QVariant& typed)
{
    // Non-float parameters take the value unchanged.
    if (target.parameter->type() != qel_core::network::FLOAT) {
        typed = value;
        return true;
    }
    QByteArray bytes;
    if (value.userType() == QMetaType::QByteArray)
        bytes = value.toByteArray();
    else if (value.userType() == QMetaType::QString)
        bytes = value.toString().toUtf8(); // the octets of an OCTET STRING, which the MIB leaf read as UTF-8
    int bits = 0;
    // Any other variant type leaves bytes null and is refused, just like bytes that bytesToInt32
    // rejects.
    if (bytes.isNull() || !DataConverter::bytesToInt32(bytes.constData(), bytes.size(), &bits)) {
        // refuse's return value is dropped; only its log record is wanted.
        refuse(who, onNewLine(QStringLiteral("Input value is not QByteArray from snmp opaque set request"),
                              target.index));
        return false;
    }
    float single = 0;
    // memcpy reuses the 32 integer bits as an IEEE float. For example, bits 0x3F800000 give 1.0f.
    std::memcpy(&single, &bits, sizeof single);
    typed = QVariant::fromValue(single);
    return true;
}

CommandResult DynamicParameterProcessor::writeProperty(const Target& target, const char* name, const QVariant& value)
{
    return Setter::setProperty(target.parameter.data(), QString::fromLatin1(name), value) ? COMMAND_OK
                                                                                          : COMMAND_ERROR;
}
