// The loopback stream relay: plays the operator's stream nodes for the audio
// and video transport. Each node is a UDP socket; a client says hello to its
// node, and every media datagram of a room is forwarded to the room's other
// members, whichever node they are on. Only members of the room (as the
// membership function answers) are heard, and media only from the address
// that said hello. A node also echoes stream probes, as the operator's nodes
// do, so the client's probing measures it. As a stream server does, the
// relay keeps the last video packets of each stream and sends one again to
// the member whose NACK asks for it (twice, a little apart), and passes a member's picture loss
// indication on to the stream's sender (at most one per stream in
// kKeyRequestGapMs, however many members ask). Everything the relay sends
// (forwarded, sent again, passed on) can be scripted to be lost with a
// chance and to leave later. Every script call is safe
// from any thread. The relay reads and writes the datagrams with its own
// code (RelayWire.h), never the client's.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace streamrelay {

class CStreamRelay
{
public:
    struct Script
    {
        uint32_t lossPercent = 0; // each forwarded copy is lost with this chance
        uint32_t delayMs = 0;     // each forwarded copy leaves this much later
    };

    // Whether the user is in the room; asked for every datagram.
    using MembershipFn = std::function<bool(uint32_t roomId, uint32_t userId)>;

    CStreamRelay();
    ~CStreamRelay();
    CStreamRelay(const CStreamRelay&) = delete;
    CStreamRelay& operator=(const CStreamRelay&) = delete;

    // Starts the serving thread; false when no wake-up pipe could be made.
    bool Start();
    void Stop();

    // A new node on the address (network order), any free port; its port, 0 on failure.
    uint16_t AddNode(uint32_t ipv4);

    // Membership: the function when set, else the members added here.
    void SetMembership(MembershipFn membership);
    void AddMember(uint32_t roomId, uint32_t userId);
    void RemoveMember(uint32_t roomId, uint32_t userId);

    void SetScript(const Script& script);

    // Picture loss indications of one stream passed on to its sender at most
    // this often: each one costs every receiver a key frame, and in a large
    // class under loss many receivers ask at once.
    static constexpr uint64_t kKeyRequestGapMs = 200;
    // A packet asked for again is sent twice, this far apart: the receiver
    // waits for one answer only, and a lost answer costs it a key frame's
    // round trip of frozen picture.
    static constexpr uint64_t kRepairCopyGapMs = 10;

    // Media datagrams taken from a user (kind 2 video, 3 audio).
    uint64_t MediaFrom(uint32_t userId, uint8_t kind) const;
    uint64_t Forwarded() const { return m_forwarded; }
    uint64_t Refused() const { return m_refused; }
    // Packets sent again on a NACK, and picture loss indications passed on.
    uint64_t Resent() const { return m_resent; }
    uint64_t KeyRequests() const { return m_keyRequests; }
    // Copies the node's socket would not take (its send buffer full).
    uint64_t SendFailed() const { return m_sendFailed; }
    // Whether the user's hello reached the given node.
    bool IsOnNode(uint32_t roomId, uint32_t userId, uint16_t nodePort) const;

private:
    struct Node
    {
        int fd = -1;
        uint16_t port = 0;
    };
    struct Endpoint
    {
        int fd = -1; // the node socket the member talks to
        sockaddr_in address{};
        uint64_t lastSeenMs = 0;
    };
    // One kept video packet: the whole datagram, by its RTP sequence number.
    struct Kept
    {
        bool used = false;
        uint16_t seqnum = 0;
        std::vector<uint8_t> bytes;
    };
    // The last video packets of a member's stream (one per member: a new
    // SSRC starts it again, so junk cannot grow it).
    struct History
    {
        uint32_t ssrc = 0;
        uint64_t lastKeyRequestMs = 0;
        std::vector<Kept> kept;
    };
    struct Pending
    {
        uint64_t dueMs;
        int fd;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
    };

    void Serve();
    void OnDatagram(int fd, uint16_t nodePort, const sockaddr_in& from, const uint8_t* data, size_t size);
    bool IsMember(uint32_t roomId, uint32_t userId);
    void Forward(uint32_t roomId, uint32_t senderId, const uint8_t* data, size_t size, uint64_t nowMs);
    void Keep(uint32_t roomId, uint32_t senderId, const uint8_t* data, size_t size);
    void OnFeedback(uint32_t roomId, const Endpoint& from, const uint8_t* data, size_t size, uint64_t nowMs);
    // One copy to one member, through the script, `laterMs` after the
    // script's delay; false when the script lost it.
    bool Deliver(const Endpoint& to, const uint8_t* data, size_t size, uint64_t nowMs, uint64_t laterMs = 0);
    void ForgetStreamsOf(uint32_t roomId, uint32_t userId);

    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    int m_wake[2] = {-1, -1};

    mutable std::mutex m_lock; // everything below
    std::vector<Node> m_nodes;
    MembershipFn m_membership;
    std::set<std::pair<uint32_t, uint32_t>> m_members;
    std::map<uint32_t, std::map<uint32_t, Endpoint>> m_rooms; // room -> user -> where it is
    std::map<std::pair<uint32_t, uint8_t>, uint64_t> m_mediaFrom;
    std::vector<Pending> m_pending;
    std::map<std::pair<uint32_t, uint32_t>, History> m_history; // by room and sender
    Script m_script;
    std::minstd_rand m_random{12345};
    std::atomic<uint64_t> m_forwarded{0};
    std::atomic<uint64_t> m_refused{0};
    std::atomic<uint64_t> m_resent{0};
    std::atomic<uint64_t> m_keyRequests{0};
    std::atomic<uint64_t> m_sendFailed{0};
};

} // namespace streamrelay
