#pragma once

class UpdaterContext;
class UpdaterPacket;

// Carries out one request of the updater protocol and fills in its answer. The processors hold
// no data; what they share lives in the context.
class IProcessor
{
public:
    IProcessor() = default;
    virtual ~IProcessor() = default;
    IProcessor(const IProcessor &) = delete;
    IProcessor &operator=(const IProcessor &) = delete;

    // repeated: run again from the second attempt, without the opening line.
    virtual void process(
        const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context, bool repeated)
        = 0;
    // The request carries the resending bit: the tool missed the answer to a first copy.
    virtual void secondAttempt(const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context)
        = 0;
};
