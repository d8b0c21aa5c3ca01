#pragma once

#include <QString>

// The updater's fixed parameters. kavrix_updater runs with these values; only the test build
// of the program takes others from its command line.
struct UpdaterParameters
{
    QString portName = QStringLiteral("/dev/ttyS2");
    int baudRate = 115200;
    QString outputFolder = QStringLiteral("/home/out");
    int startWindowMs = 20000; // for the first packet
    int packetsWindowMs = 20000; // between two packets
    int pollIntervalMs = 10;
    int queueWaitMs = 5000; // for the port's send queue after a final state
    // After a final answer: resends of the final request are still answered (the tool resends
    // sooner), then the program ends.
    int finalWindowMs = 3000;
    // After a refused request: the tool resends a request whose answer it missed only after its
    // answer time-out, 10 s at the longest (FinishGettingFile), so its resend of a refused request
    // is still answered in place of being met by silence.
    int refusalWindowMs = 13000;
};
