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
};
