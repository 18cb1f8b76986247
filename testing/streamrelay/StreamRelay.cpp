// The loopback stream relay: node sockets, membership, forwarding with
// scripted loss and delay.
#include "testing/streamrelay/StreamRelay.h"

#include "testing/streamrelay/RelayWire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace streamrelay {

namespace {

// A member not heard for this long is no longer sent to.
constexpr uint64_t kExpireMs = 3000;
// Video packets kept per stream for NACKs: seconds of a 15 fps stream, key frames included.
constexpr size_t kKeptPackets = 512;

// A steady clock, so setting the system time neither expires members nor shifts delayed copies.
uint64_t NowMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

} // namespace

CStreamRelay::CStreamRelay() = default;

// Stop joins the serving thread first; closing the sockets earlier would let it poll or send on
// descriptors that are gone.
CStreamRelay::~CStreamRelay()
{
    Stop();
    for (Node& n : m_nodes)
        close(n.fd);
    m_nodes.clear();
}

bool CStreamRelay::Start()
{
    if (m_thread.joinable())
        return true;
    // Both ends are non-blocking: Serve drains the pipe until a read fails, and a full pipe must
    // not hold up AddNode, which writes under the lock.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_quit = false;
    m_thread = std::thread(&CStreamRelay::Serve, this);
    return true;
}

void CStreamRelay::Stop()
{
    if (m_thread.joinable()) {
        // Set before the wake byte is written, so the woken thread sees it on its next loop test.
        // The byte saves waiting out the poll, up to 200 ms.
        m_quit = true;
        (void)!write(m_wake[1], "q", 1);
        m_thread.join();
    }
    // The pipe is closed after the join because the thread polls its read end. The -1 makes a
    // repeated Stop harmless and tells AddNode that there is no thread to wake.
    for (int& fd : m_wake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

uint16_t CStreamRelay::AddNode(uint32_t ipv4)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return 0;
    // The port stays 0, so bind picks a free one and getsockname reads it back into the same
    // structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ipv4;
    socklen_t length = sizeof(address);
    int buffer = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return 0;
    }
    uint16_t port = ntohs(address.sin_port);
    std::lock_guard guard(m_lock);
    m_nodes.push_back({fd, port});
    // Before Start there is no pipe; Serve then finds the node when it first builds its poll list.
    if (m_wake[1] >= 0)
        (void)!write(m_wake[1], "n", 1); // poll the new socket too
    return port;
}

// The function runs on the serving thread with m_lock held, so it must not call back into the
// relay's locking methods: the mutex is not recursive. An empty function brings back the members
// added by hand.
void CStreamRelay::SetMembership(MembershipFn membership)
{
    std::lock_guard guard(m_lock);
    m_membership = std::move(membership);
}

void CStreamRelay::AddMember(uint32_t roomId, uint32_t userId)
{
    std::lock_guard guard(m_lock);
    m_members.insert({roomId, userId});
}

// The user's datagrams are refused from now on, but its endpoint stays in m_rooms until the next
// Forward in that room sweeps it out.
void CStreamRelay::RemoveMember(uint32_t roomId, uint32_t userId)
{
    std::lock_guard guard(m_lock);
    m_members.erase({roomId, userId});
}

void CStreamRelay::SetScript(const Script& script)
{
    std::lock_guard guard(m_lock);
    m_script = script;
    // At 100 every copy is lost, since Deliver compares against a draw of 0 to 99. Copies already
    // queued keep their due time.
    m_script.lossPercent = std::min<uint32_t>(m_script.lossPercent, 100);
}

uint64_t CStreamRelay::MediaFrom(uint32_t userId, uint8_t kind) const
{
    std::lock_guard guard(m_lock);
    auto it = m_mediaFrom.find({userId, kind});
    return it == m_mediaFrom.end() ? 0 : it->second;
}

// Answers from the endpoint last heard, so a silent user still counts until it leaves or Forward
// sweeps it out.
bool CStreamRelay::IsOnNode(uint32_t roomId, uint32_t userId, uint16_t nodePort) const
{
    std::lock_guard guard(m_lock);
    auto room = m_rooms.find(roomId);
    if (room == m_rooms.end())
        return false;
    auto user = room->second.find(userId);
    if (user == room->second.end())
        return false;
    for (const Node& n : m_nodes)
        if (n.fd == user->second.fd)
            return n.port == nodePort;
    return false;
}

bool CStreamRelay::IsMember(uint32_t roomId, uint32_t userId)
{
    // Called with m_lock held; the function is the test peer's, which has its own lock.
    if (m_membership)
        return m_membership(roomId, userId);
    return m_members.count({roomId, userId}) != 0;
}

// Each round sends the due copies, waits on all sockets and the pipe, then hands every queued
// datagram to OnDatagram. The lock is released before the poll and before OnDatagram, which takes
// it itself.
void CStreamRelay::Serve()
{
    // Larger than kRelayMaxDatagram, so an oversized datagram arrives with a size above 1500 and
    // is refused instead of being cut to a valid length.
    uint8_t buffer[2048];
    while (!m_quit) {
        std::vector<pollfd> fds;
        std::vector<uint16_t> ports;
        int waitMs = 200;
        {
            std::lock_guard guard(m_lock);
            for (const Node& n : m_nodes) {
                fds.push_back({n.fd, POLLIN, 0});
                ports.push_back(n.port);
            }
            // Delayed copies that are due leave now; the next due time bounds the wait.
            uint64_t now = NowMs();
            // Copies still waiting move to the front and due ones to the back, each group in queue
            // order: with now 100, due times 120, 90, 130 become 120, 130, 90, and 90 is sent.
            auto due = std::stable_partition(m_pending.begin(), m_pending.end(),
                [now](const Pending& p) { return p.dueMs > now; });
            for (auto it = due; it != m_pending.end(); ++it)
                if (sendto(it->fd, it->bytes.data(), it->bytes.size(), MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr*>(&it->to), sizeof(it->to)) < 0)
                    ++m_sendFailed;
            m_pending.erase(due, m_pending.end());
            for (const Pending& p : m_pending)
                waitMs = std::min<int>(waitMs, static_cast<int>(p.dueMs - now));
        }
        // The pipe goes last, so fds[i] and ports[i] belong to the same node and the loop below
        // stops one short of the end.
        fds.push_back({m_wake[0], POLLIN, 0});
        if (poll(fds.data(), fds.size(), std::max(waitMs, 1)) <= 0)
            continue;
        if (fds.back().revents & POLLIN) {
            char drain[16];
            while (read(m_wake[0], drain, sizeof(drain)) > 0) {
            }
        }
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            for (;;) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof(from);
                ssize_t got = recvfrom(fds[i].fd, buffer, sizeof(buffer), MSG_DONTWAIT,
                    reinterpret_cast<sockaddr*>(&from), &fromLen);
                // An empty datagram gives 0 and not an error, so it goes on to OnDatagram and is
                // counted as refused.
                if (got < 0)
                    break;
                OnDatagram(fds[i].fd, ports[i], from, buffer, static_cast<size_t>(got));
            }
        }
    }
}

// Probes are answered first, without membership or hello, and their echo bypasses the script.
// Media and feedback need a member whose hello came from this same address.
void CStreamRelay::OnDatagram(int fd, uint16_t, const sockaddr_in& from, const uint8_t* data, size_t size)
{
    if (IsRelayProbe(data, size)) {
        std::vector<uint8_t> echo(data, data + size);
        MakeProbeEcho(echo.data());
        sendto(fd, echo.data(), echo.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&from), sizeof(from));
        return;
    }
    RelayHeader header;
    if (!ReadRelayHeader(data, size, &header)) {
        ++m_refused;
        return;
    }
    // Held to the end: Keep, OnFeedback, Forward and Deliver all rely on it and do not lock
    // themselves.
    std::lock_guard guard(m_lock);
    if (!IsMember(header.roomId, header.senderId)) {
        ++m_refused;
        return;
    }
    uint64_t now = NowMs();
    auto& room = m_rooms[header.roomId];
    auto known = room.find(header.senderId);
    bool fromKnown = known != room.end() && SameAddress(known->second.address, from);
    // An unknown user counts as expired, so a first hello is accepted. At exactly 3000 ms of
    // silence the old address still holds.
    bool expired = known == room.end() || now - known->second.lastSeenMs > kExpireMs;
    switch (header.kind) {
    case kRelayHello:
        // A user keeps its address until it leaves or falls silent; another
        // address cannot take it over meanwhile.
        if (!fromKnown && !expired) {
            ++m_refused;
            return;
        }
        room[header.senderId] = {fd, from, now};
        return;
    case kRelayLeave:
        if (fromKnown) {
            room.erase(known);
            ForgetStreamsOf(header.roomId, header.senderId);
        }
        return;
    default:
        break;
    }
    if (!fromKnown) {
        ++m_refused;
        return;
    }
    // A member may send to another node from the same address; what it receives then comes from
    // that node's socket.
    known->second.fd = fd;
    known->second.lastSeenMs = now;
    if (header.kind == kRelayFeedback) {
        OnFeedback(header.roomId, known->second, data + kRelayHeaderSize, size - kRelayHeaderSize, now);
        return;
    }
    ++m_mediaFrom[{header.senderId, header.kind}];
    if (header.kind == kRelayVideo)
        Keep(header.roomId, header.senderId, data, size);
    Forward(header.roomId, header.senderId, data, size, now);
}

// A ring indexed by sequence number: 1000 and 1512 both use slot 488, so the newer packet replaces
// the older. 512 divides 65536, so the order of slots carries on when the number wraps. A body
// that is no RTP packet is not kept, though OnDatagram still forwards it.
void CStreamRelay::Keep(uint32_t roomId, uint32_t senderId, const uint8_t* data, size_t size)
{
    uint32_t ssrc = 0;
    uint16_t seqnum = 0;
    if (!ReadRelayRtp(data + kRelayHeaderSize, size - kRelayHeaderSize, &ssrc, &seqnum))
        return;
    History& history = m_history[{roomId, senderId}];
    // Sized before the history is ever used, which lets OnFeedback index the slots without a
    // check.
    if (history.kept.empty())
        history.kept.resize(kKeptPackets);
    if (history.ssrc != ssrc) {
        // The sender's new stream: what was kept of the old one is no answer.
        history.ssrc = ssrc;
        history.lastKeyRequestMs = 0;
        for (Kept& k : history.kept)
            k.used = false;
    }
    Kept& slot = history.kept[seqnum % kKeptPackets];
    slot.used = true;
    slot.seqnum = seqnum;
    slot.bytes.assign(data, data + size);
}

void CStreamRelay::OnFeedback(uint32_t roomId, const Endpoint& from, const uint8_t* data, size_t size, uint64_t nowMs)
{
    RelayFeedback feedback;
    auto history = m_history.end();
    // Only about a stream of the asker's own room.
    if (ReadRelayFeedback(data, size, &feedback)) {
        // The map is ordered by room and then user, so the streams of one room lie together,
        // starting at user 0.
        for (auto it = m_history.lower_bound({roomId, 0}); it != m_history.end() && it->first.first == roomId; ++it)
            if (it->second.ssrc == feedback.mediaSsrc)
                history = it;
    }
    if (history == m_history.end()) {
        ++m_refused;
        return;
    }
    History& stream = history->second;
    if (!feedback.keyFrame) {
        // i = -1 stands for the first lost packet and 0 to 15 for the mask bits: seqnum 100 with
        // mask 0x0005 asks for 100, 101 and 103. The cast wraps 65535 + 1 to 0.
        for (int i = -1; i < 16; ++i) {
            if (i >= 0 && !(feedback.mask & (1u << i)))
                continue;
            uint16_t seqnum = static_cast<uint16_t>(feedback.seqnum + 1 + i);
            const Kept& slot = stream.kept[seqnum % kKeptPackets];
            if (!slot.used || slot.seqnum != seqnum)
                continue; // too old: the asker waits for the next key frame
            // Counts packets, not copies, and does so even if the script loses both. Each copy
            // draws its own loss, so at 20 percent about 4 in 100 repairs fail entirely.
            ++m_resent;
            Deliver(from, slot.bytes.data(), slot.bytes.size(), nowMs);
            Deliver(from, slot.bytes.data(), slot.bytes.size(), nowMs, kRepairCopyGapMs);
        }
        return;
    }
    auto room = m_rooms.find(roomId);
    auto sender = room->second.find(history->first.second);
    // A time of 0 means that nothing was passed on yet. Requests at 1000, 1150 and 1200 ms pass
    // the first and the third, since a gap of exactly 200 is enough.
    if (sender == room->second.end() || (stream.lastKeyRequestMs && nowMs - stream.lastKeyRequestMs < kKeyRequestGapMs))
        return;
    stream.lastKeyRequestMs = nowMs;
    ++m_keyRequests;
    // The whole datagram, header and all: the sender sees who asked.
    Deliver(sender->second, data - kRelayHeaderSize, size + kRelayHeaderSize, nowMs);
}

void CStreamRelay::ForgetStreamsOf(uint32_t roomId, uint32_t userId)
{
    m_history.erase({roomId, userId});
}

// True means sent or queued; a send the socket refuses still returns true and shows in
// m_sendFailed.
bool CStreamRelay::Deliver(const Endpoint& to, const uint8_t* data, size_t size, uint64_t nowMs, uint64_t laterMs)
{
    if (m_script.lossPercent && m_random() % 100 < m_script.lossPercent)
        return false;
    if (m_script.delayMs || laterMs) {
        // Address and bytes are copied, because the receive buffer is reused and the member may be
        // gone when the copy is due. A delay of 50 with a repair gap of 10 leaves 60 ms from now.
        m_pending.push_back({nowMs + m_script.delayMs + laterMs, to.fd, to.address, std::vector<uint8_t>(data, data + size)});
        return true;
    }
    if (sendto(to.fd, data, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to.address), sizeof(to.address)) < 0)
        ++m_sendFailed;
    return true;
}

// Also the place where silent and removed members are dropped, so a room without media keeps its
// old entries. With three live members, one datagram adds up to 2 to m_forwarded.
void CStreamRelay::Forward(uint32_t roomId, uint32_t senderId, const uint8_t* data, size_t size, uint64_t nowMs)
{
    auto& room = m_rooms[roomId];
    for (auto it = room.begin(); it != room.end();) {
        // Silent members and those who left the room (removed, kicked) get nothing more.
        if (nowMs - it->second.lastSeenMs > kExpireMs || !IsMember(roomId, it->first)) {
            ForgetStreamsOf(roomId, it->first);
            it = room.erase(it);
            continue;
        }
        const Endpoint& to = it->second;
        bool other = it->first != senderId;
        ++it;
        if (!other)
            continue;
        if (Deliver(to, data, size, nowMs))
            ++m_forwarded;
    }
}

} // namespace streamrelay
