#pragma once

#include "updater/iprocessor.h"

// StartGettingFile: announces a file by id, size and checksum.
class StartGettingFileProcessor : public IProcessor
{
public:
    void process(const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context,
        bool repeated) override;
    void secondAttempt(
        const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context) override;
};
