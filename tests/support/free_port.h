// A port that was free a moment ago, for starting the service in tests. It
// lies outside the range the system takes the local ports of outgoing
// connections from: another test's connection could take one of those
// before the service binds it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/unique_fd.h"

namespace tarnbrook::testing {

inline int FreePort() {
    int low = 32768;
    int high = 60999;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d %d", &low, &high) != 2) {
            low = 32768;
            high = 60999;
        }
        std::fclose(range);
    }
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> ports(10000, 65535);
    for (int tries = 0; tries < 200; ++tries) {
        const int port = ports(pick);
        if (port >= low && port <= high) continue;
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return port;
    }
    return 0;
}

// A client socket connected to the port on 127.0.0.1; invalid when it failed.
inline UniqueFd ConnectToLoopback(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fd.Reset();
    return fd;
}

}  // namespace tarnbrook::testing
