/*
 * Holds the current trap source id of one kind of trap in the settings under the key it is given.
 * get reads the stored id through ITrapSources::storedSource; setx stores a new id only if the
 * strategy set by setStrategy knows it.
 */
#include "commands/trapcurrentsourceprocessor.h"

#include "foundation/isettings.h"
#include "foundation/itrapsources.h"
#include "foundation/settingsglobal.h"

TrapCurrentSourceProcessor::TrapCurrentSourceProcessor(ISettings* settings, const QString& key,
                                                       ProcessorCommand command, QObject* parent)
    : CommandInterface(parent)
    , m_settings(settings)
    , m_key(key)
    , m_command(command)
{
}

TrapCurrentSourceProcessor::~TrapCurrentSourceProcessor() = default;

// Until a strategy is set, every set that changes the id is refused.
void TrapCurrentSourceProcessor::setStrategy(const QSharedPointer<ITrapSources>& strategy)
{
    m_strategy = strategy;
}

int TrapCurrentSourceProcessor::currentSource() const
{
    return ITrapSources::storedSource(m_key, m_settings);
}

bool TrapCurrentSourceProcessor::setCurrentSource(int id)
{
    // No settings, no strategy or an id the strategy does not know all refuse the change.
    if (!m_settings || !m_strategy || !m_strategy->hasSource(id))
        return false;
    // Stored as decimal text in the trap sources branch of the current settings.
    return SettingsGlobal::instance()->storeValue(
        QString::number(id), m_key, ITrapSources::SETTINGS_BRANCH, m_settings->settingsName());
}

CommandResult TrapCurrentSourceProcessor::get(const QVariant&, QVariant& result)
{
    result = currentSource();
    return COMMAND_OK;
}

CommandResult TrapCurrentSourceProcessor::setx(const QVariant& value)
{
    // toInt gives 0 for a value that is not a number, so such a value is treated as id 0.
    const int id = value.toInt();
    // Setting the current id again succeeds without asking the strategy and without writing
    // anything.
    if (id == currentSource())
        return COMMAND_OK;
    return setCurrentSource(id) ? COMMAND_OK : COMMAND_ERROR;
}

bool TrapCurrentSourceProcessor::isBlocking() const
{
    return false;
}

ProcessorCommand TrapCurrentSourceProcessor::type() const
{
    return m_command;
}
