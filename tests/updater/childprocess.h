#pragma once

#include <QProcess>

// Ends a child process that stops once its standard input closes; kills it when it has not
// stopped within 3 s.
inline void endChildProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}
