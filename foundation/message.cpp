/*
 * A log record holds who, what, a numeric type and a source, and is stamped with the local date
 * and time when made. A fixed table maps each type to its name and back. setDate and setTime
 * overwrite the stamp from text.
 */
#include "foundation/message.h"

#include "foundation/localclock.h"

namespace {

struct TypeName
{
    LogMessageType type;
    const char *name;
};

// typeName and typeFromName both scan this table in order.
const TypeName typeNames[] = {
    {LogMessageType::Complete, "Complete"},
    {LogMessageType::Debug, "Debug"},
    {LogMessageType::Warning, "Warning"},
    {LogMessageType::Error, "Error"},
    {LogMessageType::SystemComplete, "SystemComplete"},
    {LogMessageType::SystemDebug, "SystemDebug"},
    {LogMessageType::SystemWarning, "SystemWarning"},
    {LogMessageType::SystemError, "SystemError"},
    {LogMessageType::UserAction, "UserAction"},
    {LogMessageType::UnknownMessage, "UnknownMessage"},
};

} // namespace

Message::Message()
    : m_who(QStringLiteral("Unknown"))
    , m_what(QStringLiteral("Unknown"))
    , m_type(int(LogMessageType::UnknownMessage))
{
    stamp();
}

// An empty source makes the source the same as who.
Message::Message(const QString &who, const QString &what, int type, const QString &source)
    : m_who(who)
    , m_what(what)
    , m_type(type)
    , m_source(source.isEmpty() ? who : source)
{
    stamp();
}

void Message::stamp()
{
    // One reading of the local clock gives both.
    const QDateTime now = LocalClock::now();
    m_time = now.time();
    m_date = now.date();
}

Message::Message(const Message &other) = default;
Message &Message::operator=(const Message &other) = default;
Message::~Message() = default;

QString Message::who() const
{
    return m_who;
}

QString Message::what() const
{
    return m_what;
}

QTime Message::time() const
{
    return m_time;
}

int Message::type() const
{
    return m_type;
}

QDate Message::date() const
{
    return m_date;
}

QString Message::source() const
{
    return m_source;
}

bool Message::isSystem() const
{
    // The system types are taken as the value range from SystemComplete to SystemError.
    return m_type >= int(LogMessageType::SystemComplete) && m_type <= int(LogMessageType::SystemError);
}

void Message::setDate(const QString &date)
{
    // Text not in yyyy-MM-dd form leaves an invalid date.
    m_date = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
}

void Message::setTime(const QString &time)
{
    // Text not in hh:mm:ss form leaves an invalid time.
    m_time = QTime::fromString(time, QStringLiteral("hh:mm:ss"));
}

QString Message::typeName(int type)
{
    for (const TypeName &entry : typeNames) {
        if (int(entry.type) == type)
            return QString::fromLatin1(entry.name);
    }
    // Any number not in the table gives "Unknow", which typeFromName does not map back.
    return QStringLiteral("Unknow");
}

int Message::typeFromName(const QString &name)
{
    for (const TypeName &entry : typeNames) {
        // UnknownMessage is skipped here, yet a miss returns it anyway. The match is exact and
        // case-sensitive, so "error" also gives UnknownMessage.
        if (entry.type != LogMessageType::UnknownMessage && name == QLatin1String(entry.name))
            return int(entry.type);
    }
    return int(LogMessageType::UnknownMessage);
}
