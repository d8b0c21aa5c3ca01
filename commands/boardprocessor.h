#pragma once

#include "commands/commandinterface.h"
#include "foundation/processrunner.h"

#include <QString>
#include <QStringList>

class IArmSettings;
class ISettings;

// Base of the processors that act on the board itself: they keep the settings controller they were
// given and run the board's programs through the runner, in the calling thread.
class BoardProcessor : public CommandInterface
{
    Q_OBJECT
public:
    // ifconfig, route, date and top are waited for at most this long.
    static const int PROGRAM_TIME_OUT_MS = 30000;

    BoardProcessor(ISettings* settings, const ProcessRunner& runner, QObject* parent = nullptr);
    ~BoardProcessor() override;

protected:
    // The settings controller as the board's; null when there is none or it is not the board's.
    IArmSettings* board() const;
    // Runs the program for at most PROGRAM_TIME_OUT_MS and answers its exit code (-2 not started,
    // -1 crashed or killed at the time-out); a code other than 0 is logged as an error under who.
    static int execute(const ProcessRunner& runner, const QString& who, const QString& program,
                       const QStringList& arguments);
    // True for an IPv4 address; otherwise an error under who: emptyText for the empty text, else
    // "<name> is not an IPv4 address: " and the text.
    static bool acceptAddress(const QString& who, const QString& text, const QString& emptyText,
                              const QString& name);

    ISettings* const m_settings;
    const ProcessRunner m_runner;
};
