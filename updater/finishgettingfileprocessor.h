#pragma once

#include "updater/iprocessor.h"

// FinishGettingFile: checks the received file and writes it into the output folder.
class FinishGettingFileProcessor : public IProcessor
{
public:
    void process(const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context,
        bool repeated) override;
    void secondAttempt(
        const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context) override;
};
