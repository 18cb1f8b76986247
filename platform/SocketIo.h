// Blocking socket writes shared by the command channel and the test peer.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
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

} // namespace platform
