// CSoundReceiver: one sender's sound without a media graph. The arrival
// thread checks each RTP packet (see CRtpGate) and queues it in order
// (CSoundJitter), under a lock and without waking anybody; the playback
// thread decodes what is due with the Opus decoder at the playback rate,
// has it conceal a lost packet, and gets nothing while the stream is silent.
#pragma once

#include "sonvia/RtpGate.h"
#include "sonvia/SoundJitter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

struct OpusDecoder;

namespace sonvia {

class CSoundReceiver
{
public:
    // sampleRate: 8, 12, 16, 24 or 48 kHz, mono.
    explicit CSoundReceiver(int sampleRate);
    ~CSoundReceiver();
    CSoundReceiver(const CSoundReceiver&) = delete;
    CSoundReceiver& operator=(const CSoundReceiver&) = delete;

    bool IsReady() const { return m_decoder != nullptr; }
    // One RTP packet as it arrived; false when refused or dropped.
    bool PushPacket(const uint8_t* packet, size_t size, uint64_t nowMs);
    // Appends the sound due by nowMs to out; while out holds fewer than
    // wanted samples, a missing packet is concealed at once instead of
    // waited for. One thread at a time.
    void Decode(uint64_t nowMs, size_t wanted, std::vector<int16_t>* out);

    uint64_t PacketCount() const { return m_packets; }
    uint64_t RefusedCount() const { return m_refused; }
    uint64_t ConcealedCount() const { return m_concealed; }

private:
    int m_sampleRate;
    OpusDecoder* m_decoder = nullptr; // used by the decoding thread alone
    CRtpGate m_gate{RtpMedia::kOpus}; // used by the arrival thread alone
    uint64_t m_lastLogMs = 0;         // the arrival thread's last refusal line
    CSoundJitter m_jitter;
    CSoundJitter::Frame m_frame;
    std::vector<int16_t> m_pcm;
    std::atomic<uint64_t> m_packets{0};
    std::atomic<uint64_t> m_refused{0};
    std::atomic<uint64_t> m_concealed{0};
};

} // namespace sonvia
