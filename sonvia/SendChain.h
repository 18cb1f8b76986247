// One outgoing stream: raw pictures or sound in, RTP packets out. Video is
// scaled to the send size and coded as VP8 (rtpvp8pay), sound as Opus in
// 20 ms frames (rtpopuspay); both on GStreamer through the media graph layer.
// Packets come out on the graph's streaming thread.
#pragma once

#include "platform/media/GraphPipeline.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace sonvia {

using PacketFn = std::function<void(const uint8_t* packet, size_t size)>;

struct VideoSendParams
{
    int width = 640;  // the size sent; pictures of any size are scaled to it
    int height = 480;
    int fps = 15;
    int kbps = 240;
};

class CSendChain
{
public:
    CSendChain() = default;
    ~CSendChain();
    CSendChain(const CSendChain&) = delete;
    CSendChain& operator=(const CSendChain&) = delete;

    // Video: the first picture pushed builds the graph for its size; a picture
    // of another size, or new parameters, builds it again.
    void StartVideo(const VideoSendParams& params, PacketFn onPacket);
    void SetVideoParams(const VideoSendParams& params);
    // 32-bit B, G, R, x rows `stride` bytes apart; bottomUp when the last row
    // comes first. False when the picture is malformed or the graph refused it.
    bool PushPicture(const uint8_t* pixels, int width, int height, int stride, bool bottomUp);

    // An RTCP feedback packet about the sent video: a picture loss
    // indication makes the last picture, sent again at once, a key frame;
    // anything else is ignored.
    void TakeFeedback(const uint8_t* rtcp, size_t size);
    uint64_t KeyFramesAsked() const { return m_keyFramesAsked; }

    // Sound: 16-bit mono PCM at the given rate, in 20 ms blocks.
    bool StartAudio(int sampleRate, PacketFn onPacket);
    bool PushSound(const int16_t* samples, size_t count);

    void Stop();
    bool Running() const;
    // Packets handed out so far.
    uint64_t PacketCount() const { return m_packets; }

private:
    bool BuildVideo(int inWidth, int inHeight);

    mutable std::mutex m_lock;
    std::unique_ptr<platform::media::CGraphPipeline> m_graph;
    int m_source = -1;
    int m_encoder = -1;
    bool m_video = false;
    VideoSendParams m_params;
    int m_inWidth = 0;
    int m_inHeight = 0;
    std::shared_ptr<PacketFn> m_onPacket;
    std::atomic<uint64_t> m_packets{0};
    std::atomic<uint64_t> m_keyFramesAsked{0};
};

} // namespace sonvia
