// CSoundJitter: received sound packets put in order for the playback thread.
#include "sonvia/SoundJitter.h"

#include <algorithm>

namespace sonvia {

namespace {

// A packet's index near a known one: sequence numbers wrap at 16 bits.
int64_t Unwrap(int64_t near, uint16_t sequence)
{
    return near + static_cast<int16_t>(static_cast<uint16_t>(sequence - static_cast<uint16_t>(near)));
}

// Indices start far from zero so that late packets of the first stay positive.
constexpr int64_t kFirstIndex = int64_t{1} << 32;

} // namespace

bool CSoundJitter::Put(uint32_t ssrc, uint16_t sequence, const uint8_t* payload, size_t size, size_t samples,
                       uint64_t nowMs)
{
    std::lock_guard lock(m_lock);
    if (!m_hasStream || ssrc != m_ssrc) {
        m_queue.clear();
        m_queuedSamples = 0;
        m_hasStream = true;
        m_ssrc = ssrc;
        m_taking = false;
        m_newStream = true;
    }
    int64_t index = m_taking          ? Unwrap(m_next, sequence)
                    : m_queue.empty() ? kFirstIndex + sequence
                                      : Unwrap(m_queue.front().index, sequence);
    if (m_taking && index < m_next)
        return false;
    auto at = std::lower_bound(m_queue.begin(), m_queue.end(), index,
                               [](const Entry& entry, int64_t i) { return entry.index < i; });
    if (at != m_queue.end() && at->index == index)
        return false;
    Entry entry;
    entry.index = index;
    entry.arrivedMs = nowMs;
    entry.samples = samples;
    entry.payload.assign(payload, payload + size);
    m_queue.insert(at, std::move(entry));
    m_queuedSamples += samples;
    while (m_queuedSamples > kMaxQueuedSamples && m_queue.size() > 1) {
        m_queuedSamples -= m_queue.front().samples;
        m_queue.pop_front();
        // Dropped, not lost: the next packet follows on without concealment.
        if (m_taking)
            m_next = m_queue.front().index;
    }
    return true;
}

CSoundJitter::Next CSoundJitter::Take(uint64_t nowMs, Frame* frame, bool due)
{
    std::lock_guard lock(m_lock);
    if (m_queue.empty())
        return Next::kNothing;
    Entry& head = m_queue.front();
    // A stream's first packet waits too, for the ones that come late behind
    // it: the playback keeps that much in hand for the stream's jitter.
    if (!m_taking && nowMs - head.arrivedMs < kWaitMs)
        return Next::kNothing;
    const int64_t missing = m_taking ? head.index - m_next : 0;
    if (missing > 0) {
        if (!due && nowMs - head.arrivedMs < kWaitMs)
            return Next::kNothing;
        if (missing <= kMaxConcealed) {
            ++m_next;
            frame->payload.clear();
            frame->samples = m_lastSamples;
            frame->newStream = false;
            return Next::kLost;
        }
    }
    frame->payload.swap(head.payload);
    frame->samples = head.samples;
    frame->newStream = m_newStream;
    m_newStream = false;
    m_taking = true;
    m_next = head.index + 1;
    m_lastSamples = head.samples;
    m_queuedSamples -= head.samples;
    m_queue.pop_front();
    return Next::kPacket;
}

size_t CSoundJitter::QueuedSamples() const
{
    std::lock_guard lock(m_lock);
    return m_queuedSamples;
}

} // namespace sonvia
