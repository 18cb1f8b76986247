// Blocking socket writes and the IPv4 lookup shared by the command channel,
// the updater and the test peer.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

namespace platform {

// Sends every byte on a blocking socket; false once the peer is gone.
// MSG_NOSIGNAL: a closed peer is an error result, never a SIGPIPE.
inline bool SendAll(int fd, const uint8_t* data, size_t n)
{
    while (n > 0) {
        ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

// A dotted address or a host name to its IPv4 address (network order).
inline bool ResolveIPv4(const std::string& host, uint32_t* address)
{
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
        *address = a.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

} // namespace platform
