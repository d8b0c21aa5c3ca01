#include "commands/resettomanufacturersettingsprocessor.h"

#include "commands/processormanager.h"
#include "foundation/iarmsettings.h"
#include "model/setter.h"

#include <QAtomicInt>
#include <QSharedPointer>

ResetToManufacturerSettingsProcessor::ResetToManufacturerSettingsProcessor(ISettings* settings,
                                                                           const MapManagerLink& mapManager,
                                                                           QObject* parent)
    : CommandInterface(parent), m_settings(settings), m_mapManager(mapManager)
{
}

ResetToManufacturerSettingsProcessor::~ResetToManufacturerSettingsProcessor() = default;

CommandResult ResetToManufacturerSettingsProcessor::get(const QVariant& request, QVariant& result)
{
    Q_UNUSED(request)
    result = 0;
    return COMMAND_OK;
}

CommandResult ResetToManufacturerSettingsProcessor::setx(const QVariant& value)
{
    Q_UNUSED(value)
    IArmSettings* board = dynamic_cast<IArmSettings*>(m_settings);
    if (!board)
        return COMMAND_ERROR;
    // The controller reloads the settings store and writes its files anew: in its own thread, so
    // the store it makes lives there and not in this request thread. Nothing is dropped or closed
    // before that thread takes the work up; the setter drops work not taken up within its wait (it
    // never runs late) and waits for the end of work taken up.
    const MapManagerLink mapManager = m_mapManager;
    const QSharedPointer<QAtomicInt> reset = QSharedPointer<QAtomicInt>::create(0);
    const auto work = [board, mapManager, reset] {
        if (resetBoard(*board, mapManager))
            reset->storeRelease(1);
    };
    QObject* controller = dynamic_cast<QObject*>(m_settings);
    if (controller)
        Setter::invoke(controller, work);
    else
        work();
    if (!reset->loadAcquire())
        return COMMAND_ERROR;
    notify();
    return COMMAND_OK;
}

bool ResetToManufacturerSettingsProcessor::resetBoard(IArmSettings& board, const MapManagerLink& mapManager)
{
    ProcessorManager* processors = ProcessorManager::instance();
    processors->set(CLEAR_PACKET_QUEUE_COMMAND, 1);
    processors->clearDeferredQueue();
    processors->stopCurrentCommand();
    processors->set(CLEAR_PACKET_QUEUE_COMMAND, 1);
    // Open maps would be saved again by the reset, over the removed map files.
    if (!mapManager.closeMaps())
        return false;
    board.resetToFactorySettings();
    return true;
}

bool ResetToManufacturerSettingsProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand ResetToManufacturerSettingsProcessor::type() const
{
    return RESET_TO_MANUFACTURER_SETTINGS_COMMAND;
}
