/*
 * Holds the default behaviour of every processor. stop answers OK and progress reports nothing.
 * set records the value under a mutex before it hands the value to setx, and finish signals only
 * for blocking processors.
 */
#include "commands/commandinterface.h"

#include <QMutexLocker>

CommandInterface::CommandInterface(QObject* parent)
    : QObject(parent)
{
}

CommandInterface::~CommandInterface() = default;

CommandResult CommandInterface::stop()
{
    return COMMAND_OK;
}

bool CommandInterface::progress(quint8& percent)
{
    Q_UNUSED(percent)
    return false;
}

CommandResult CommandInterface::set(const QVariant& value)
{
    {
        // The inner scope frees the mutex before setx, and the value is kept even when setx
        // refuses it.
        QMutexLocker locker(&m_lastValueMutex);
        m_lastValue = value;
    }
    return setx(value);
}

void CommandInterface::finish(CommandResult result)
{
    if (isBlocking())
        emit commandFinished(result);
}

QVariant CommandInterface::lastValue() const
{
    QMutexLocker locker(&m_lastValueMutex);
    return m_lastValue;
}
