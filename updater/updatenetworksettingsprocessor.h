#pragma once

#include <QtGlobal>

#include "updater/iprocessor.h"

// NetworkSettingsUpdate: writes the board's new network settings as small files into the
// output folder, each formatted from the numbers of the request.
class UpdateNetworkSettingsProcessor : public IProcessor
{
public:
    void process(const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context,
        bool repeated) override;
    void secondAttempt(
        const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context) override;

    // False for 127.0.0.1 and for an address whose last byte is 0 or 255.
    static bool isUsableHostAddress(quint32 address);
};
