#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include "link/np/nppacket.h"

// The command byte of an updater packet.
enum UpdaterCommand : quint8
{
    StartGettingFile = 1, // file id, size and checksum (big-endian); answer: file id, version
    GettingPartFile = 2, // file id and the next part of the file; answer: file id
    FinishGettingFile = 3, // file id; answer: file id
    NetworkSettingsUpdate = 4 // none or [reset] for DHCP, or address, gateway, prefix [, reset]
};

// The error-code byte of an answer.
enum UpdaterErrorCode : quint8
{
    NoError = 240,
    FileError = 241,
    ValidationError = 242, // never sent by the updater; the tool has a text for it
    AddressError = 243,
    PacketSizeError = 244,
    InvalidOperation = 245,
    WriteError = 246
};

// One request or answer of the updater protocol inside one NP frame: the command in the
// destination address, the error code in the source address, the event bit in the CdFlag and the
// resending bit in the SureTypeFrFlag; the data is the frame content, at most 31 bytes on the wire.
// A new packet has command 0, error code 0, event bit 1, resending bit 0 and no data.
class UpdaterPacket : public NpPacket
{
public:
    static constexpr int maxDataLength = 38;
    // The version byte of the answer to StartGettingFile.
    static constexpr quint8 updaterVersion = 2;

    UpdaterPacket();
    // The same frame bytes read as an updater packet.
    explicit UpdaterPacket(const NpPacket &frame);

    quint8 command() const;
    void setCommand(quint8 command);
    quint8 errorCode() const;
    void setErrorCode(quint8 code);
    bool eventBit() const;
    void setEventBit(bool on);
    bool resendingBit() const;
    void setResendingBit(bool on);
    QByteArray data() const;
    // Keeps at most 38 bytes; the length bits of byte 1 follow, the flag bits stay.
    void setData(const QByteArray &data);
    // The first data byte (the file id of the file commands), 0 without data.
    quint8 fileId() const;

    // The answer skeleton of a request: its command, flag bits and data, error code 240.
    void makeResponse(const UpdaterPacket &request);

    // Command and data; the flag bits and the error code are not compared.
    bool operator==(const UpdaterPacket &other) const;
    bool operator!=(const UpdaterPacket &other) const { return !(*this == other); }

    QString toString() const;

    // The name a file id is stored under: the board's software set for 1 to 20, "file" and the
    // id otherwise. Always a plain file name.
    static QString fileName(quint8 id);
};

Q_DECLARE_METATYPE(UpdaterPacket)

// CRC-32 of IEEE 802.3 (zlib's crc32) over a whole file; 0 for an empty one.
quint32 updaterChecksum(const QByteArray &file);

// A big-endian 4-byte field at offset; 0 when fewer than 4 bytes are left there.
quint32 readBigEndian32(const QByteArray &bytes, int offset);
void appendBigEndian32(QByteArray &bytes, quint32 value);
