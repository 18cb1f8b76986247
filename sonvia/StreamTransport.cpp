// Sonvia's UDP link to the stream node.
#include "sonvia/StreamTransport.h"

#include "media/common/MediaLog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace sonvia {

namespace {

constexpr int kHelloMs = 500;

uint64_t PackNode(uint32_t ip, uint16_t port)
{
    return (static_cast<uint64_t>(ip) << 16) | port;
}

sockaddr_in NodeAddress(uint64_t node)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = static_cast<uint32_t>(node >> 16);
    to.sin_port = htons(static_cast<uint16_t>(node & 0xFFFF));
    return to;
}

} // namespace

CStreamTransport::~CStreamTransport()
{
    Stop();
}

bool CStreamTransport::Start(uint32_t roomId, uint32_t userId, uint8_t avRole, uint32_t ipv4, uint16_t port,
    StreamPacketFn onPacket)
{
    Stop();
    if (ipv4 == 0 || port == 0 || userId == 0)
        return false;
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0 || pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        WriteMediaLog("Err: Sonvia: no socket for the stream node\r\n");
        Stop();
        return false;
    }
    // Room for a burst of key-frame packets while the thread is busy.
    int buffer = 1 << 20;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    m_roomId = roomId;
    m_userId = userId;
    m_role = avRole;
    m_node = PackNode(ipv4, port);
    m_onPacket = std::move(onPacket);
    m_quit = false;
    SendControl(StreamKind::kHello);
    m_thread = std::thread(&CStreamTransport::Run, this);
    return true;
}

void CStreamTransport::Stop()
{
    if (m_thread.joinable()) {
        m_quit = true;
        (void)!write(m_wake[1], "q", 1);
        m_thread.join();
    }
    std::lock_guard lock(m_sendLock);
    if (m_socket >= 0) {
        SendControl(StreamKind::kLeave);
        close(m_socket);
    }
    for (int& fd : m_wake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    m_socket = -1;
    m_onPacket = nullptr;
}

void CStreamTransport::ChangeNode(uint32_t ipv4, uint16_t port)
{
    std::lock_guard lock(m_sendLock);
    if (m_socket >= 0)
        SendControl(StreamKind::kLeave); // the old node forgets us at once
    m_node = PackNode(ipv4, port);
    if (m_socket >= 0)
        SendControl(StreamKind::kHello);
}

void CStreamTransport::SetRole(uint8_t avRole)
{
    m_role = avRole;
}

bool CStreamTransport::Send(StreamKind kind, const uint8_t* body, size_t size)
{
    if (!body || size == 0 || size > kMaxStreamBody)
        return false;
    std::lock_guard lock(m_sendLock);
    if (m_socket < 0)
        return false;
    uint8_t datagram[kMaxStreamDatagram];
    WriteStreamHeader(datagram, {kind, m_roomId, m_userId, m_role.load()});
    std::copy(body, body + size, datagram + kStreamHeaderSize);
    sockaddr_in to = NodeAddress(m_node.load());
    ssize_t sent = sendto(m_socket, datagram, kStreamHeaderSize + size, MSG_DONTWAIT,
        reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    if (sent < 0)
        return false;
    if (kind == StreamKind::kVideo || kind == StreamKind::kAudio)
        (kind == StreamKind::kVideo ? m_sentVideo : m_sentAudio).fetch_add(1, std::memory_order_relaxed);
    return true;
}

uint64_t CStreamTransport::Sent(StreamKind kind) const
{
    return kind == StreamKind::kVideo ? m_sentVideo.load() : kind == StreamKind::kAudio ? m_sentAudio.load() : 0;
}

void CStreamTransport::SendControl(StreamKind kind)
{
    uint8_t datagram[kStreamHeaderSize];
    WriteStreamHeader(datagram, {kind, m_roomId, m_userId, m_role.load()});
    sockaddr_in to = NodeAddress(m_node.load());
    sendto(m_socket, datagram, sizeof(datagram), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

void CStreamTransport::Run()
{
    using Clock = std::chrono::steady_clock;
    auto nextHello = Clock::now() + std::chrono::milliseconds(kHelloMs);
    uint8_t buffer[2048];
    while (!m_quit) {
        auto now = Clock::now();
        if (now >= nextHello) {
            std::lock_guard lock(m_sendLock);
            SendControl(StreamKind::kHello);
            nextHello = now + std::chrono::milliseconds(kHelloMs);
        }
        int waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(nextHello - now).count());
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, waitMs < 1 ? 1 : waitMs) <= 0 || !(fds[0].revents & POLLIN))
            continue;
        // Everything waiting is read before the next wait.
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof(from);
            ssize_t got = recvfrom(m_socket, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                &fromLen);
            if (got < 0)
                break;
            StreamHeader header;
            const uint8_t* body = nullptr;
            size_t bodySize = 0;
            bool fromNode = from.sin_family == AF_INET &&
                            PackNode(from.sin_addr.s_addr, ntohs(from.sin_port)) == m_node.load();
            if (!fromNode || !ReadStreamPacket(buffer, static_cast<size_t>(got), &header, &body, &bodySize) ||
                header.roomId != m_roomId || header.senderId == m_userId ||
                (header.kind != StreamKind::kVideo && header.kind != StreamKind::kAudio &&
                    header.kind != StreamKind::kFeedback)) {
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            if (m_onPacket)
                m_onPacket(header, body, bodySize);
        }
    }
}

} // namespace sonvia
