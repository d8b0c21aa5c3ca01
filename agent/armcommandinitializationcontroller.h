#pragma once

#include "agent/abstractcommandinitializationcontroller.h"

#include <QSharedPointer>
#include <QString>

class ISettings;
class ProcessorManager;

namespace qel_core {
namespace network {
class ANetwork;
}
} // namespace qel_core

// The board's command initialisation: creates every command processor in the main thread,
// registers it with the processor manager under its command id and wires the processors that
// announce a stop, a restart or a clock change to this controller, which relays to the agent and
// the shutdown controller. Not a QObject; lives on main's stack for the whole run.
class ArmCommandInitializationController : public AbstractCommandInitializationController
{
public:
    // Generated files (MIB modules, alarm tables) go to outputFolder; without one, the MIB
    // generation processor is not created.
    ArmCommandInitializationController(ISettings *settings, const QString &outputFolder);
    ~ArmCommandInitializationController() override;

    bool init() override;
    // Unwires the processors and schedules them for deletion.
    void clear() override;

    void stop() override;
    void restart() override;
    void resetStartTime() override;

private:
    void createProcessors(const QSharedPointer<qel_core::network::ANetwork> &network);
    // Files the processor in the table and registers it with the manager.
    void add(CommandInterface *processor);
    template <typename Processor> void addStopping(Processor *processor);
    template <typename Processor> void addRestarting(Processor *processor);
    template <typename Processor> void addResettingStartTime(Processor *processor);

    QHash<ProcessorCommand, IStopSubject *> m_stopSubjects;
    QHash<ProcessorCommand, IRestartSubject *> m_restartSubjects;
    QHash<ProcessorCommand, IResetStartTimeSubject *> m_resetStartTimeSubjects;
    QString m_outputFolder;
    ISettings *m_settings;
    ProcessorManager *m_manager = nullptr;
};
