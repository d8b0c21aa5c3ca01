#pragma once

#include <QMetaType>
#include <QString>

#include "link/np/npdeviceinfo.h"

// Codes of NpControlInfo::command: request codes on the way in, result codes on the way back.
enum NpControlCommand : int {
    NpCommandSend = 0,          // request: send the packet and deliver the answer
    NpCommandClear = 100,       // request: clear the destination's queue (all queues for 0); never answered
    NpCommandOpen = 101,        // request: capture the port and create its transceiver
    NpCommandRelease = 102,     // request: release the port; also its success result
    NpResultPortOpened = 104,   // result: port open, transceiver ready
    NpResultAnswer = 0,         // result: the answer frame arrived
    NpResultDerived = 10,       // result: control info derived from the frame (unsolicited or unaddressed)
    NpResultNoAnswer = 1,       // result: no answer after all tries
    NpResultRefused = 2,        // result: refused, displaced or cleared
    NpResultUnusable = -1,      // result: not a usable NP exchange message
    NpResultNotHandled = -2,    // result: request code not handled
    NpResultPortLost = -3,      // result: the port was lost
    NpResultNoPort = -4         // result: no transceiver for the port
};

// Sending conditions of one NP request and, on the way back, its result.
class NpControlInfo
{
public:
    static constexpr int defaultTimeout = 2147483647;
    static constexpr quint8 defaultPriority = 10;
    static constexpr int defaultDelay = 200;

    int timeout = defaultTimeout;              // ms the answer is awaited after the frame left
    QString portName;                          // the captured port that carries the request
    quint8 priority = defaultPriority;         // below 10 placed by value, 10 and above appended
    bool waitAnswer = true;                    // false: answered on reaching the queue head
    int command = NpCommandSend;               // request code in, result code out
    np::network::NpDeviceInfo deviceInfo;      // the addressed device's link settings
    int delay = defaultDelay;                  // ms before a frame at the send queue head is written
};

Q_DECLARE_METATYPE(NpControlInfo)
