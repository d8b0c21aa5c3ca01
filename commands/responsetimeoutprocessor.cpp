/*
 * Reads the NP response time-out from one station and writes it to the settings and to every
 * station. A get refreshes the manager, works out the station address from the stored NP address,
 * and looks that station up in the NP network under the mutex. A set checks the range 1 to 60,
 * stores the value, and then hands it to the manager through changeManager. The manager change is
 * not checked: once the value is stored, the set answers COMMAND_OK.
 */
#include "commands/responsetimeoutprocessor.h"

#include "commands/settingsvalue.h"
#include "discovery/npmanager.h"
#include "foundation/constants.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"

#include <QMutexLocker>

namespace {

// The key keeps the spelling "responce-timeout" that the settings use.
const SettingsValue kTimeout(QStringLiteral("responce-timeout"), DEVICE_STATE_BRANCH);
const SettingsValue kNpAddress(NP_ADDRESS_KEY, DEVICE_CONFIGURATION_BRANCH);

} // namespace

ResponseTimeoutProcessor::ResponseTimeoutProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                   ISettings* settings, QObject* parent)
    : AgentSettingsProcessor(network, settings, parent)
{
}

ResponseTimeoutProcessor::~ResponseTimeoutProcessor() = default;

CommandResult ResponseTimeoutProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    if (!networkSpecified())
        return COMMAND_ERROR;
    int number = 0;
    // A failed read or a number of 256 or more falls back to address 1; e.g. a stored 300 gives 1,
    // and a stored 7 gives 7.
    const quint8 address = kNpAddress.readInt(m_settings, number) && number < 256 ? quint8(number) : 1;
    QMutexLocker lock(&m_mutex);
    const QSharedPointer<np::network::NpNetwork> network = npNetwork();
    const QSharedPointer<np::network::TarvexNpDevice> station =
        network ? network->deviceByAddress(address) : QSharedPointer<np::network::TarvexNpDevice>();
    // Without an NP network, or without a station at that address, the get answers COMMAND_ERROR.
    if (!station)
        return COMMAND_ERROR;
    result = station->timeout();
    return COMMAND_OK;
}

CommandResult ResponseTimeoutProcessor::setx(const QVariant& value)
{
    bool ok = false;
    // A null value leaves ok false; e.g. 60 passes the range check, while 0 and 61 are refused.
    const int seconds = value.isNull() ? 0 : value.toInt(&ok);
    if (!ok || seconds < 1 || seconds > 60)
        return COMMAND_ERROR;
    // The value is stored first: a failed write leaves the manager and the stations unchanged.
    if (!kTimeout.write(m_settings, seconds))
        return COMMAND_ERROR;
    int held = 0;
    // Neither changeManager's answer nor held is read: once the value is stored, the set succeeds.
    changeManager(
        [seconds](np::network::NpManager& manager) {
            manager.setTimeoutEverywhere(seconds);
            return seconds;
        },
        held);
    return COMMAND_OK;
}

ProcessorCommand ResponseTimeoutProcessor::type() const
{
    return RESPONSE_TIMEOUT_COMMAND;
}
