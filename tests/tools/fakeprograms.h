#pragma once

// Fake board programs (ifconfig, route, date, top, sh, ...) for the processors' program runner: each
// is a small script in a folder of the test that appends its name and arguments to "calls.log",
// prints canned output, exits with a chosen code, or waits (held until released, or hanging until it
// is killed). No test ever reaches the real programs: the runner is pointed at this folder. The
// calls are recorded also while the test limits the size of the files it writes (FileSizeLimit).

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class FakePrograms
{
public:
    explicit FakePrograms(const QStringList& names = {QStringLiteral("ifconfig"), QStringLiteral("route"),
                                                      QStringLiteral("date"), QStringLiteral("top"),
                                                      QStringLiteral("sh")})
    {
        for (const QString& name : names) {
            QFile script(path(name));
            if (!script.open(QIODevice::WriteOnly) || script.write(kScript) != qint64(qstrlen(kScript)))
                m_valid = false;
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

    bool isValid() const { return m_valid && m_dir.isValid(); }
    QString folder() const { return m_dir.path(); }

    // One line per call: the program's name, then each argument in brackets, so blanks inside an
    // argument stay visible ("route [add] [default] [gw] [10.0.0.1] [dev] [eth0]").
    QStringList calls() const
    {
        QFile log(path(QStringLiteral("calls.log")));
        if (!log.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void clearCalls() { QFile::remove(path(QStringLiteral("calls.log"))); }

    void setOutput(const QString& name, const QByteArray& output) { write(name + QStringLiteral(".out"), output); }
    void setExitCode(const QString& name, int code) { write(name + QStringLiteral(".code"), QByteArray::number(code)); }
    // Calls that carry this argument exit with the code, whatever setExitCode gave the others.
    void setExitCodeFor(const QString& name, const QString& argument, int code)
    {
        write(name + QStringLiteral(".code-") + argument, QByteArray::number(code));
    }
    // The program then sleeps for ten minutes, until the runner kills it; pids lists the process of
    // every such call.
    void setHanging(const QString& name) { write(name + QStringLiteral(".hang"), QByteArray()); }
    QStringList pids(const QString& name) const
    {
        QFile file(path(name + QStringLiteral(".pids")));
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The program runs this script of the test's own instead (the call is still logged first).
    void setScript(const QString& name, const QByteArray& script)
    {
        write(name + QStringLiteral(".script"), script);
        QFile::setPermissions(path(name + QStringLiteral(".script")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The program waits until release (at most a minute) before it prints and exits.
    void hold(const QString& name) { write(name + QStringLiteral(".hold"), QByteArray()); }
    void release(const QString& name) { write(name + QStringLiteral(".release"), QByteArray()); }
    // Back to printing nothing and exiting with 0 at once.
    void reset()
    {
        for (const QString& file : QDir(folder()).entryList({QStringLiteral("*.out"), QStringLiteral("*.code"),
                                                             QStringLiteral("*.code-*"),
                                                             QStringLiteral("*.script"),
                                                             QStringLiteral("*.hang"), QStringLiteral("*.hold"),
                                                             QStringLiteral("*.release"), QStringLiteral("*.pids")}))
            QFile::remove(path(file));
        clearCalls();
    }

private:
    static constexpr const char* kScript =
        "#!/bin/sh\n"
        "ulimit -f unlimited 2>/dev/null\n"
        "dir=$(dirname \"$0\"); name=$(basename \"$0\")\n"
        "{ printf '%s' \"$name\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; printf '\\n'; } >> \"$dir/calls.log\"\n"
        "if [ -f \"$dir/$name.script\" ]; then exec \"$dir/$name.script\" \"$@\"; fi\n"
        "if [ -f \"$dir/$name.hang\" ]; then echo $$ >> \"$dir/$name.pids\"; exec sleep 600; fi\n"
        "i=0\n"
        "while [ -f \"$dir/$name.hold\" ] && [ ! -f \"$dir/$name.release\" ] && [ $i -lt 1200 ]; do\n"
        "  sleep 0.05; i=$((i+1))\n"
        "done\n"
        "if [ -f \"$dir/$name.out\" ]; then cat \"$dir/$name.out\"; fi\n"
        "code=0; if [ -f \"$dir/$name.code\" ]; then code=$(cat \"$dir/$name.code\"); fi\n"
        "for a in \"$@\"; do if [ -f \"$dir/$name.code-$a\" ]; then code=$(cat \"$dir/$name.code-$a\"); fi; done\n"
        "exit \"$code\"\n";

    QString path(const QString& name) const { return m_dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    QTemporaryDir m_dir;
    bool m_valid = true;
};
