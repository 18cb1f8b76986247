// One incoming video stream of one sender: RTP packets in, through a jitter
// buffer (reordering, loss detection) and the depayloader to VP8 decoding;
// pictures (32-bit B, G, R, x, top row first, at the asked size) out, on the
// graph's streaming thread; or the decoder's own I420 planes, for a window
// that converts them as it shrinks. (Sound is received by CSoundReceiver.) A
// chain given a feedback function asks for a lost picture packet again (a
// NACK) while the jitter buffer can still wait for it, and for a key frame
// (a picture loss indication) once it cannot; meanwhile it shows no damaged
// picture, the last good one stays, unless losses come so often (a receiver
// short of CPU, whose packets come too late) or the key frame so late that it
// would show almost none: then for a while it shows the pictures the decoder
// makes of what arrived. Without one, a lost picture packet is repaired by
// the next key frame. Packets the decoder cannot take are refused before
// they queue (see CRtpGate), the bytes of packets held in the graph are
// bounded, and the graph's warnings reach the log at most once in ten
// seconds per chain, so a hostile sender costs neither memory nor log.
#pragma once

#include "platform/media/GraphPipeline.h"
#include "sonvia/RtpGate.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sonvia {

using PictureFn = std::function<void(const uint8_t* pixels, int width, int height, int stride)>;
// One I420 picture: a width x height Y plane, U and V planes half as wide
// and high, each with its row stride.
struct PicturePlanes
{
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int strides[3] = {};
    int width = 0;
    int height = 0;
};
using PlanesFn = std::function<void(const PicturePlanes& picture)>;
// One RTCP feedback packet for the stream's sender (see RtcpFeedback.h).
using FeedbackFn = std::function<void(const uint8_t* rtcp, size_t size)>;

class CReceiveChain
{
public:
    CReceiveChain() = default;
    ~CReceiveChain();
    CReceiveChain(const CReceiveChain&) = delete;
    CReceiveChain& operator=(const CReceiveChain&) = delete;

    // Pictures come out scaled to width x height. onFeedback, when set, runs
    // on the graph's threads for every NACK and key-frame request.
    bool StartVideo(int width, int height, PictureFn onPicture, FeedbackFn onFeedback = nullptr);
    // The same with the pictures as the decoder makes them: no conversion.
    bool StartVideo(int width, int height, PlanesFn onPicture, FeedbackFn onFeedback = nullptr);
    // One RTP packet as it arrived; false when it was refused (see CRtpGate)
    // or the graph did not take it.
    bool PushPacket(const uint8_t* packet, size_t size);
    void Stop();

    uint64_t PacketCount() const { return m_packets; }
    uint64_t OutputCount() const { return m_outputs; }
    uint64_t RefusedCount() const { return m_refused; }
    // Key frames asked for after a loss the NACKs could not repair.
    uint64_t KeyRequestCount() const { return m_keyRequests; }

private:
    // Either picture function is set: the graph ends in BGRx or in I420.
    bool StartVideoGraph(int width, int height, PictureFn onPixels, PlanesFn onPlanes, FeedbackFn onFeedback);
    // The graph's warnings and the refusals, throttled.
    void Log(const std::string& line);
    // A key-frame request after a loss: counts loss episodes and stops
    // waiting for key frames when they come too often.
    void NoteKeyRequest();
    // Whether the decoder gets the depayloader's next picture: after a loss
    // none but a key frame, unless damaged pictures are being shown.
    bool PassPicture(bool keyFrame, bool afterLoss);

    std::mutex m_lock;
    std::unique_ptr<platform::media::CGraphPipeline> m_graph;
    std::unique_ptr<CRtpGate> m_gate;
    int m_source = -1;
    std::atomic<uint64_t> m_refused{0};
    std::mutex m_logLock;
    uint64_t m_lastLogMs = 0;
    uint64_t m_unlogged = 0;
    std::atomic<uint64_t> m_packets{0};
    std::atomic<uint64_t> m_outputs{0};
    std::atomic<uint64_t> m_keyRequests{0};
    std::atomic<uint32_t> m_ssrc{0};
    std::mutex m_lossLock; // the two below
    std::deque<uint64_t> m_lossEpisodes; // starts of recent loss episodes, the current one last
    uint64_t m_lastKeyRequestMs = 0;
    // Until when damaged pictures are shown instead of waiting (0: waiting).
    std::atomic<uint64_t> m_showDamagedUntilMs{0};
    // The depayloader's streaming thread's (set before it starts).
    bool m_waitingForKey = true;
    bool m_keyFrameSeen = false;
};

} // namespace sonvia
