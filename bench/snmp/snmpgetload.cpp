// Load client: SNMPv2c GET requests over raw UDP with a fixed number in flight; prints the
// answered requests per second. Usage: snmpgetload HOST PORT COMMUNITY OID TOTAL INFLIGHT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void putLength(Bytes& out, size_t len)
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

Bytes tlv(uint8_t tag, const Bytes& content)
{
    Bytes out{tag};
    putLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes integer(int64_t v)
{
    Bytes b;
    for (int i = 7; i >= 0; --i)
        b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    // Minimal two's-complement form.
    while (b.size() > 1 && ((b[0] == 0 && !(b[1] & 0x80)) || (b[0] == 0xFF && (b[1] & 0x80))))
        b.erase(b.begin());
    return tlv(0x02, b);
}

Bytes objectId(const std::string& dotted)
{
    std::vector<uint32_t> arcs;
    size_t pos = dotted[0] == '.' ? 1 : 0;
    while (pos < dotted.size()) {
        size_t end = dotted.find('.', pos);
        if (end == std::string::npos)
            end = dotted.size();
        arcs.push_back(uint32_t(std::stoul(dotted.substr(pos, end - pos))));
        pos = end + 1;
    }
    Bytes b{uint8_t(arcs[0] * 40 + arcs[1])};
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
    return tlv(0x06, b);
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes getRequest(const std::string& community, int32_t reqId, const Bytes& oid)
{
    const Bytes varbind = tlv(0x30, concat({oid, tlv(0x05, {})}));
    const Bytes pdu = tlv(0xA0, concat({integer(reqId), integer(0), integer(0), tlv(0x30, varbind)}));
    return tlv(0x30, concat({integer(1), tlv(0x04, Bytes(community.begin(), community.end())), pdu}));
}

// Reads one TLV header at pos; returns the content start and length.
bool header(const uint8_t* p, size_t n, size_t& pos, uint8_t& tag, size_t& len)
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

bool readInt(const uint8_t* p, size_t n, size_t& pos, int64_t& v)
{
    uint8_t tag;
    size_t len;
    if (!header(p, n, pos, tag, len) || tag != 0x02 || len == 0 || len > 8)
        return false;
    v = (p[pos] & 0x80) ? -1 : 0;
    for (size_t i = 0; i < len; ++i)
        v = (v << 8) | p[pos + i];
    pos += len;
    return true;
}

// Request id of a response, and whether it carried a value (no error, no exception).
bool parseResponse(const uint8_t* p, size_t n, int32_t& reqId, bool& good)
{
    size_t pos = 0;
    uint8_t tag;
    size_t len;
    int64_t v;
    if (!header(p, n, pos, tag, len) || tag != 0x30)
        return false;
    if (!readInt(p, n, pos, v))
        return false;
    if (!header(p, n, pos, tag, len) || tag != 0x04)
        return false;
    pos += len;
    if (!header(p, n, pos, tag, len) || tag != 0xA2)
        return false;
    if (!readInt(p, n, pos, v))
        return false;
    reqId = int32_t(v);
    int64_t status = 0;
    if (!readInt(p, n, pos, status) || !readInt(p, n, pos, v))
        return false;
    if (!header(p, n, pos, tag, len) || !header(p, n, pos, tag, len) || !header(p, n, pos, tag, len))
        return false;
    pos += len; // name
    if (!header(p, n, pos, tag, len))
        return false;
    good = status == 0 && tag != 0x80 && tag != 0x81 && tag != 0x82;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s HOST PORT COMMUNITY OID TOTAL INFLIGHT\n", argv[0]);
        return 2;
    }
    const std::string community = argv[3];
    const Bytes oid = objectId(argv[4]);
    const long total = std::atol(argv[5]);
    const int inflight = std::atoi(argv[6]);

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(std::atoi(argv[2])));
    inet_pton(AF_INET, argv[1], &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        std::perror("connect");
        return 1;
    }
    int rcvbuf = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);

    using Clock = std::chrono::steady_clock;
    std::unordered_map<int32_t, Clock::time_point> pending;
    int32_t nextId = 1000;
    long sent = 0, answered = 0, bad = 0, lost = 0;
    auto sendOne = [&]() {
        const int32_t id = nextId++;
        const Bytes pkt = getRequest(community, id, oid);
        if (send(fd, pkt.data(), pkt.size(), 0) == ssize_t(pkt.size())) {
            pending[id] = Clock::now();
            ++sent;
        }
    };

    const auto start = Clock::now();
    for (int i = 0; i < inflight && sent < total; ++i)
        sendOne();
    uint8_t buf[65536];
    while (answered + lost < total) {
        pollfd pfd{fd, POLLIN, 0};
        const int r = poll(&pfd, 1, 200);
        if (r > 0) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            int32_t id = 0;
            bool good = false;
            if (n > 0 && parseResponse(buf, size_t(n), id, good) && pending.erase(id)) {
                ++answered;
                if (!good)
                    ++bad;
                if (sent < total)
                    sendOne();
            }
        } else {
            // Give up on requests older than a second and keep the window full.
            const auto now = Clock::now();
            for (auto it = pending.begin(); it != pending.end();) {
                if (now - it->second > std::chrono::seconds(1)) {
                    it = pending.erase(it);
                    ++lost;
                    if (sent < total)
                        sendOne();
                } else {
                    ++it;
                }
            }
        }
    }
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("answered=%ld errors=%ld lost=%ld seconds=%.3f rate=%.0f\n", answered, bad, lost, secs,
                answered / secs);
    close(fd);
    return bad || lost ? 1 : 0;
}
