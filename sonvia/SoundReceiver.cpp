// CSoundReceiver: received Opus packets queued in order and decoded on the
// playback thread.
#include "sonvia/SoundReceiver.h"

#include "media/common/MediaLog.h"

#include <opus.h>

#include <algorithm>

namespace sonvia {

namespace {

// The longest Opus packet: 120 ms.
constexpr int kMaxPacketMs = 120;
// One refusal line per stream in this long; the rest are counted.
constexpr uint64_t kLogEveryMs = 10000;

} // namespace

CSoundReceiver::CSoundReceiver(int sampleRate) : m_sampleRate(sampleRate)
{
    int error = OPUS_OK;
    m_decoder = opus_decoder_create(sampleRate, 1, &error);
    if (error != OPUS_OK) {
        WriteMediaLog("Err: Sonvia: no sound decoder at %d Hz (%d)\r\n", sampleRate, error);
        // A null m_decoder is what the other methods test: PushPacket then refuses the packet and
        // Decode returns at once.
        m_decoder = nullptr;
    }
    // One buffer serves all decodes because it holds the longest packet: at 16 kHz that is 16 *
    // 120 = 1920 samples.
    m_pcm.resize(static_cast<size_t>(sampleRate / 1000 * kMaxPacketMs));
}

CSoundReceiver::~CSoundReceiver()
{
    if (m_decoder)
        opus_decoder_destroy(m_decoder);
}

bool CSoundReceiver::PushPacket(const uint8_t* packet, size_t size, uint64_t nowMs)
{
    m_packets.fetch_add(1, std::memory_order_relaxed);
    RtpView rtp;
    int samples = 0;
    // Each test guards the next, and a failed one leaves samples at 0. Opus answers a malformed
    // payload with a negative code, so both cases end in the refusal below.
    if (m_decoder && m_gate.Admit(packet, size) && ReadRtp(packet, size, &rtp))
        samples = opus_packet_get_nb_samples(rtp.payload, static_cast<opus_int32>(rtp.payloadSize), m_sampleRate);
    if (samples <= 0) {
        uint64_t refused = m_refused.fetch_add(1, std::memory_order_relaxed) + 1;
        // Zero stands for no line written yet, so the first refusal is logged at once.
        if (m_lastLogMs == 0 || nowMs - m_lastLogMs >= kLogEveryMs) {
            m_lastLogMs = nowMs;
            WriteMediaLog("Warn: Sonvia: refused a sound packet the decoder cannot take (%llu so far)\r\n",
                          static_cast<unsigned long long>(refused));
        }
        return false;
    }
    return m_jitter.Put(rtp.ssrc, rtp.sequence, rtp.payload, rtp.payloadSize, static_cast<size_t>(samples), nowMs);
}

void CSoundReceiver::Decode(uint64_t nowMs, size_t wanted, std::vector<int16_t>* out)
{
    if (!m_decoder)
        return;
    for (;;) {
        // The due argument is worked out afresh on each pass: with wanted at 320 and out empty a
        // gap is concealed at once, but when out has reached 320 the next gap may wait again.
        CSoundJitter::Next next = m_jitter.Take(nowMs, &m_frame, out->size() < wanted);
        if (next == CSoundJitter::Next::kNothing)
            return;
        int decoded = 0;
        if (next == CSoundJitter::Next::kLost) {
            m_concealed.fetch_add(1, std::memory_order_relaxed);
            const int length = static_cast<int>(std::min(m_frame.samples, m_pcm.size()));
            // Given no data, Opus conceals, and length tells it how much sound to make up.
            decoded = opus_decode(m_decoder, nullptr, 0, m_pcm.data(), length, 0);
        } else {
            // The decoder predicts from earlier frames, so state left from another stream would
            // spoil the first ones of this stream.
            if (m_frame.newStream)
                opus_decoder_ctl(m_decoder, OPUS_RESET_STATE);
            decoded = opus_decode(m_decoder, m_frame.payload.data(), static_cast<opus_int32>(m_frame.payload.size()),
                                  m_pcm.data(), static_cast<int>(m_pcm.size()), 0);
        }
        // A negative result is an Opus error: that frame adds nothing and the loop goes on to the
        // next.
        if (decoded > 0)
            out->insert(out->end(), m_pcm.begin(), m_pcm.begin() + decoded);
    }
}

} // namespace sonvia
