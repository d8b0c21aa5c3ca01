#include "agent/armcommandinitializationcontroller.h"

#include "agent/kavrixmapmanager.h"
#include "commands/allowedvaluedynamicprocessor.h"
#include "commands/avaryprioritydynamicprocessor.h"
#include "commands/blocknamedynamicprocessor.h"
#include "commands/clearnetworkconfigprocessor.h"
#include "commands/clearroutingtableprocessor.h"
#include "commands/commandinterface.h"
#include "commands/connectionnptypeprocessor.h"
#include "commands/controlmodedynamicprocessor.h"
#include "commands/currentdateprocessor.h"
#include "commands/currentvaluedynamicprocessor.h"
#include "commands/executentpdateprocessor.h"
#include "commands/gatewayprocessor.h"
#include "commands/getmapprocessor.h"
#include "commands/ipaddressprocessor.h"
#include "commands/kavrixconditionprocessor.h"
#include "commands/netmaskprocessor.h"
#include "commands/parameterformatdynamicprocessor.h"
#include "commands/parameternamedynamicprocessor.h"
#include "commands/paramtrapcurrentsourceprocessor.h"
#include "commands/paramtrapsource1processor.h"
#include "commands/processormanager.h"
#include "commands/routingprocessor.h"
#include "commands/routingtableprocessor.h"
#include "commands/stationtrapcurrentsourceprocessor.h"
#include "commands/stationtrapsource1processor.h"
#include "commands/thresholdmaxdynamicprocessor.h"
#include "commands/thresholdmindynamicprocessor.h"
#include "commands/updatenetworkconfigprocessor.h"
#include "foundation/logsystem.h"
#include "model/anetwork.h"
#include "model/map.h"

#include <QDebug>

using qel_core::network::ANetwork;

namespace {

bool initError(const QString &text)
{
    qCritical().noquote() << "ArmCommandInitializationController::init" << QStringLiteral(" ") + text;
    LogSystem::instance()->error(QStringLiteral("ArmCommandInitializationController::init"), text);
    return false;
}

} // namespace

ArmCommandInitializationController::ArmCommandInitializationController(
    ISettings *settings, const QString &outputFolder)
    : m_outputFolder(outputFolder)
    , m_settings(settings)
{ }

ArmCommandInitializationController::~ArmCommandInitializationController() = default;

bool ArmCommandInitializationController::init()
{
    if (!m_trapAddressUpdater)
        return initError(QStringLiteral("ITrapAddressUpdater is not specified!"));
    if (!m_mapManager)
        return initError(QStringLiteral("KavrixMapManager is not specified!"));
    m_manager = ProcessorManager::instance();
    if (!m_manager)
        return initError(QStringLiteral("ProcessorManager is not exist!"));
    const QSharedPointer<qel_core::network::Map> map = m_mapManager->map(KavrixMapManager::MAP_NAME);
    if (!map)
        return initError(QStringLiteral("Can not get map!"));
    const QSharedPointer<ANetwork> network = map->network();
    if (!network)
        return initError(QStringLiteral("Can not get network!"));
    createProcessors(network);
    return true;
}

template <typename Processor> void ArmCommandInitializationController::addStopping(Processor *processor)
{
    processor->attach(static_cast<IStopObserver *>(this));
    m_stopSubjects.insert(processor->type(), processor);
    add(processor);
}

template <typename Processor> void ArmCommandInitializationController::addRestarting(Processor *processor)
{
    processor->attach(static_cast<IRestartObserver *>(this));
    m_restartSubjects.insert(processor->type(), processor);
    add(processor);
}

template <typename Processor>
void ArmCommandInitializationController::addResettingStartTime(Processor *processor)
{
    processor->attach(static_cast<IResetStartTimeObserver *>(this));
    m_resetStartTimeSubjects.insert(processor->type(), processor);
    add(processor);
}

void ArmCommandInitializationController::createProcessors(const QSharedPointer<ANetwork> &network)
{
    addStopping(new IPAddressProcessor(m_settings));
    add(new NetmaskProcessor(m_settings));
    add(new GatewayProcessor(m_settings));
    add(new ConnectionNPTypeProcessor(network, m_settings, m_mapManager));
    add(new ParamTrapSource1Processor);
    add(new StationTrapSource1Processor);
    add(new ParamTrapCurrentSourceProcessor(m_settings));
    add(new StationTrapCurrentSourceProcessor(m_settings));
    add(new KavrixConditionProcessor);
    add(new GetMapProcessor(m_settings, m_mapManager));
    addResettingStartTime(new ExecuteNtpDateProcessor(m_settings));
    addResettingStartTime(new CurrentDateProcessor(m_settings));
    add(new RoutingProcessor(network));
    add(new RoutingTableProcessor(network, m_settings, m_mapManager));
    add(new UpdateNetworkConfigProcessor(network));
    add(new ClearNetworkConfigProcessor(network, m_mapManager));
    add(new ClearRoutingTableProcessor(network, m_settings, m_mapManager));
    add(new BlockNameDynamicProcessor(network));
    add(new ParameterNameDynamicProcessor(network));
    add(new CurrentValueDynamicProcessor(network));
    add(new ThresholdMinDynamicProcessor(network));
    add(new ThresholdMaxDynamicProcessor(network));
    add(new AllowedValueDynamicProcessor(network));
    add(new ControlModeDynamicProcessor(network));
    add(new AvaryPriorityDynamicProcessor(network));
    // The dynamic table's format column is served as well, after the others.
    add(new ParameterFormatDynamicProcessor(network));
}

void ArmCommandInitializationController::add(CommandInterface *processor)
{
    m_processors.insert(processor->type(), processor);
    m_manager->registerProcessor(processor);
}

namespace {

// Detaches the observer from every subject whose processor still lives: a second clear comes after the
// processors have gone.
template <typename Subject, typename Observer>
void detachLive(const QHash<ProcessorCommand, Subject *> &subjects,
    const QHash<ProcessorCommand, QPointer<CommandInterface>> &processors, Observer *observer)
{
    for (auto it = subjects.cbegin(); it != subjects.cend(); ++it) {
        if (processors.value(it.key()))
            it.value()->detach(observer);
    }
}

} // namespace

void ArmCommandInitializationController::clear()
{
    detachLive(m_stopSubjects, m_processors, static_cast<IStopObserver *>(this));
    detachLive(m_restartSubjects, m_processors, static_cast<IRestartObserver *>(this));
    detachLive(m_resetStartTimeSubjects, m_processors, static_cast<IResetStartTimeObserver *>(this));
    for (const QPointer<CommandInterface> &processor : qAsConst(m_processors)) {
        if (processor)
            processor->deleteLater();
    }
}

void ArmCommandInitializationController::stop()
{
    AbstractStopSubject::notify();
}

void ArmCommandInitializationController::restart()
{
    AbstractRestartSubject::notify();
}

void ArmCommandInitializationController::resetStartTime()
{
    AbstractResetStartTimeSubject::notify();
}
