/*
 * Builds, parses and checks NP frames, each held as three byte arrays: a five-byte header, the
 * content and two check bytes. Setters write fields straight into header bytes. The content
 * setters also rewrite the length bits of header byte 1 through writeContentLength. The two check
 * bytes come from two 8-bit registers, each fed every header and content byte through its own
 * 256-entry remainder table. toByteArray recomputes them before joining the three arrays, while
 * fromByteArray keeps the received ones so validateCrc can compare. A port nibble of 0x0E with
 * non-empty content takes its low byte from the first content byte, which payload then leaves out.
 */
#include "link/np/nppacket.h"

#include <array>

namespace {

// Start byte, flags and length, destination address, source address, and the two port nibbles;
// fromByteArray and reset keep the header at exactly this size.
constexpr int headerSize = 5;
constexpr quint8 cdFlagBit = 0x40;
constexpr quint8 sureFlagBit = 0x20;
constexpr quint8 lengthKeepMask = 0xE0;
// A port nibble with this value marks an extended port whose low byte travels as the first content
// byte.
constexpr quint8 extendedNibble = 0x0E;
constexpr uint extendedBase = 0xE00;

// MSB-first remainder table: entry i is i·x^8 mod (x^8 + generator).
constexpr std::array<quint8, 256> makeTable(quint8 generator)
{
    std::array<quint8, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint8 reg = quint8(i);
        // Eight shifts, XORing in the generator whenever a set top bit falls out. For i = 1 the
        // bit reaches bit 7 after seven shifts, and the eighth shift leaves exactly the generator,
        // which the assertions below check for entry 1.
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x80) ? quint8((reg << 1) ^ generator) : quint8(reg << 1);
        table[size_t(i)] = reg;
    }
    return table;
}

constexpr std::array<quint8, 256> tableA = makeTable(0x0E);
constexpr std::array<quint8, 256> tableB = makeTable(0x2A);
// Checked at compile time, so a change to makeTable or to a generator that alters these entries
// stops the build.
static_assert(tableA[1] == 0x0E && tableA[7] == 0x2A, "check table A");
static_assert(tableB[1] == 0x2A && tableB[7] == 0xD6, "check table B");

quint8 byteAt(const QByteArray &bytes, int index)
{
    // The cast reads bytes above 0x7F as 128 to 255 instead of negative values; the index must lie
    // inside the array.
    return quint8(bytes.at(index));
}

} // namespace

NpPacket::NpPacket(int maxContentLength)
    : m_header(QByteArray::fromRawData("\x30\x40\x00\x00\x00", headerSize)),
      m_crc(2, '\0'),
      m_maxContentLength(maxContentLength)
{
    // fromRawData does not copy the literal, and detach gives the header its own buffer before the
    // setters write into it.
    m_header.detach();
}

void NpPacket::reset()
{
    // Unlike the constructor's template, every flag and length bit is cleared here; only the start
    // byte is set.
    m_header = QByteArray(headerSize, '\0');
    m_header[0] = startByte;
    m_content.clear();
    m_crc = QByteArray(2, '\0');
}

QByteArray NpPacket::toByteArray()
{
    // Recomputed first, so the returned frame always carries check bytes that match the current
    // header and content.
    calcCrc();
    QByteArray frame;
    frame.reserve(m_header.size() + m_content.size() + m_crc.size());
    frame.append(m_header).append(m_content).append(m_crc);
    return frame;
}

void NpPacket::fromByteArray(const QByteArray &frame)
{
    // A short input is padded with zero bytes, so byteAt can always read header bytes 1 to 4.
    m_header = frame.left(headerSize);
    if (m_header.size() < headerSize)
        m_header.append(QByteArray(headerSize - m_header.size(), '\0'));
    // Below 7 bytes there is no room for check bytes; m_crc is left empty, and validateCrc then
    // fails, because the computed pair always has two bytes.
    if (frame.size() < headerSize + 2) {
        m_content.clear();
        m_crc.clear();
        return;
    }
    // For a 9-byte frame: bytes 0 to 4 are the header, bytes 5 and 6 the content, and bytes 7 and
    // 8 the check bytes.
    m_crc = frame.right(2);
    m_content = frame.mid(headerSize, frame.size() - headerSize - 2);
}

namespace {

void feedRegisters(const QByteArray &bytes, quint8 &a, quint8 &b)
{
    for (char c : bytes) {
        const quint8 x = quint8(c);
        // Each register is first advanced through its table and then XORed with the input byte;
        // tableA[0] and tableB[0] are 0, so the first byte lands unchanged in both.
        a = tableA[a] ^ x;
        b = tableB[b] ^ x;
    }
}

QByteArray registersToPair(quint8 a, quint8 b)
{
    // A register ending at 0 is sent as 0xFF, so an empty input gives FF FF.
    const char pair[2] = {char(a ? a : 0xFF), char(b ? b : 0xFF)};
    return QByteArray(pair, 2);
}

} // namespace

QByteArray NpPacket::npCrcPair(const QByteArray &bytes)
{
    // Both registers start at 0. For the bytes 01 00: the first byte gives a = b = 0x01, and the
    // second gives a = tableA[1] = 0x0E and b = tableB[1] = 0x2A.
    quint8 a = 0;
    quint8 b = 0;
    feedRegisters(bytes, a, b);
    return registersToPair(a, b);
}

QByteArray NpPacket::calcCrc()
{
    // Overwrites the stored pair, which afterwards no longer reflects any received frame.
    m_crc = headerAndContentCrc();
    return m_crc;
}

bool NpPacket::validateCrc() const
{
    // Compares against the pair stored by fromByteArray or by the last calcCrc.
    return headerAndContentCrc() == m_crc;
}

QByteArray NpPacket::headerAndContentCrc() const
{
    quint8 a = 0;
    quint8 b = 0;
    feedRegisters(m_header, a, b);
    feedRegisters(m_content, a, b);
    return registersToPair(a, b);
}

QString NpPacket::toString()
{
    QString text = QStringLiteral("NpPacket: {");
    text += QStringLiteral("CdFlag: %1;\n").arg(cdFlag());
    text += QStringLiteral("SureTypeFrFlag: %1;\n").arg(sureTypeFrFlag());
    text += QStringLiteral("DestinationNetworkAddress: %1;\n").arg(destinationNetworkAddress());
    text += QStringLiteral("SourceNetworkAddress: %1;\n").arg(sourceNetworkAddress());
    text += QStringLiteral("DestinationPortAddress: %1;\n").arg(destinationPortAddress());
    text += QStringLiteral("SourcePortAddress: %1;\n").arg(sourcePortAddress());
    text += QStringLiteral("Payload: %1;\n").arg(QString::fromLatin1(payload().toHex()));
    text += QStringLiteral("Content: %1;\n").arg(QString::fromLatin1(m_content.toHex()));
    // toByteArray recomputes m_crc, so the validateCrc line below reports against the freshly
    // computed pair.
    text += QStringLiteral("Data: %1;\n").arg(QString::fromLatin1(toByteArray().toHex()));
    text += QStringLiteral("validateCrc: %1;\n").arg(validateCrc() ? 1 : 0);
    text += QStringLiteral("calcCrc: %1;\n").arg(QString::fromLatin1(headerAndContentCrc().toHex()));
    return text;
}

int NpPacket::cdFlag() const
{
    return (byteAt(m_header, 1) & cdFlagBit) ? 1 : 0;
}

void NpPacket::setCdFlag(bool on)
{
    const quint8 b = byteAt(m_header, 1);
    // Only bit 6 changes. The length bits and bit 5 stay, for example 0x0A becomes 0x4A. The check
    // bytes are recomputed afterwards.
    m_header[1] = char(on ? (b | cdFlagBit) : (b & ~cdFlagBit));
    calcCrc();
}

int NpPacket::sureTypeFrFlag() const
{
    return (byteAt(m_header, 1) & sureFlagBit) ? 1 : 0;
}

void NpPacket::setSureTypeFrFlag(bool on)
{
    const quint8 b = byteAt(m_header, 1);
    m_header[1] = char(on ? (b | sureFlagBit) : (b & ~sureFlagBit));
    calcCrc();
}

int NpPacket::destinationNetworkAddress() const
{
    return byteAt(m_header, 2);
}

void NpPacket::setDestinationNetworkAddress(quint8 address)
{
    // The flag setters recompute m_crc, but this one leaves it alone; toByteArray recomputes it on
    // output.
    m_header[2] = char(address);
}

int NpPacket::sourceNetworkAddress() const
{
    return byteAt(m_header, 3);
}

void NpPacket::setSourceNetworkAddress(quint8 address)
{
    m_header[3] = char(address);
}

bool NpPacket::destinationPortExtended() const
{
    // Extended only if the nibble is 0x0E and a content byte exists to hold the low part.
    return (byteAt(m_header, 4) >> 4) == extendedNibble && !m_content.isEmpty();
}

bool NpPacket::sourcePortExtended() const
{
    return (byteAt(m_header, 4) & 0x0F) == extendedNibble && !m_content.isEmpty();
}

int NpPacket::destinationPortAddress() const
{
    if (destinationPortExtended())
        return int(extendedBase + byteAt(m_content, 0));
    return byteAt(m_header, 4) >> 4;
}

int NpPacket::sourcePortAddress() const
{
    if (sourcePortExtended())
        return int(extendedBase + byteAt(m_content, 0));
    return byteAt(m_header, 4) & 0x0F;
}

void NpPacket::setDestinationPortAddress(uint address)
{
    // The old extended byte is removed first, so setting an extended port twice does not leave two
    // port bytes in front.
    if (destinationPortExtended())
        m_content.remove(0, 1);
    quint8 nibble;
    // 0xE12 puts 0x12 at the front of the content and nibble 0x0E into the header. 0x25 is not
    // extended and keeps only its low nibble, 5.
    if ((address & 0xF00) == extendedBase) {
        m_content.prepend(char(address & 0xFF));
        // The prepended byte can push the content past its limit; the last content byte is then
        // lost.
        m_content.truncate(m_maxContentLength);
        nibble = quint8((address >> 8) & 0x0F);
    } else {
        nibble = quint8(address & 0x0F);
    }
    // The source nibble in the low half is kept unchanged.
    m_header[4] = char((nibble << 4) | (byteAt(m_header, 4) & 0x0F));
    writeContentLength();
}

void NpPacket::setSourcePortAddress(uint address)
{
    // Only the low four bits are stored, so 0x25 becomes 5; this setter never writes an extended
    // port byte.
    m_header[4] = char((byteAt(m_header, 4) & 0xF0) | (address & 0x0F));
}

QByteArray NpPacket::content() const
{
    return m_content;
}

void NpPacket::setContent(const QByteArray &content)
{
    m_content = content.left(m_maxContentLength);
    writeContentLength();
}

QByteArray NpPacket::payload() const
{
    // With a single content byte, that byte is both port and payload and is returned whole.
    if ((destinationPortExtended() || sourcePortExtended()) && m_content.size() >= 2)
        return m_content.mid(1);
    return m_content;
}

void NpPacket::setPayload(const QByteArray &payload)
{
    // Keeps the extended port byte in front of the new payload; otherwise the content is replaced.
    if (destinationPortExtended() || sourcePortExtended())
        m_content.truncate(1);
    else
        m_content.clear();
    m_content.append(payload);
    m_content.truncate(m_maxContentLength);
    writeContentLength();
}

QByteArray NpPacket::header() const
{
    return m_header;
}

QByteArray NpPacket::crc() const
{
    return m_crc;
}

int NpPacket::maxContentLength() const
{
    return m_maxContentLength;
}

// With header byte 1 at 0x60 and 10 content bytes, the result is 0x6A.
void NpPacket::writeContentLength()
{
    // Bits 5-7 stay; the length is ORed in whole (a content above 31 bytes spills into bit 5).
    m_header[1] = char((byteAt(m_header, 1) & lengthKeepMask) | quint8(m_content.size()));
}
