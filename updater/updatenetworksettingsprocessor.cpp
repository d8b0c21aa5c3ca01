/*
 * Applies a network settings request according to its data length. Zero or one byte selects DHCP;
 * nine or ten bytes give a static address, a gateway and a prefix length. In both forms, an
 * optional last byte of 1 also asks for a reset file. Each setting goes into its own file in the
 * output folder through the context, and the settings count as received only after all of that
 * mode's files were written. A failed check or write puts an error code into the otherwise empty
 * answer.
 */
#include "updater/updatenetworksettingsprocessor.h"

#include <QDebug>

#include "updater/updatercontext.h"
#include "updater/updaterpacket.h"

namespace {

constexpr quint32 loopbackAddress = 0x7F000001;
constexpr int maxPrefixLength = 32;
constexpr quint8 resetRequested = 1;

// Settings files are always formatted from numbers, never copied from the request's bytes.
QString dottedDecimal(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

quint32 netmaskOfPrefix(int prefix)
{
    // Prefix 0 is handled apart because a shift by 32 is undefined. Example: prefix 24 shifts by
    // 8, giving 0xFFFFFF00, which is written as 255.255.255.0.
    return prefix == 0 ? 0 : quint32(0xFFFFFFFFu << (maxPrefixLength - prefix));
}

// Writes one settings file; a failure sets 246 and prints its line.
bool writeOrFail(UpdaterContext &context, UpdaterPacket &response, const QString &name, const QString &text,
    const char *failure)
{
    if (context.writeSettingsFile(name, text))
        return true;
    response.setErrorCode(WriteError);
    qDebug() << failure;
    return false;
}

bool writeReset(UpdaterContext &context, UpdaterPacket &response)
{
    return writeOrFail(context, response, QStringLiteral("reset_settings"), QStringLiteral("1"),
        "An error occured when writing reset_settings file.");
}

void applyDhcp(const QByteArray &data, UpdaterPacket &response, UpdaterContext &context)
{
    if (!writeOrFail(context, response, QStringLiteral("dhcp"), QStringLiteral("1"),
            "An error occured when writing dhcp file."))
        return;
    context.settingsReceived();
    // The settings count as received before the reset file is written, so a failed reset write
    // still leaves them marked while the answer carries the error.
    if (data.size() == 1 && quint8(data.at(0)) == resetRequested)
        writeReset(context, response);
}

void applyStatic(const QByteArray &data, UpdaterPacket &response, UpdaterContext &context)
{
    // Data layout: address at offset 0, gateway at 4, prefix length at 8, optional reset flag at
    // 9.
    const quint32 ip = readBigEndian32(data, 0);
    const quint32 gateway = readBigEndian32(data, 4);
    // Reading the byte as quint8 keeps a value above 127 from turning negative, so the range check
    // sees 0 to 255.
    const int prefix = quint8(data.at(8));
    // A gateway of 0.0.0.0 means none. Address and gateway are not checked against each other.
    if (prefix > maxPrefixLength
        || (gateway != 0 && !UpdateNetworkSettingsProcessor::isUsableHostAddress(gateway))
        || !UpdateNetworkSettingsProcessor::isUsableHostAddress(ip)) {
        response.setErrorCode(AddressError);
        qDebug() << "An error occured when checking IP and gateway.";
        return;
    }
    // The files are written in this order and the chain stops at the first failure, so files
    // written earlier stay while later ones are not written.
    if (!writeOrFail(context, response, QStringLiteral("ip"), dottedDecimal(ip),
            "An error occured when writing ip file.")
        || !writeOrFail(context, response, QStringLiteral("gateway"), dottedDecimal(gateway),
            "An error occured when writing gateway file.")
        || !writeOrFail(context, response, QStringLiteral("mask"), dottedDecimal(netmaskOfPrefix(prefix)),
            "An error occured when writing mask file."))
        return;
    context.settingsReceived();
    if (data.size() == 10 && quint8(data.at(9)) == resetRequested)
        writeReset(context, response);
}

} // namespace

bool UpdateNetworkSettingsProcessor::isUsableHostAddress(quint32 address)
{
    const quint32 lastByte = address & 0xFF;
    // Example: an address ending in .0 or .255 is refused, whatever its first three bytes are.
    return address != loopbackAddress && lastByte != 0 && lastByte != 255;
}

void UpdateNetworkSettingsProcessor::process(
    const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context, bool repeated)
{
    if (!repeated)
        qDebug() << "Applying network settings has been started.";
    response.makeResponse(request);
    // The answer carries no data; only its error code tells success from failure.
    response.setData(QByteArray());
    const QByteArray data = request.data();
    switch (data.size()) {
    case 0:
    case 1:
        applyDhcp(data, response, context);
        return;
    case 9:
    case 10:
        applyStatic(data, response, context);
        return;
    default:
        response.setErrorCode(PacketSizeError);
        qDebug() << "Invalid packet size.";
        return;
    }
}

void UpdateNetworkSettingsProcessor::secondAttempt(
    const UpdaterPacket &request, UpdaterPacket &response, UpdaterContext &context)
{
    qDebug() << "Second attempt of applying network settings...";
    // Writing the same files again gives the same contents, so a resent request is simply
    // processed anew.
    process(request, response, context, true);
}
