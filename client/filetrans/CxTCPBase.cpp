// Timed TCP connect, send and receive.
#include "client/filetrans/CxTCPBase.h"

#include "client/filetrans/FileTransFrames.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr uint32_t kPassMs = 50;

uint32_t Passes(uint32_t budgetMs)
{
    return budgetMs / kPassMs + (budgetMs % kPassMs ? 1 : 0);
}

int WaitFor(int sock, short events, uint32_t ms)
{
    pollfd p{sock, events, 0};
    int r;
    do {
        r = poll(&p, 1, static_cast<int>(ms));
    } while (r < 0 && errno == EINTR);
    if (r > 0 && (p.revents & POLLNVAL))
        return -1;
    return r;
}

} // namespace

void ShutdownSocket(int sock)
{
    if (sock >= 0)
        shutdown(sock, SHUT_RDWR);
}

int CxTCPBase::SetNonBlocking(int sock, bool on)
{
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0)
        return -1;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(sock, F_SETFL, flags);
}

int CxTCPBase::WaitWritable(int sock, uint32_t ms)
{
    return WaitFor(sock, POLLOUT, ms);
}

int CxTCPBase::WaitReadable(int sock, uint32_t ms)
{
    return WaitFor(sock, POLLIN, ms);
}

int CxTCPBase::ConnectTimed(uint32_t ip, uint16_t port, uint32_t timeoutMs)
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        m_lastError = errno;
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = ip;
    SetNonBlocking(sock, true);
    connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int ready = WaitWritable(sock, timeoutMs + 30);
    SetNonBlocking(sock, false);
    // Here a refused connection also makes the socket writable: its pending
    // error tells the two apart.
    int soError = 0;
    socklen_t len = sizeof(soError);
    if (ready > 0 && (getsockopt(sock, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0))
        ready = -1;
    if (ready <= 0) {
        m_lastError = soError;
        shutdown(sock, SHUT_RDWR);
        close(sock);
        return -1;
    }
    return sock;
}

int CxTCPBase::SendTimed(int sock, const uint8_t* buf, size_t len, uint32_t budgetMs)
{
    size_t done = 0;
    for (uint32_t pass = Passes(budgetMs); done < len && pass > 0; --pass) {
        // Room in the socket buffer is used without a wait.
        ssize_t n = send(sock, buf + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            ++pass;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            m_lastError = errno;
            break;
        }
        if (WaitWritable(sock, kPassMs) < 0) {
            m_lastError = errno;
            break;
        }
    }
    return static_cast<int>(done);
}

int CxTCPBase::RecvTimed(int sock, uint8_t* buf, size_t len, uint32_t budgetMs)
{
    size_t done = 0;
    for (uint32_t pass = Passes(budgetMs); done < len && pass > 0; --pass) {
        // Data already queued is taken without a wait.
        ssize_t n = recv(sock, buf + done, len - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            ++pass;
            continue;
        }
        if (n == 0)
            continue; // peer closed: only uses up a pass
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            m_lastError = errno;
            break;
        }
        int ready = WaitReadable(sock, kPassMs);
        if (ready < 0) {
            m_lastError = errno;
            break;
        }
    }
    return static_cast<int>(done);
}

int CxTCPBase::ReadFrame(int sock, uint8_t* buf, size_t bufSize, uint32_t waitMs, uint32_t budgetMs)
{
    if (bufSize < FileTransHeader::kSize)
        return kFrameTooLong;
    // A header already queued is taken without the readability wait.
    ssize_t first = recv(sock, buf, FileTransHeader::kSize, MSG_DONTWAIT);
    if (first <= 0) {
        first = 0;
        int ready = WaitReadable(sock, waitMs);
        if (ready < 0)
            return kFrameWaitFailed;
        if (ready == 0)
            return kFrameNone;
    }
    size_t have = static_cast<size_t>(first);
    if (have < FileTransHeader::kSize
        && RecvTimed(sock, buf + have, FileTransHeader::kSize - have, budgetMs) < static_cast<int>(FileTransHeader::kSize - have))
        return kFrameShortHeader;
    FileTransHeader h = DecodeHeader(buf);
    if (h.m_payloadLen > bufSize - FileTransHeader::kSize)
        return kFrameTooLong;
    if (h.m_payloadLen > 0
        && RecvTimed(sock, buf + FileTransHeader::kSize, h.m_payloadLen, budgetMs) < static_cast<int>(h.m_payloadLen))
        return kFrameShortPayload;
    return static_cast<int>(FileTransHeader::kSize + h.m_payloadLen);
}
