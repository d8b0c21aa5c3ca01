#pragma once

#include "commands/abstractresetstarttimesubject.h"
#include "commands/abstractrestartsubject.h"
#include "commands/iresetstarttimeobserver.h"
#include "commands/irestartobserver.h"
#include "commands/processorcommand.h"
#include "foundation/abstractstopsubject.h"
#include "foundation/icontroller.h"
#include "foundation/istopobserver.h"

#include <QHash>
#include <QPointer>

class CommandInterface;
class ITrapAddressUpdater;
class KavrixMapManager;

// What the agent touches of the command initialisation: the trap-address updater and the map
// manager it hands in, the processors created by init, and the three subjects (stop, restart, reset
// of the start time) through which the processors' notifications reach the agent and the shutdown
// controller. It observes the processors' subjects and relays what they tell.
class AbstractCommandInitializationController : public IController,
                                                public IStopObserver,
                                                public IRestartObserver,
                                                public IResetStartTimeObserver,
                                                public AbstractStopSubject,
                                                public AbstractRestartSubject,
                                                public AbstractResetStartTimeSubject
{
public:
    AbstractCommandInitializationController();
    ~AbstractCommandInitializationController() override;

    void setTrapAddressUpdater(ITrapAddressUpdater *updater);
    void setMapManager(KavrixMapManager *manager);

    // The processor that init filed under the id; null when none was created.
    QPointer<CommandInterface> processor(ProcessorCommand command) const;
    // Every processor that init filed, by command id.
    QHash<ProcessorCommand, QPointer<CommandInterface>> processors() const;

    // The controller's own subjects, for the observers that attach to them.
    IStopSubject &stopSubject() { return *this; }
    IRestartSubject &restartSubject() { return *this; }
    IResetStartTimeSubject &resetStartTimeSubject() { return *this; }

protected:
    ITrapAddressUpdater *m_trapAddressUpdater = nullptr;
    KavrixMapManager *m_mapManager = nullptr;
    QHash<ProcessorCommand, QPointer<CommandInterface>> m_processors;
};
