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
#include <ctime>

namespace sonvia {

namespace {

constexpr int kHelloMs = 500;
// How long datagrams gather in the socket while they flow.
constexpr int kGatherMs = 20;
// A read this long before the speaker's take has its sound in the queue in
// time; the next read is at least kMinGatherUs after the last.
constexpr int64_t kBeforeTakeUs = 2000;
constexpr int64_t kMinGatherUs = 5000;
// The speaker's takes are followed while its last one is this recent.
constexpr int64_t kTakesFollowedUs = 100000;

// Address and port share one number so that m_node changes both in a single store. The address
// stays in network order and the port is in host order: 0xAABBCCDD and 0x1234 give 0xAABBCCDD1234.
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

int64_t SteadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// One read of several datagrams: their buffers and where each came from.
struct CStreamTransport::Batch
{
    static constexpr size_t kCount = 16;
    // Larger than kMaxStreamDatagram (1416), so an oversized datagram shows a length above the
    // limit and is refused, instead of being cut down to one that looks valid.
    static constexpr size_t kSize = 2048;
    uint8_t buffers[kCount][kSize];
    iovec iov[kCount];
    sockaddr_in from[kCount];
    mmsghdr headers[kCount];
};

CStreamTransport::CStreamTransport() = default;

CStreamTransport::~CStreamTransport()
{
    Stop();
}

bool CStreamTransport::Start(uint32_t roomId, uint32_t userId, uint8_t avRole, uint32_t ipv4, uint16_t port,
    StreamPacketFn onPacket)
{
    // An earlier run ends first, even when the arguments are then refused.
    Stop();
    if (ipv4 == 0 || port == 0 || userId == 0)
        return false;
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // If the second step fails the first has already opened a descriptor, which Stop closes.
    if (m_socket < 0 || pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        WriteMediaLog("Err: Sonvia: no socket for the stream node\r\n");
        Stop();
        return false;
    }
    // Room for a burst of key-frame packets while the thread is busy.
    int buffer = 1 << 20;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    // The fields the thread reads are set before it starts, which makes them visible to it without
    // a lock.
    m_roomId = roomId;
    m_userId = userId;
    m_role = avRole;
    m_node = PackNode(ipv4, port);
    m_onPacket = std::move(onPacket);
    m_quit = false;
    if (!m_batch)
        m_batch = std::make_unique<Batch>();
    // The node hears of us at once; Run sends its first hello kHelloMs later.
    SendControl(StreamKind::kHello);
    m_thread = std::thread(&CStreamTransport::Run, this);
    return true;
}

// Must not be called from onPacket: that runs on the thread joined here. Calling it again, or
// before a Start, does no harm to a closed link, as both the thread and the descriptors are tested
// first.
void CStreamTransport::Stop()
{
    if (m_thread.joinable()) {
        // Set before the byte is written, so the thread woken by the pipe finds it true.
        m_quit = true;
        (void)!write(m_wake[1], "q", 1);
        // Joined before m_sendLock is taken, because the thread needs that lock for its hello and
        // would otherwise never finish. The socket is closed after this, when nobody reads from it
        // any more.
        m_thread.join();
    }
    // A Send on another thread either finishes before the close or finds m_socket at -1; it cannot
    // write to a closed descriptor.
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
    // SendControl takes its destination from m_node, so the leave has to go before this store and
    // the hello after it. From here on ReadWaiting marks datagrams of the old node as foreign.
    m_node = PackNode(ipv4, port);
    if (m_socket >= 0)
        SendControl(StreamKind::kHello);
}

void CStreamTransport::SetRole(uint8_t avRole)
{
    // The node learns the new role from the header of the next datagram, at the latest the next
    // hello.
    m_role = avRole;
}

bool CStreamTransport::Send(StreamKind kind, const uint8_t* body, size_t size)
{
    // The upper limit also keeps the copy below inside the datagram array.
    if (!body || size == 0 || size > kMaxStreamBody)
        return false;
    std::lock_guard lock(m_sendLock);
    if (m_socket < 0)
        return false;
    uint8_t datagram[kMaxStreamDatagram];
    WriteStreamHeader(datagram, {kind, m_roomId, m_userId, m_role.load()});
    std::copy(body, body + size, datagram + kStreamHeaderSize);
    sockaddr_in to = NodeAddress(m_node.load());
    // Never blocks the caller: with a full socket buffer the packet is given up and false
    // returned, with no retry.
    ssize_t sent = sendto(m_socket, datagram, kStreamHeaderSize + size, MSG_DONTWAIT,
        reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    if (sent < 0)
        return false;
    if (kind == StreamKind::kVideo || kind == StreamKind::kAudio)
        (kind == StreamKind::kVideo ? m_sentVideo : m_sentAudio).fetch_add(1, std::memory_order_relaxed);
    return true;
}

void CStreamTransport::SoundTaken(int64_t periodUs)
{
    // NextRead predicts the coming takes from these two values; a period of 0 or less turns the
    // prediction off.
    m_takePeriodUs.store(periodUs, std::memory_order_relaxed);
    m_takenUs.store(SteadyUs(), std::memory_order_relaxed);
}

uint64_t CStreamTransport::Sent(StreamKind kind) const
{
    return kind == StreamKind::kVideo ? m_sentVideo.load() : kind == StreamKind::kAudio ? m_sentAudio.load() : 0;
}

// Takes no lock itself, since Stop, ChangeNode and Run call it with m_sendLock held. The result of
// the send is ignored: a lost hello is made good by the next one.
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
    // While datagrams flow the socket is read in rounds (NextRead), for all
    // that came meanwhile, instead of waking for each: the first read after
    // a quiet spell is at once, and a round that finds nothing goes back to
    // waiting on the socket.
    bool gathering = false;
    Clock::time_point readAt{};
    while (!m_quit) {
        auto now = Clock::now();
        if (now >= nextHello) {
            std::lock_guard lock(m_sendLock);
            SendControl(StreamKind::kHello);
            nextHello = now + std::chrono::milliseconds(kHelloMs);
        }
        // The next round is timed from this wake, not from the end of the read, so time spent in
        // onPacket does not stretch the interval.
        if (gathering && now >= readAt) {
            readAt = NextRead(now);
            gathering = ReadWaiting() > 0;
            continue;
        }
        // Always positive: a deadline already reached was dealt with above and the loop started
        // over.
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
            (gathering ? std::min(nextHello, readAt) : nextHello) - now);
        timespec timeout{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
        // While gathering only a stop wakes the thread early.
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_socket, POLLIN, 0}};
        // While gathering, the socket is left out of the poll, as datagrams already waiting there
        // would end the sleep at once. A timeout, a stop or an error goes back to the top, where
        // m_quit and the deadlines are checked.
        if (ppoll(fds, gathering ? 1 : 2, &timeout, nullptr) <= 0 || gathering || !(fds[1].revents & POLLIN))
            continue;
        readAt = NextRead(Clock::now());
        gathering = ReadWaiting() > 0;
    }
}

// Picks the time of the next read: kGatherMs after wake, or sooner if that puts the sound in the
// queue just before a speaker take. Without a recent take the plain interval holds.
std::chrono::steady_clock::time_point CStreamTransport::NextRead(std::chrono::steady_clock::time_point wake) const
{
    const auto gathered = wake + std::chrono::milliseconds(kGatherMs);
    const int64_t period = m_takePeriodUs.load(std::memory_order_relaxed);
    const int64_t taken = m_takenUs.load(std::memory_order_relaxed);
    const int64_t wakeUs =
        std::chrono::duration_cast<std::chrono::microseconds>(wake.time_since_epoch()).count();
    if (period <= 0 || taken <= 0 || wakeUs - taken > kTakesFollowedUs)
        return gathered;
    // The first take far enough ahead, counted on from the last at its period.
    const int64_t earliest = wakeUs + kMinGatherUs + kBeforeTakeUs;
    int64_t take = taken + period;
    // Rounds up to whole periods. With the last take at 1000 ms, a period of 10 ms and a wake at
    // 1004 ms, earliest is 1011 ms; the take at 1010 is too near, so 1020 is chosen and the read
    // falls at 1018, 14 ms after the wake.
    if (take < earliest)
        take += (earliest - take + period - 1) / period * period;
    return std::min(gathered, wake + std::chrono::microseconds(take - kBeforeTakeUs - wakeUs));
}

// Empties the socket in batches and returns how many datagrams were read. Refused ones count too,
// so they also keep Run gathering.
size_t CStreamTransport::ReadWaiting()
{
    Batch& batch = *m_batch;
    size_t count = 0;
    for (;;) {
        for (size_t i = 0; i < Batch::kCount; ++i) {
            batch.iov[i] = {batch.buffers[i], Batch::kSize};
            batch.from[i] = {};
            // Filled in again for each batch, because recvmmsg overwrites the name length and the
            // message length.
            batch.headers[i] = {};
            batch.headers[i].msg_hdr.msg_name = &batch.from[i];
            batch.headers[i].msg_hdr.msg_namelen = sizeof(batch.from[i]);
            batch.headers[i].msg_hdr.msg_iov = &batch.iov[i];
            batch.headers[i].msg_hdr.msg_iovlen = 1;
        }
        int got = recvmmsg(m_socket, batch.headers, Batch::kCount, MSG_DONTWAIT, nullptr);
        if (got <= 0)
            return count;
        // Loaded once, so a whole batch is judged against the same node even if ChangeNode runs
        // meanwhile.
        const uint64_t node = m_node.load();
        for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
            const sockaddr_in& from = batch.from[i];
            bool fromNode = batch.headers[i].msg_hdr.msg_namelen >= sizeof(from) && from.sin_family == AF_INET &&
                            PackNode(from.sin_addr.s_addr, ntohs(from.sin_port)) == node;
            Deliver(batch.buffers[i], batch.headers[i].msg_len, fromNode);
        }
        count += static_cast<size_t>(got);
        // Fewer than asked for: nothing more was waiting.
        if (static_cast<size_t>(got) < Batch::kCount)
            return count;
    }
}

// Runs on the receiving thread. Passes on media and feedback of our room from other senders; the
// rest, our own packets sent back included, is counted as dropped.
void CStreamTransport::Deliver(const uint8_t* datagram, size_t size, bool fromNode)
{
    StreamHeader header;
    const uint8_t* body = nullptr;
    size_t bodySize = 0;
    if (!fromNode || !ReadStreamPacket(datagram, size, &header, &body, &bodySize) || header.roomId != m_roomId ||
        header.senderId == m_userId ||
        (header.kind != StreamKind::kVideo && header.kind != StreamKind::kAudio &&
            header.kind != StreamKind::kFeedback)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (m_onPacket)
        m_onPacket(header, body, bodySize);
}

} // namespace sonvia
