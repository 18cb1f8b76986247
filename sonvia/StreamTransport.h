// Sonvia's link to its stream node: one UDP socket, a receive thread, and a
// hello every half second that tells the node (again) who is where, so that
// members who only receive are reached too. Only datagrams from the node's
// own address and port, for the own room, from another sender and with a
// well-formed header are handed on; everything else is dropped and counted.
// While datagrams flow, the thread reads them in rounds (every 20 ms, or just
// before each of the speaker's takes) instead of waking for each.
#pragma once

#include "sonvia/StreamPacket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sonvia {

// A media or feedback datagram that passed the checks: its header and RTP
// (or RTCP) body.
using StreamPacketFn = std::function<void(const StreamHeader& header, const uint8_t* body, size_t size)>;

class CStreamTransport
{
public:
    CStreamTransport();
    // Says goodbye to the node and joins the thread.
    ~CStreamTransport();
    CStreamTransport(const CStreamTransport&) = delete;
    CStreamTransport& operator=(const CStreamTransport&) = delete;

    // Opens the socket and starts the thread; ipv4 in network order, port in
    // host order. onPacket runs on the receive thread. False when no socket.
    bool Start(uint32_t roomId, uint32_t userId, uint8_t avRole, uint32_t ipv4, uint16_t port, StreamPacketFn onPacket);
    void Stop();
    // Moves to another node: later datagrams go there and only its are taken.
    void ChangeNode(uint32_t ipv4, uint16_t port);
    void SetRole(uint8_t avRole);

    // Sends one media or feedback packet to the node; false when not started or too long.
    bool Send(StreamKind kind, const uint8_t* body, size_t size);

    // The speaker has just taken a block of periodUs of sound and takes the
    // next ones at that period: while datagrams flow they are read just
    // before each take, so gathering delays no sound that came in time.
    void SoundTaken(int64_t periodUs);

    uint64_t Sent(StreamKind kind) const;
    uint64_t Dropped() const { return m_dropped; }

private:
    struct Batch;

    void Run();
    // When to read next while gathering, after a read at wake.
    std::chrono::steady_clock::time_point NextRead(std::chrono::steady_clock::time_point wake) const;
    // Reads and hands on every datagram waiting; how many there were.
    size_t ReadWaiting();
    void Deliver(const uint8_t* datagram, size_t size, bool fromNode);
    // With m_sendLock held.
    void SendControl(StreamKind kind);

    // Held around every send and the close: the decoders' threads send
    // feedback while the link may be stopping.
    std::mutex m_sendLock;
    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    // The node's address (high 32 bits, network order) and port (low 16 bits,
    // host order) as one value: a move never pairs one node's address with
    // the other's port.
    std::atomic<uint64_t> m_node{0};
    std::atomic<uint8_t> m_role{0};
    uint32_t m_roomId = 0;
    uint32_t m_userId = 0;
    StreamPacketFn m_onPacket;
    std::atomic<uint64_t> m_sentVideo{0};
    std::atomic<uint64_t> m_sentAudio{0};
    std::atomic<uint64_t> m_dropped{0};
    // The speaker's last take (steady clock, us) and its period.
    std::atomic<int64_t> m_takenUs{0};
    std::atomic<int64_t> m_takePeriodUs{0};
    // The receive thread's buffers for one read of several datagrams.
    std::unique_ptr<Batch> m_batch;
};

} // namespace sonvia
