/*
 * Dispatches one client report by its reason. Message values are joined into one debug line. An
 * online change builds a station trap record. An alarm raised or cleared builds a parameter trap
 * record, after the device, block and telemetry parameter are looked up in the network. Each
 * record gets its time and kind and goes to its strategy as a one-element list. A missing lookup
 * or a value that is not an int is logged as an error under one source name, and the report is
 * then dropped.
 */
#include "agent/trapproduction.h"

#include "agent/isnmptrapsenderstrategy.h"
#include "agent/parametertrapinfo.h"
#include "agent/stationtrapinfo.h"
#include "agent/traptexts.h"
#include "foundation/logsystem.h"
#include "model/ablock.h"
#include "model/anetwork.h"
#include "model/clientreportindex.h"
#include "model/nptparameter.h"
#include "model/tarvexnpdevice.h"
#include "model/tparameter.h"
#include "snmp/snmpvalueconverters.h"

using qel_core::network::ClientReasonType;
namespace report = qel_core::network::report;

namespace trapproduction {

namespace {

// Every log record written by this file is filed under this source name.
const QString WHO = QStringLiteral("KavrixMapManager::onMakeClientsReport");

void logDebug(const QString& text)
{
    LogSystem::instance()->debug(WHO, text);
}

void logError(const QString& text)
{
    LogSystem::instance()->error(WHO, text);
}

QSharedPointer<np::network::TarvexNpDevice> npDevice(const qel_core::network::ANetwork& network, int id)
{
    // Null when the id names no device, or names a device of another class.
    return network.device(id).dynamicCast<np::network::TarvexNpDevice>();
}

void sendOne(ISnmpTrapSenderStrategy* strategy, const QSharedPointer<SnmpTrapInfo>& record)
{
    // With a null strategy, the record is built and logged but not sent.
    if (strategy)
        strategy->send(QList<QSharedPointer<SnmpTrapInfo>>{record});
}

void message(const QList<QVariant>& values)
{
    QString text;
    for (const QVariant& value : values) {
        // Values that do not convert to text are skipped, and each kept value is followed by a
        // space, e.g. "a" and 3 give "a 3 ".
        if (value.canConvert<QString>())
            text += value.toString() + QLatin1Char(' ');
    }
    // A report with no text values logs nothing.
    if (!text.isEmpty())
        logDebug(text);
}

void station(const QList<QVariant>& values, const qel_core::network::ANetwork& network,
             ISnmpTrapSenderStrategy* strategy)
{
    // Lists shorter than the device values plus the network id are ignored, with no log record.
    if (values.size() < report::OnlineDeviceValueCount + 1)
        return;
    // The address stays 0 when the id is not an int or names no NP device; the trap is still
    // logged and sent.
    quint8 sid = 0;
    bool ok = false;
    const int id = values.at(report::OnlineDeviceId).toInt(&ok);
    if (ok) {
        if (const QSharedPointer<np::network::TarvexNpDevice> device = npDevice(network, id))
            sid = device->networkAddress();
    }
    // Not checked: a value that does not convert to bool reads as false, i.e. offline.
    const bool online = values.at(report::OnlineState).toBool();
    logDebug(traptexts::station(sid, online));
    QSharedPointer<StationTrapInfo> record(new StationTrapInfo);
    record->time = QDateTime::currentDateTime();
    record->kind = SnmpTrapInfo::STATION_TRAP;
    record->sid = sid;
    record->online = online;
    sendOne(strategy, record);
}

// The title of each alarm type in the log; every type above 4 reads as a reminder.
QString logTitle(quint8 type)
{
    switch (type) {
    case 0:
        return traptexts::norm();
    case 1:
        return QStringLiteral("Сообщение");
    case 2:
        return QStringLiteral("Извещение");
    case 3:
        return QStringLiteral("Предупреждение");
    case 4:
        return QStringLiteral("Авария");
    default:
        return QStringLiteral("Напоминание об аварии");
    }
}

// Fills the limit texts of the record and answers the range text: the normal value of a parameter
// with value aliases, else whichever limits are set.
QString limits(const qel_core::network::TParameter& parameter, ParameterTrapInfo& record)
{
    // A parameter with value aliases shows only its normal value, and the min and max texts stay
    // empty.
    if (parameter.hasAliases()) {
        record.normvalue = parameter.normal().toString();
        return traptexts::range(traptexts::RangeShape::Norm, record.normvalue, QString(), QString());
    }
    const QVariant min = parameter.minC();
    const QVariant max = parameter.maxC();
    traptexts::RangeShape shape = traptexts::RangeShape::Both;
    // Both limits set, or neither, keeps Both; with neither set, both texts come from invalid
    // variants and are empty, so the range reads "[/]".
    if (min.isValid() && !max.isValid())
        shape = traptexts::RangeShape::MinOnly;
    else if (!min.isValid() && max.isValid())
        shape = traptexts::RangeShape::MaxOnly;
    // Only the limits that the shape shows are written to the record, e.g. min 5 alone gives
    // minvalue "5", an empty maxvalue and the range "[5/]".
    if (shape != traptexts::RangeShape::MaxOnly)
        record.minvalue = min.toString();
    if (shape != traptexts::RangeShape::MinOnly)
        record.maxvalue = max.toString();
    return traptexts::range(shape, QString(), record.minvalue, record.maxvalue);
}

// Reads the value at the position as an int; logs the text when it is none.
bool intAt(const QList<QVariant>& values, int position, int& out, const QString& errorText)
{
    bool ok = false;
    // On failure toInt yields 0, so out is 0 whenever false is returned.
    out = values.at(position).toInt(&ok);
    if (!ok)
        logError(errorText);
    return ok;
}

void parameter(ClientReasonType reason, const QList<QVariant>& values,
               const qel_core::network::ANetwork& network, ISnmpTrapSenderStrategy* strategy)
{
    // Unlike the station case, a short list is logged as an error.
    if (values.size() < report::AlarmDeviceValueCount + 1) {
        logError(QStringLiteral("Incorrect number of elements of AvaryOnParameterReason list"));
        return;
    }
    QSharedPointer<ParameterTrapInfo> record(new ParameterTrapInfo);
    // Only a raised alarm carries a severity; a cleared one keeps the type that ParameterTrapInfo
    // is built with.
    if (reason == qel_core::network::AvaryOnParameterReason) {
        int severity = 0;
        if (!intAt(values, report::AlarmSeverity, severity,
                   QStringLiteral("First element of AvaryOnParameterReason list is not AvaryType")))
            return;
        // Truncated to 8 bits, e.g. 260 becomes 4.
        record->type = quint8(severity);
    }
    int deviceId = 0;
    if (!intAt(values, report::AlarmDeviceId, deviceId,
               QStringLiteral("Sixth element of AvaryOnParameterReason list is not int (dev_id)")))
        return;
    const QSharedPointer<np::network::TarvexNpDevice> device = npDevice(network, deviceId);
    if (!device) {
        logError(QStringLiteral("Device is not found. dev_id=") + QString::number(deviceId));
        return;
    }
    // The checks short-circuit: the first position that is not an int logs its own text, and the
    // later positions are not read.
    if (!intAt(values, report::AlarmBlockId, record->moduleId,
               QStringLiteral("Seventh element of AvaryOnParameterReason list is not int (dev_id)"))
        || !intAt(values, report::AlarmBlockVersion, record->moduleVersion,
                  QStringLiteral("Eighth element of AvaryOnParameterReason list is not int (dev_id)"))
        || !intAt(values, report::AlarmParameterId, record->parameterId,
                  QStringLiteral("Ninth element of AvaryOnParameterReason list is not int (dev_id)")))
        return;
    // The block is looked up by the pair of module id and module version.
    const QSharedPointer<qel_core::network::ABlock> block
        = device->block(QList<QVariant>{record->moduleId, record->moduleVersion});
    if (!block) {
        logError(QStringLiteral("Block is not found: ") + QString::number(record->moduleId)
                 + QString::number(record->moduleVersion));
        return;
    }
    // Alarms come only from telemetry parameters; anything else counts as not found.
    const QSharedPointer<qel_core::network::TParameter> telemetry
        = block->parameter(record->parameterId).dynamicCast<qel_core::network::TParameter>();
    if (!telemetry) {
        logError(QStringLiteral("Parameter is not found: ") + QString::number(record->parameterId));
        return;
    }
    // qobject_cast yields null for a telemetry parameter that is not an NP one, and the syntax
    // then comes from the generic type.
    const np::network::NpTParameter* npTelemetry = qobject_cast<np::network::NpTParameter*>(telemetry.data());
    record->syntax = basicDataTypeName(npTelemetry ? npTelemetry->dataType() : telemetry->type());
    // Fills the record's normal, min or max text before the range text for the log is built from
    // them.
    const QString range = limits(*telemetry, *record);
    record->pname = values.at(report::AlarmDisplayName).toString();
    record->cvalue = values.at(report::AlarmDisplayText).toString();
    record->sid = device->networkAddress();
    // The block hash in upper-case hex, a dash, then the parameter title, e.g. hash bytes 0x1a
    // 0x2b and title T give "1A2B-T".
    record->pid = QString::fromLatin1(block->hash().toHex().toUpper()) + QLatin1Char('-') + telemetry->title();
    // Logged before the time and kind are set; the title comes from the record's type, so a
    // cleared alarm reads as its type's title.
    logDebug(traptexts::parameter(logTitle(record->type), record->sid, record->pname, record->cvalue, range,
                                  record->type));
    record->time = QDateTime::currentDateTime();
    record->kind = SnmpTrapInfo::PARAMETER_TRAP;
    sendOne(strategy, record);
}

} // namespace

// stationStrategy serves only online changes, and parameterStrategy only serves alarms raised or
// cleared; either may be null.
void produce(ClientReasonType reason, const QList<QVariant>& values,
             const qel_core::network::ANetwork& network, ISnmpTrapSenderStrategy* stationStrategy,
             ISnmpTrapSenderStrategy* parameterStrategy)
{
    switch (reason) {
    case qel_core::network::MessageReason:
        message(values);
        break;
    case qel_core::network::OnlineChangeDeviceReason:
        station(values, network, stationStrategy);
        break;
    case qel_core::network::AvaryOnParameterReason:
    case qel_core::network::AvaryOffParameterReason:
        parameter(reason, values, network, parameterStrategy);
        break;
    // Any other reason is ignored.
    default:
        break;
    }
}

} // namespace trapproduction
