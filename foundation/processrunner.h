#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs one board program (ifconfig, route, date, top, sh, ...) to its end within the call: no shell
// and no splitting of a command line, the arguments reach the program exactly as given; standard
// output and error are merged and kept. The program is looked up in the program folder when one is
// set (tests point it at fake executables), else on the PATH.
//
// The process is started, waited for and ended in the calling thread, without an event loop, and
// nothing of it is left behind: a process still running at the time-out is killed together with
// everything it started (it runs in a process group of its own). The program inherits none of the
// caller's descriptors: its input is /dev/null and its output and error the runner's pipe, also when
// the caller runs with its own standard descriptors closed. It is killed when the calling thread
// ends, also when the whole program is killed before the child has become the program.
class ProcessRunner
{
public:
    enum Outcome { NotStarted, Finished, Crashed, TimedOut };

    struct Result
    {
        Outcome outcome = NotStarted;
        // Valid when the outcome is Finished.
        int exitCode = -1;
        QByteArray output;

        // Finished with exit code 0.
        bool succeeded() const { return outcome == Finished && exitCode == 0; }
        // The exit code; -2 when the program did not start, -1 when it crashed or was killed.
        int code() const;
    };

    static const int NO_TIME_OUT = -1;

    // A wait limit other than NO_TIME_OUT shortens every wait to at most that many milliseconds.
    explicit ProcessRunner(const QString& programFolder = QString(), int waitLimitMs = NO_TIME_OUT);

    // Waits at most timeoutMs (NO_TIME_OUT: until the program ends).
    Result run(const QString& program, const QStringList& arguments, int timeoutMs) const;

    // The program and its arguments joined by blanks, for log texts.
    static QString commandLine(const QString& program, const QStringList& arguments);

    QString programFolder() const { return m_programFolder; }

private:
    // The file to run: in the program folder, else found on the PATH; empty when there is none.
    QString programPath(const QString& program) const;

    QString m_programFolder;
    int m_waitLimitMs;
};
