/*
 * Handles command 21, the network segment. A set's text is checked by acceptStationSet, parsed
 * into addresses and written to the settings. The result is then applied in the model's thread,
 * where stations outside the new segment are deleted. After that the map is saved and a rebuild is
 * requested without waiting for it; onReconfiguredx only cuts the connection again. Both get and
 * the change to the model hold the processor's mutex.
 */
#include "commands/networksegmentprocessor.h"

#include "commands/settingsvalue.h"
#include "foundation/constants.h"
#include "foundation/logsystem.h"
#include "foundation/stationset.h"
#include "foundation/textutils.h"
#include "model/npnetwork.h"
#include "model/tarvexnpdevice.h"

#include <QMutexLocker>
#include <QRegularExpression>

namespace {

const SettingsValue kSegment(NETWORK_SEGMENT_KEY, NETWORK_CONFIGURATION_BRANCH);
// One slot signature serves both connect and disconnect, so the two always name the same slot.
const char* const kRebuilt = SLOT(onReconfiguredx(bool));

// In the model's thread: the segment and the stations that stay in the network.
void applySegment(np::network::NpNetwork& network, const QList<quint8>& segment)
{
    network.setSegment(segment);
    for (const QSharedPointer<np::network::TarvexNpDevice>& station : network.npDevices()) {
        // Example: with segment {1, 2} and stations at addresses 1, 2 and 9, only the station at 9
        // is deleted, by its id.
        if (!segment.contains(station->networkAddress()))
            network.deleteDevice(station->id());
    }
}

} // namespace

NetworkSegmentProcessor::NetworkSegmentProcessor(QSharedPointer<qel_core::network::ANetwork> network,
                                                 ISettings* settings, const MapManagerLink& mapManager,
                                                 QObject* parent)
    : AgentSettingsProcessor(network, settings, parent), m_mapManager(mapManager)
{
}

NetworkSegmentProcessor::~NetworkSegmentProcessor() = default;

bool NetworkSegmentProcessor::acceptStationSet(const QString& text, QString& accepted)
{
    // The static pattern is compiled once. Because it is anchored, it matches only a whole text of
    // exactly 254 digits.
    static const QRegularExpression bitmap(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{254}")));
    // A number item would read past a line break.
    if (hasControlCharacter(text))
        return false;
    // A bitmap is passed on unchanged; parseStationSet in setx turns it into addresses.
    if (bitmap.match(text).hasMatch()) {
        accepted = text;
        return true;
    }
    const QStringList items = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (items.isEmpty())
        return false;
    QStringList numbers;
    for (const QString& item : items) {
        bool ok = false;
        const int number = item.toInt(&ok);
        if (!ok)
            return false;
        // Example: "3,,7,300,9" gives "3,7": the empty item is skipped, and 300 ends the list, so
        // 9 is dropped. "3,x" is refused outright.
        if (number < 1 || number > 254)
            break;
        numbers << QString::number(number);
    }
    // Example: "0,5" stops at 0 and returns true with an empty accepted text.
    accepted = numbers.join(QLatin1Char(','));
    return true;
}

CommandResult NetworkSegmentProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    if (!networkSpecified())
        return COMMAND_ERROR;
    // The mutex keeps this read of the segment apart from a set that changes the model.
    QMutexLocker lock(&m_mutex);
    QString bitmap;
    stationsToBitmap(m_network->segment(), bitmap);
    result = bitmap;
    return COMMAND_OK;
}

CommandResult NetworkSegmentProcessor::setx(const QVariant& value)
{
    const QString who = QStringLiteral("NetworkSegmentProcessor::set");
    if (value.isNull() || !value.isValid()) {
        LogSystem::instance()->error(who, QStringLiteral("Input data is null."));
        return COMMAND_ERROR;
    }
    const QString text = value.toString();
    QString accepted;
    if (text.isEmpty() || !acceptStationSet(text, accepted)) {
        LogSystem::instance()->error(who, QStringLiteral("Can not validate station ids. data=") + text);
        return COMMAND_ERROR;
    }
    QList<quint8> segment;
    // The accepted text, whether a bitmap or a list, becomes a list of addresses. An empty list is
    // refused before anything is stored.
    parseStationSet(accepted, segment);
    if (segment.isEmpty()) {
        LogSystem::instance()->error(who, QStringLiteral("Can not extract station ids. data=") + accepted);
        return COMMAND_ERROR;
    }
    // The setting is written before the model changes, so a value the file cannot hold leaves the
    // network's segment and stations as they were.
    if (!kSegment.write(m_settings, accepted))
        return COMMAND_ERROR;
    {
        QMutexLocker lock(&m_mutex);
        // Without an NpNetwork the model is left alone, but the setting stays stored and the save
        // and rebuild still follow.
        const QSharedPointer<np::network::NpNetwork> network = npNetwork();
        // The lambda captures copies of the shared network pointer and the address list, because
        // it runs in the model's thread.
        if (network)
            runInModelThread([network, segment] { applySegment(*network, segment); });
    }
    // The segment is stored and applied, and the rebuild follows it: the answer says so also when the
    // map file cannot be written (the map manager logs why).
    m_mapManager.saveMaps();
    // The result of rebuild is ignored: without a map manager nothing is rebuilt, yet the set
    // still answers 0.
    m_mapManager.rebuild(this, kRebuilt);
    return COMMAND_OK;
}

void NetworkSegmentProcessor::onReconfiguredx(bool ok)
{
    Q_UNUSED(ok)
    // The command does not block: the outcome goes no further; the map manager has logged it.
    m_mapManager.forgetRebuild(this, kRebuilt);
}

ProcessorCommand NetworkSegmentProcessor::type() const
{
    return NETWORK_SEGMENT_COMMAND;
}
