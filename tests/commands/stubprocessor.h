/*
 * StubProcessor is a command processor whose answers come from public fields the test fills in
 * before calling, and it counts and records every get, set and stop it receives. Setting
 * finishAtOnce or finishOnStop makes the stub end its own command through finish(), with setAnswer
 * or COMMAND_CANCELLED, so a blocking stub can end inside the same call. CollectingSaver keeps
 * every log message it is handed. Its readers first flush the event loop, because records arrive
 * as queued calls to appendMessage.
 */
#pragma once

#include "commands/commandinterface.h"
#include "foundation/abstractlogsaver.h"
#include "foundation/message.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QList>
#include <QStringList>

// A processor whose answers the test chooses.
class StubProcessor : public CommandInterface
{
    Q_OBJECT
public:
    StubProcessor(ProcessorCommand type, bool blocking, QObject* parent = nullptr)
        : CommandInterface(parent), m_type(type), m_blocking(blocking)
    {
    }

    // Counts the call and records the request first, so a test sees every get even when getAnswer
    // is a failure.
    CommandResult get(const QVariant& request, QVariant& result) override
    {
        ++gets;
        requests.append(request);
        result = getValue;
        return getAnswer;
    }
    // finish(setAnswer) runs before the same answer is returned, so with finishAtOnce a blocking
    // stub reports its end before setx has even returned.
    CommandResult setx(const QVariant& value) override
    {
        ++sets;
        values.append(value);
        if (finishAtOnce)
            finish(setAnswer);
        return setAnswer;
    }
    // With finishOnStop, the stub ends its command as cancelled whatever stopAnswer it returns.
    CommandResult stop() override
    {
        ++stops;
        if (finishOnStop)
            finish(COMMAND_CANCELLED);
        return stopAnswer;
    }
    bool isBlocking() const override { return m_blocking; }
    ProcessorCommand type() const override { return m_type; }
    // Always reports success, with whatever percent the test put in progressValue.
    bool progress(quint8& percent) override
    {
        percent = progressValue;
        return true;
    }

    QVariant getValue = QStringLiteral("42");
    CommandResult getAnswer = COMMAND_OK;
    CommandResult setAnswer = COMMAND_OK;
    CommandResult stopAnswer = COMMAND_OK;
    bool finishAtOnce = false;
    bool finishOnStop = false;
    quint8 progressValue = 0;
    // The counters are atomic, but the values and requests lists are plain QLists with no lock.
    QAtomicInt gets = 0;
    QAtomicInt sets = 0;
    QAtomicInt stops = 0;
    QList<QVariant> values;
    QList<QVariant> requests;

private:
    ProcessorCommand m_type;
    bool m_blocking;
};

// Collects every log record; records arrive through the event loop.
class CollectingSaver : public AbstractLogSaver
{
    Q_OBJECT
public:
    using AbstractLogSaver::AbstractLogSaver;
    QList<Message> messages;

    // Delivers posted events and then processes pending ones, so records already queued reach
    // messages first. An empty who keeps every record; any other who keeps only the records whose
    // who() matches it.
    QStringList texts(const QString& who = QString())
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QStringList result;
        for (const Message& message : messages)
            if (who.isEmpty() || message.who() == who)
                result << message.what();
        return result;
    }
    // Flushes first, so records posted before the call are dropped too, instead of arriving after
    // the clear.
    void clear()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        messages.clear();
    }
public slots:
    void appendMessage(const Message& message) override { messages.append(message); }
};
