// CSoundJitter: the queue one sender's sound waits in between the arrival
// thread and the playback thread. Packets go in as they come, in any order,
// and come out in sequence, the first of a stream after a short wait; a
// missing one is given up (to be concealed) once the packet after it has
// waited as long for it to come late, or the playback runs out of sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace sonvia {

class CSoundJitter
{
public:
    enum class Next
    {
        kPacket,
        kLost,
        kNothing
    };
    struct Frame
    {
        std::vector<uint8_t> payload; // the coded frame (empty for a lost one)
        size_t samples = 0;           // its length at the playback rate
        bool newStream = false;       // the first of a stream: the decoder starts afresh
    };

    // How long the packet after a gap waits for the missing one, and a
    // stream's first packet before it plays.
    static constexpr uint64_t kWaitMs = 30;
    // Held at most (one second at 16 kHz): what comes while the speaker opens
    // is kept; a burst beyond it loses its oldest packets.
    static constexpr size_t kMaxQueuedSamples = 16000;
    // A longer gap is a pause of the sender, not a loss: nothing is concealed.
    static constexpr int64_t kMaxConcealed = 3;

    // One packet as it arrived (samples: its length at the playback rate);
    // false when it is dropped: a duplicate, or one whose turn has passed.
    // A new synchronisation source starts the queue again.
    bool Put(uint32_t ssrc, uint16_t sequence, const uint8_t* payload, size_t size, size_t samples, uint64_t nowMs);
    // The next frame in sequence: a packet, a lost one (as long as the last
    // packet taken), or nothing while the queue is empty or waits for a
    // missing packet. due: the playback has nothing left to play, so a
    // missing packet is waited for no longer.
    Next Take(uint64_t nowMs, Frame* frame, bool due = false);
    size_t QueuedSamples() const;

private:
    struct Entry
    {
        int64_t index = 0; // the sequence number counted on past its wraps
        uint64_t arrivedMs = 0;
        size_t samples = 0;
        std::vector<uint8_t> payload;
    };

    mutable std::mutex m_lock;
    std::deque<Entry> m_queue; // by index, oldest first
    size_t m_queuedSamples = 0;
    bool m_hasStream = false;
    uint32_t m_ssrc = 0;
    bool m_taking = false; // a packet of this stream was taken: m_next is its successor
    bool m_newStream = true;
    int64_t m_next = 0;
    size_t m_lastSamples = 320;
};

} // namespace sonvia
