// Load client: SNMPv2c GET requests over raw UDP with a fixed number in flight; prints the
// answered requests per second. Usage: snmpgetload HOST PORT COMMUNITY OID TOTAL INFLIGHT
#include "tests/tools/snmpber.h"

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

using snmpber::Bytes;

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s HOST PORT COMMUNITY OID TOTAL INFLIGHT\n", argv[0]);
        return 2;
    }
    const std::string community = argv[3];
    const std::string oid = argv[4];
    // atol and atoi give 0 for text that is not a number.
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
    // Request ids start at 1000 and rise by one for each send, so every request in flight has its
    // own key in pending.
    int32_t nextId = 1000;
    long sent = 0, answered = 0, bad = 0, lost = 0;
    // A request is marked pending and counted as sent only if the whole datagram was sent.
    auto sendOne = [&]() {
        const int32_t id = nextId++;
        const Bytes pkt = snmpber::request(snmpber::GetPdu, community, id, oid, snmpber::tlv(snmpber::Null, {}));
        if (send(fd, pkt.data(), pkt.size(), 0) == ssize_t(pkt.size())) {
            pending[id] = Clock::now();
            ++sent;
        }
    };

    const auto start = Clock::now();
    // The first window is the smaller of INFLIGHT and TOTAL.
    for (int i = 0; i < inflight && sent < total; ++i)
        sendOne();
    uint8_t buf[65536];
    // Every request ends as either answered or lost, so the loop stops once their sum reaches
    // TOTAL.
    while (answered + lost < total) {
        pollfd pfd{fd, POLLIN, 0};
        // Replies are read while any arrive. Expired requests are looked for only when 200 ms pass
        // with nothing to read.
        const int r = poll(&pfd, 1, 200);
        if (r > 0) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            snmpber::Response response;
            // A reply counts only if it parses and its id is still pending, so replies that repeat
            // or come after the id expired are dropped. Each counted reply frees a slot for a new
            // request.
            if (n > 0 && snmpber::parseResponse(buf, size_t(n), response) && pending.erase(response.requestId)) {
                ++answered;
                if (!response.good())
                    ++bad;
                if (sent < total)
                    sendOne();
            }
        } else {
            // Give up on requests older than a second and keep the window full.
            const auto now = Clock::now();
            for (auto it = pending.begin(); it != pending.end();) {
                // A request older than one second is dropped as lost, and its slot goes to a new
                // request.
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
    // Exits 1 if any reply was an error or any request was lost, and 0 otherwise.
    return bad || lost ? 1 : 0;
}
