#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// One frame of the NP protocol: five header bytes, the content and two check bytes.
// Wire layout: 30 | flags+length | dst addr | src addr | dst port:src port | content | A | B
class NpPacket
{
public:
    static constexpr int defaultMaxContentLength = 38;
    static constexpr char startByte = 0x30;

    explicit NpPacket(int maxContentLength = defaultMaxContentLength);

    void reset();
    QByteArray toByteArray();
    void fromByteArray(const QByteArray &frame);
    QByteArray calcCrc();
    bool validateCrc() const;
    QString toString();

    int cdFlag() const;
    void setCdFlag(bool on);
    int sureTypeFrFlag() const;
    void setSureTypeFrFlag(bool on);

    int destinationNetworkAddress() const;
    void setDestinationNetworkAddress(quint8 address);
    int sourceNetworkAddress() const;
    void setSourceNetworkAddress(quint8 address);

    int destinationPortAddress() const;
    void setDestinationPortAddress(uint address);
    int sourcePortAddress() const;
    void setSourcePortAddress(uint address);

    QByteArray content() const;
    void setContent(const QByteArray &content);
    QByteArray payload() const;
    void setPayload(const QByteArray &payload);

    // Read access to the stored parts, as last set, computed or parsed.
    QByteArray header() const;
    QByteArray crc() const;
    int maxContentLength() const;

    // Check bytes (A, B) of the given bytes; a register ending at 0 gives 0xFF.
    static QByteArray npCrcPair(const QByteArray &bytes);

private:
    bool destinationPortExtended() const;
    bool sourcePortExtended() const;
    QByteArray headerAndContentCrc() const;
    void writeContentLength();

    QByteArray m_header;
    QByteArray m_content;
    QByteArray m_crc;
    int m_maxContentLength;
};

Q_DECLARE_METATYPE(NpPacket)
