// A UDP socket bound on a loopback address, standing in for a stream node
// in the link's tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {

constexpr uint32_t kFirstAddress = 0x0100007F;  // 127.0.0.1 in network order
constexpr uint32_t kSecondAddress = 0x0200007F; // 127.0.0.2

// A bound UDP socket; its port in host order.
struct Node
{
    Node(uint32_t address, uint16_t wantedPort = 0)
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = address;
        at.sin_port = htons(wantedPort);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0)
            return;
        socklen_t length = sizeof(at);
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
        port = ntohs(at.sin_port);
    }
    ~Node()
    {
        if (fd >= 0)
            close(fd);
    }
    // Datagrams waiting, read away.
    int Drain() const
    {
        int count = 0;
        char buffer[2048];
        while (recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) >= 0)
            ++count;
        return count;
    }
    int fd = -1;
    uint16_t port = 0;
};

} // namespace testsupport
