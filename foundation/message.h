#pragma once

#include <QDate>
#include <QMetaType>
#include <QString>
#include <QTime>

// Record type of a log message (stored as int in Message); the names are what the log files show.
enum class LogMessageType : int
{
    Complete = 1,
    Debug = 2,
    Warning = 3,
    Error = 4,
    SystemComplete = 5,
    SystemDebug = 6,
    SystemWarning = 7,
    SystemError = 8,
    UserAction = 9,
    UnknownMessage = 10
};

// One log record, copied by value through queued connections.
class Message
{
public:
    Message();
    Message(const QString &who, const QString &what, int type, const QString &source = QString());
    Message(const Message &other);
    Message &operator=(const Message &other);
    virtual ~Message();

    QString who() const;
    QString what() const;
    QTime time() const;
    int type() const;
    QDate date() const;
    QString source() const;

    bool isSystem() const;

    // "yyyy-MM-dd" and "hh:mm:ss"; a text that does not fit gives an invalid value.
    void setDate(const QString &date);
    void setTime(const QString &time);

    static QString typeName(int type);
    static int typeFromName(const QString &name);

private:
    void stamp();

    QString m_who;
    QString m_what;
    QTime m_time;
    int m_type;
    QDate m_date;
    QString m_source;
};

Q_DECLARE_METATYPE(Message)
