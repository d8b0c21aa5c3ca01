/*
 * The display alias of an enumerated value, copied like a value even though it is a QObject.
 * Copies take the text, the visible flag and the dynamic command property, but not the parent.
 * Equality compares only the text and the visible flag, so two aliases that differ only in their
 * command compare equal.
 */
#include "model/alias.h"

#include <QVariant>

namespace {

const char kCommand[] = "command";

} // namespace

Alias::Alias(QString value, QObject* parent)
    : QObject(parent)
    , m_text(value)
{
}

Alias::Alias(const Alias& other)
    : QObject(nullptr)
    , m_text(other.m_text)
    , m_visible(other.m_visible)
{
    const QVariant command = other.property(kCommand);
    if (command.isValid())
        setProperty(kCommand, command);
}

Alias& Alias::operator=(const Alias& other)
{
    if (this == &other)
        return *this;
    m_text = other.m_text;
    m_visible = other.m_visible;
    // Setting an invalid value removes a dynamic property, so a copy without a command has none.
    setProperty(kCommand, other.property(kCommand));
    return *this;
}

Alias::~Alias() = default;

bool Alias::operator==(const Alias& other) const
{
    return m_visible == other.m_visible && m_text == other.m_text;
}

QString Alias::text() const
{
    return m_text;
}

bool Alias::isVisible() const
{
    return m_visible;
}

QVariant Alias::command() const
{
    return property(kCommand);
}

void Alias::setCommand(const QVariant& command)
{
    setProperty(kCommand, command);
}

void Alias::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    // The signal is emitted only on a real change, which matches the NOTIFY of the visible
    // property.
    emit visibleChanged();
}
