#include "updater/updaterpacket.h"

#include <zlib.h>

namespace {

// The board's software set, by file id 1 to 20; the tool looks a package's files up by the same names.
const char *const softwareSetNames[] = {
    "np.dat", // 1 device-description archive
    "kavrixagent", // 2 agent program
    "libsnmp_agent.so", // 3 SNMP agent framework library
    "kavrixagent.sh", // 4 start script of the agent
    "ntpdate.sh", // 5 start script of the time synchronisation
    "kavrix_updater", // 6 updater program
    "kavrix_updater.sh", // 7 start script of the updater
    "admin.sh", // 8 administration script
    "network.sh", // 9 network script
    "network_usb.sh", // 10 network script for USB networking
    "setup.sh", // 11 setup script
    "sshd.sh", // 12 start script of the SSH daemon
    "rcS", // 13 board's start-up script
    "watchdog.sh", // 14 watchdog script
    "webshell.sh", // 15 web shell script
    "usbcheck.sh", // 16 USB check script
    "libz.so.1", // 17 compression library
    "libusb-1.0.so.0", // 18 USB library
    "libsnmp_values.so", // 19 SNMP value-class library
    "libQtScript.so.4", // 20 script-engine library of Qt
};
constexpr int softwareSetSize = int(sizeof softwareSetNames / sizeof softwareSetNames[0]);
static_assert(softwareSetSize == 20, "file ids 1 to 20");

} // namespace

UpdaterPacket::UpdaterPacket()
    : NpPacket(maxDataLength)
{ }

UpdaterPacket::UpdaterPacket(const NpPacket &frame)
    : NpPacket(maxDataLength)
{
    NpPacket::operator=(frame);
}

quint8 UpdaterPacket::command() const
{
    return quint8(destinationNetworkAddress());
}

void UpdaterPacket::setCommand(quint8 command)
{
    setDestinationNetworkAddress(command);
}

quint8 UpdaterPacket::errorCode() const
{
    return quint8(sourceNetworkAddress());
}

void UpdaterPacket::setErrorCode(quint8 code)
{
    setSourceNetworkAddress(code);
}

bool UpdaterPacket::eventBit() const
{
    return cdFlag() != 0;
}

void UpdaterPacket::setEventBit(bool on)
{
    setCdFlag(on);
}

bool UpdaterPacket::resendingBit() const
{
    return sureTypeFrFlag() != 0;
}

void UpdaterPacket::setResendingBit(bool on)
{
    setSureTypeFrFlag(on);
}

QByteArray UpdaterPacket::data() const
{
    return content();
}

void UpdaterPacket::setData(const QByteArray &data)
{
    setContent(data);
}

quint8 UpdaterPacket::fileId() const
{
    const QByteArray bytes = content();
    return bytes.isEmpty() ? 0 : quint8(bytes.at(0));
}

void UpdaterPacket::makeResponse(const UpdaterPacket &request)
{
    setCommand(request.command());
    setEventBit(request.eventBit());
    setResendingBit(request.resendingBit());
    setData(request.data());
    setErrorCode(NoError);
}

bool UpdaterPacket::operator==(const UpdaterPacket &other) const
{
    return command() == other.command() && data() == other.data();
}

QString UpdaterPacket::toString() const
{
    return QStringLiteral("UpdaterPacket: { Command: %1;\nEvent bit: %2;\nResending bit: %3;\n"
                          "Error code: %4;\nPacket data: %5 }")
        .arg(command())
        .arg(eventBit() ? 1 : 0)
        .arg(resendingBit() ? 1 : 0)
        .arg(errorCode())
        .arg(QString::fromLatin1(data().toHex()));
}

QString UpdaterPacket::fileName(quint8 id)
{
    if (id >= 1 && id <= softwareSetSize)
        return QString::fromLatin1(softwareSetNames[id - 1]);
    return QStringLiteral("file%1").arg(id);
}

quint32 updaterChecksum(const QByteArray &file)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB a call; a QByteArray holds less.
    crc = crc32(crc, reinterpret_cast<const Bytef *>(file.constData()), uInt(file.size()));
    return quint32(crc);
}

quint32 readBigEndian32(const QByteArray &bytes, int offset)
{
    if (offset < 0 || bytes.size() - offset < 4)
        return 0;
    return (quint32(quint8(bytes.at(offset))) << 24) | (quint32(quint8(bytes.at(offset + 1))) << 16)
        | (quint32(quint8(bytes.at(offset + 2))) << 8) | quint32(quint8(bytes.at(offset + 3)));
}

void appendBigEndian32(QByteArray &bytes, quint32 value)
{
    bytes.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}
