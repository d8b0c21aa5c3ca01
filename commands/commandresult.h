#pragma once

#include <QMetaType>

// The answer of every processor operation. Passed as an int and registered as the meta type
// "CommandResult" so that it travels in the queued signal commandFinished.
typedef int CommandResult;

enum CommandResultCode : int {
    COMMAND_OK = 0,
    // Another blocking command holds the Blocker.
    COMMAND_BUSY = 1,
    // Refused or failed: bad value, missing network, work that failed.
    COMMAND_ERROR = 2,
    // Running work was stopped through its stop.
    COMMAND_CANCELLED = 3,
    // No processor is registered for the id.
    COMMAND_NOT_FOUND = 4
};
