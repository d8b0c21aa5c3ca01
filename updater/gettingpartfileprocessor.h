#pragma once

#include "updater/iprocessor.h"

// GettingPartFile: appends the next part of the file being received.
class GettingPartFileProcessor : public IProcessor
{
public:
    void process(const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context,
        bool repeated) override;
    void secondAttempt(
        const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context) override;
};
