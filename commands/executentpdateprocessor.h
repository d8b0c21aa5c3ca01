#pragma once

#include "commands/abstractresetstarttimesubject.h"
#include "commands/boardprocessor.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>

class QThread;

// Command 51: synchronises the board's clock with the NTP servers of "ntp_ips" by the board's script
// "rc.ntpd" in the flash folder. A set starts the script in a thread of its own,
// "thread_ExecuteNtpDateProcessor", and answers at once; the command ends when the script has ended
// (2 when it failed or did not end within 90 s, when it is killed), and a script that succeeded
// tells the reset-start-time observers. A get answers the output of the last run.
class ExecuteNtpDateProcessor : public BoardProcessor, public AbstractResetStartTimeSubject
{
    Q_OBJECT
public:
    static const int SCRIPT_TIME_OUT_MS = 90000;

    explicit ExecuteNtpDateProcessor(ISettings* settings, const ProcessRunner& runner = ProcessRunner(),
                                     QObject* parent = nullptr);
    // Waits for a running script.
    ~ExecuteNtpDateProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;
    // Answers 2: a running script is not stopped.
    CommandResult stop() override;
    bool isBlocking() const override;
    ProcessorCommand type() const override;
    // The share of a minute that has passed since the start; false when no script runs.
    bool progress(quint8& percent) override;

public slots:
    // In the worker thread: runs the script.
    void onStartThread();
    // In the processor's thread, once the worker thread has ended.
    void onFinishedThread();

private:
    // The script and its servers file; empty without the board's settings controller.
    QStringList scriptArguments() const;

    // Guards everything below against gets and progress from other threads.
    QMutex m_mutex;
    QThread* m_thread = nullptr;
    QStringList m_arguments;
    CommandResult m_result = COMMAND_OK;
    QString m_output;
    QDateTime m_startTime;
};
