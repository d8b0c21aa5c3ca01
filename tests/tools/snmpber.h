#pragma once

// A minimal BER encoder and decoder for SNMPv2c messages with one variable binding, for test
// peers and load clients that need what net-snmp's tools cannot send (a raw 4-byte Opaque, a NULL
// value in a SET) or need it without their start-up cost. Plain C++ so that benchmark clients
// without Qt use it too.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace snmpber {

using Bytes = std::vector<uint8_t>;

enum Tag : uint8_t {
    Integer = 0x02,
    OctetString = 0x04,
    Null = 0x05,
    ObjectId = 0x06,
    Sequence = 0x30,
    IpAddress = 0x40,
    Gauge32 = 0x42,
    Opaque = 0x44,
    GetPdu = 0xA0,
    GetNextPdu = 0xA1,
    ResponsePdu = 0xA2,
    SetPdu = 0xA3
};

inline void putLength(Bytes& out, size_t len)
{
    if (len < 128) {
        out.push_back(uint8_t(len));
    } else if (len < 256) {
        out.push_back(0x81);
        out.push_back(uint8_t(len));
    } else {
        out.push_back(0x82);
        out.push_back(uint8_t(len >> 8));
        out.push_back(uint8_t(len));
    }
}

inline Bytes tlv(uint8_t tag, const Bytes& content)
{
    Bytes out{tag};
    putLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes integer(int64_t v)
{
    Bytes b;
    for (int i = 7; i >= 0; --i)
        b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    // Minimal two's-complement form.
    while (b.size() > 1 && ((b[0] == 0 && !(b[1] & 0x80)) || (b[0] == 0xFF && (b[1] & 0x80))))
        b.erase(b.begin());
    return tlv(Integer, b);
}

// Dotted decimal, an optional leading dot.
inline Bytes objectId(const std::string& dotted)
{
    std::vector<uint32_t> arcs;
    size_t pos = !dotted.empty() && dotted[0] == '.' ? 1 : 0;
    while (pos < dotted.size()) {
        size_t end = dotted.find('.', pos);
        if (end == std::string::npos)
            end = dotted.size();
        arcs.push_back(uint32_t(std::stoul(dotted.substr(pos, end - pos))));
        pos = end + 1;
    }
    Bytes b{uint8_t(arcs.at(0) * 40 + arcs.at(1))};
    for (size_t i = 2; i < arcs.size(); ++i) {
        uint32_t v = arcs[i];
        uint8_t tmp[5];
        int n = 0;
        do {
            tmp[n++] = uint8_t(v & 0x7F);
            v >>= 7;
        } while (v);
        for (int k = n - 1; k >= 0; --k)
            b.push_back(uint8_t(tmp[k] | (k ? 0x80 : 0)));
    }
    return tlv(ObjectId, b);
}

// One SNMPv2c request of the PDU type with one binding; the value is its complete TLV (tlv(Null, {})
// for a read).
inline Bytes request(uint8_t pduType, const std::string& community, int32_t requestId, const std::string& oid,
                     const Bytes& value)
{
    const Bytes varbind = tlv(Sequence, concat({objectId(oid), value}));
    const Bytes pdu = tlv(pduType, concat({integer(requestId), integer(0), integer(0), tlv(Sequence, varbind)}));
    return tlv(Sequence, concat({integer(1), tlv(OctetString, Bytes(community.begin(), community.end())), pdu}));
}

// Reads one TLV header at pos; returns the content start in pos and its length.
inline bool header(const uint8_t* p, size_t n, size_t& pos, uint8_t& tag, size_t& len)
{
    if (pos + 2 > n)
        return false;
    tag = p[pos++];
    uint8_t l = p[pos++];
    if (l & 0x80) {
        int k = l & 0x7F;
        if (k > 3 || pos + size_t(k) > n)
            return false;
        len = 0;
        while (k--)
            len = (len << 8) | p[pos++];
    } else {
        len = l;
    }
    return pos + len <= n;
}

inline bool readInt(const uint8_t* p, size_t n, size_t& pos, int64_t& v)
{
    uint8_t tag;
    size_t len;
    if (!header(p, n, pos, tag, len) || tag != Integer || len == 0 || len > 8)
        return false;
    v = (p[pos] & 0x80) ? -1 : 0;
    for (size_t i = 0; i < len; ++i)
        v = (v << 8) | p[pos + i];
    pos += len;
    return true;
}

// The parts of a response that callers look at.
struct Response
{
    int32_t requestId = 0;
    int64_t errorStatus = 0;
    uint8_t valueTag = 0; // 0x80 to 0x82 for the exceptions
    Bytes value;
    // Answered with a value: no error, no exception.
    bool good() const { return errorStatus == 0 && valueTag != 0x80 && valueTag != 0x81 && valueTag != 0x82; }
};

// A response with at least one binding; false for anything else.
inline bool parseResponse(const uint8_t* p, size_t n, Response& out)
{
    size_t pos = 0;
    uint8_t tag;
    size_t len;
    int64_t v;
    if (!header(p, n, pos, tag, len) || tag != Sequence)
        return false;
    if (!readInt(p, n, pos, v))
        return false;
    if (!header(p, n, pos, tag, len) || tag != OctetString)
        return false;
    pos += len;
    if (!header(p, n, pos, tag, len) || tag != ResponsePdu)
        return false;
    if (!readInt(p, n, pos, v))
        return false;
    out.requestId = int32_t(v);
    if (!readInt(p, n, pos, out.errorStatus) || !readInt(p, n, pos, v))
        return false;
    // The binding list, the first binding, its name.
    if (!header(p, n, pos, tag, len) || !header(p, n, pos, tag, len) || !header(p, n, pos, tag, len))
        return false;
    pos += len;
    if (!header(p, n, pos, tag, len))
        return false;
    out.valueTag = tag;
    out.value.assign(p + pos, p + pos + len);
    return true;
}

} // namespace snmpber
