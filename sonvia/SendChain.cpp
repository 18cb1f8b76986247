// Outgoing streams: appsrc -> (videoscale, videoconvert, vp8enc | opusenc) ->
// RTP payloader -> appsink, each packet handed to the owner.
#include "sonvia/SendChain.h"

#include "media/common/MediaLog.h"
#include "sonvia/RtcpFeedback.h"

#include <algorithm>
#include <cstring>
#include <string>

using platform::media::CGraphPipeline;
using platform::media::GraphFrame;
using platform::media::GraphState;

namespace sonvia {

namespace {

// RTP payload size: the header of ours and IP/UDP fit below 1500 bytes.
constexpr int kRtpMtu = 1200;
static_assert(kRtpMtu <= static_cast<int>(1400), "a packet must fit the stream datagram");

// The line goes through "%s" so that a percent sign in the graph's text is not taken for a format.
void LogGraph(const std::string& line)
{
    WriteMediaLog("%s", line.c_str());
}

} // namespace

CSendChain::~CSendChain()
{
    Stop();
}

// Only records the settings: the source's caps need the input size, so the graph is built by the
// first PushPicture. onPacket later runs on a graph thread and must not call this chain's locking
// methods, because Release joins those threads while m_lock is held and both sides would wait
// forever.
void CSendChain::StartVideo(const VideoSendParams& params, PacketFn onPacket)
{
    std::lock_guard lock(m_lock);
    if (m_graph)
        m_graph->Release();
    m_graph.reset();
    m_video = true;
    m_params = params;
    m_inWidth = m_inHeight = 0;
    m_onPacket = std::make_shared<PacketFn>(std::move(onPacket));
}

// Has no effect unless StartVideo came first. m_onPacket is kept, so packets from the rebuilt
// graph go to the same function.
void CSendChain::SetVideoParams(const VideoSendParams& params)
{
    std::lock_guard lock(m_lock);
    if (!m_video)
        return;
    m_params = params;
    if (m_graph)
        m_graph->Release();
    m_graph.reset(); // the next picture builds it with the new values
}

// The caller holds m_lock. The graph stays local until it is playing, so a failure leaves m_graph
// null and the next picture tries again.
bool CSendChain::BuildVideo(int inWidth, int inHeight)
{
    auto graph = std::make_unique<CGraphPipeline>(&LogGraph);
    if (!graph->Build("sonvia-video-send"))
        return false;
    int source = graph->Add("appsrc", "picture");
    int scale = graph->Add("videoscale", "scale");
    int convert = graph->Add("videoconvert", "convert");
    int encoder = graph->Add("vp8enc", "vp8");
    int pay = graph->Add("rtpvp8pay", "pay");
    int sink = graph->Add("appsink", "packets");
    if (source < 0 || scale < 0 || convert < 0 || encoder < 0 || pay < 0 || sink < 0) {
        WriteMediaLog("Err: Sonvia: video send elements missing\r\n");
        return false;
    }
    // The clamped rate also sets the key-frame distance below, so neither can be zero: an fps of 0
    // becomes 1, 90 becomes 60.
    int fps = std::clamp(m_params.fps, 1, 60);
    graph->Set(source, "caps",
        "video/x-raw,format=BGRx,width=" + std::to_string(inWidth) + ",height=" + std::to_string(inHeight) +
            ",framerate=" + std::to_string(fps) + "/1,pixel-aspect-ratio=1/1");
    graph->Set(source, "is-live", "true");
    graph->Set(source, "format", "time");
    graph->Set(source, "do-timestamp", "true");
    // A coder that falls behind drops pictures instead of delaying them.
    graph->Set(source, "max-buffers", "2");
    // Leaking downstream throws out the oldest queued picture, so the newest one is kept.
    graph->Set(source, "leaky-type", "downstream");
    // Real time, no look-ahead, constant rate; a key frame every second lets a
    // receiver that joined late or lost a packet recover within that second.
    graph->Set(encoder, "deadline", "1");
    graph->Set(encoder, "cpu-used", "8");
    graph->Set(encoder, "lag-in-frames", "0");
    graph->Set(encoder, "end-usage", "cbr");
    // vp8enc takes bits per second: 500 kbps becomes 500000, and anything below 16 becomes 16000.
    graph->Set(encoder, "target-bitrate", std::to_string(std::max(m_params.kbps, 16) * 1000));
    graph->Set(encoder, "keyframe-max-dist", std::to_string(fps));
    graph->Set(encoder, "error-resilient", "default");
    graph->Set(encoder, "threads", "1"); // a second thread costs more than it saves at this size
    graph->Set(pay, "mtu", std::to_string(kRtpMtu));
    // Must equal the payload type CRtpGate expects for VP8, or the receiver refuses every packet.
    graph->Set(pay, "pt", "96");
    graph->Set(pay, "picture-id-mode", "15-bit");
    // Packets are handed over as soon as they are made instead of waiting for the clock.
    graph->Set(sink, "sync", "false");
    // I420 halves the chroma planes in both directions, so the sides are made even by clearing the
    // lowest bit: 641 becomes 640, and 0 or 1 becomes 2.
    int width = std::max(2, m_params.width & ~1);
    int height = std::max(2, m_params.height & ~1);
    // Scaling comes before conversion, so the conversion to I420 works at the output size. The
    // fixed pixel aspect ratio keeps videoscale from answering a changed shape with non-square
    // pixels.
    if (!graph->Link(source, scale) ||
        !graph->Link(scale, convert,
            "video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
                ",pixel-aspect-ratio=1/1") ||
        !graph->Link(convert, encoder, "video/x-raw,format=I420") || !graph->Link(encoder, pay) ||
        !graph->Link(pay, sink)) {
        WriteMediaLog("Err: Sonvia: video send graph would not link\r\n");
        return false;
    }
    // The callback shares ownership of the function, so replacing or resetting m_onPacket does not
    // destroy it under a running call. The callback also holds a bare this, hence the Release
    // before the chain goes away.
    std::shared_ptr<PacketFn> onPacket = m_onPacket;
    graph->OnFrame(sink, [this, onPacket](const GraphFrame& packet) {
        m_packets.fetch_add(1, std::memory_order_relaxed);
        (*onPacket)(packet.data, packet.size);
    });
    if (graph->SetState(GraphState::kPlaying, 0) < 0) {
        WriteMediaLog("Err: Sonvia: video send graph would not run\r\n");
        return false;
    }
    m_graph = std::move(graph);
    m_source = source;
    m_encoder = encoder;
    // The size of the incoming pictures, not of the coded ones: PushPicture compares against it to
    // decide on a rebuild.
    m_inWidth = inWidth;
    m_inHeight = inHeight;
    return true;
}

// Takes 4-byte pixels and copies them row by row into a packed, top-down buffer. A stride of 0
// means packed rows: 640 pixels give 2560 bytes. Negative strides are refused; bottomUp is the way
// to flip a picture.
bool CSendChain::PushPicture(const uint8_t* pixels, int width, int height, int stride, bool bottomUp)
{
    if (!pixels || width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return false;
    size_t row = static_cast<size_t>(width) * 4;
    if (stride == 0)
        stride = static_cast<int>(row);
    // The sign is tested first, since a negative stride cast to size_t would pass as a huge one.
    if (stride < 0 || static_cast<size_t>(stride) < row)
        return false;
    std::lock_guard lock(m_lock);
    if (!m_video || !m_onPacket)
        return false;
    // The caps name one fixed size, so another size needs a new graph. Its payloader starts a new
    // RTP stream, which a receiver's CRtpGate accepts only after four packets in a row and then a
    // key frame; frequent size changes therefore cost pictures.
    if (!m_graph || width != m_inWidth || height != m_inHeight) {
        if (m_graph)
            m_graph->Release();
        m_graph.reset();
        if (!BuildVideo(width, height))
            return false;
    }
    return m_graph->Push(m_source, row * static_cast<size_t>(height), -1, -1, [&](uint8_t* out) {
        for (int y = 0; y < height; ++y) {
            // With bottomUp and a height of 480, output row 0 comes from input row 479 and row 479
            // from row 0.
            int from = bottomUp ? height - 1 - y : y;
            std::memcpy(out + row * static_cast<size_t>(y), pixels + static_cast<size_t>(stride) * from, row);
        }
    });
}

// Acts on key-frame requests only; a NACK is dropped, as the chain keeps no sent packets to
// repeat.
void CSendChain::TakeFeedback(const uint8_t* rtcp, size_t size)
{
    RtcpFeedback feedback;
    if (!ReadRtcpFeedback(rtcp, size, &feedback) || !feedback.keyFrame)
        return;
    std::lock_guard lock(m_lock);
    if (!m_video || !m_graph)
        return;
    m_keyFramesAsked.fetch_add(1, std::memory_order_relaxed);
    // The request must precede the repeated picture, so that the repeat is what gets coded as the
    // key frame.
    m_graph->RequestKeyFrame(m_encoder);
    // The last picture again, now: the key frame leaves without waiting for
    // the next one, which shortens the receivers' freeze by up to a picture.
    m_graph->PushAgain(m_source);
}

// Unlike video, the graph is built and started here, because the sample rate already settles the
// caps. Any earlier graph is released first, so a chain carries either pictures or sound.
bool CSendChain::StartAudio(int sampleRate, PacketFn onPacket)
{
    std::lock_guard lock(m_lock);
    if (m_graph)
        m_graph->Release();
    m_graph.reset();
    m_video = false;
    m_onPacket = std::make_shared<PacketFn>(std::move(onPacket));
    auto graph = std::make_unique<CGraphPipeline>(&LogGraph);
    if (!graph->Build("sonvia-audio-send"))
        return false;
    int source = graph->Add("appsrc", "sound");
    int encoder = graph->Add("opusenc", "opus");
    int pay = graph->Add("rtpopuspay", "pay");
    int sink = graph->Add("appsink", "packets");
    if (source < 0 || encoder < 0 || pay < 0 || sink < 0) {
        WriteMediaLog("Err: Sonvia: audio send elements missing\r\n");
        return false;
    }
    graph->Set(source, "caps",
        "audio/x-raw,format=S16LE,layout=interleaved,channels=1,rate=" + std::to_string(sampleRate));
    graph->Set(source, "is-live", "true");
    graph->Set(source, "format", "time");
    graph->Set(source, "do-timestamp", "true");
    // Voice at 32 kbit/s in 20 ms frames, the microphone's own block.
    graph->Set(encoder, "bitrate", "32000");
    graph->Set(encoder, "frame-size", "20");
    graph->Set(encoder, "audio-type", "voice");
    // Must equal the payload type CRtpGate expects for Opus.
    graph->Set(pay, "pt", "97");
    graph->Set(pay, "mtu", std::to_string(kRtpMtu));
    graph->Set(sink, "sync", "false");
    if (!graph->Link(source, encoder) || !graph->Link(encoder, pay) || !graph->Link(pay, sink)) {
        WriteMediaLog("Err: Sonvia: audio send graph would not link\r\n");
        return false;
    }
    std::shared_ptr<PacketFn> cb = m_onPacket;
    // Attached before the graph plays, so the first packets have somewhere to go.
    graph->OnFrame(sink, [this, cb](const GraphFrame& packet) {
        m_packets.fetch_add(1, std::memory_order_relaxed);
        (*cb)(packet.data, packet.size);
    });
    if (graph->SetState(GraphState::kPlaying, 0) < 0) {
        WriteMediaLog("Err: Sonvia: audio send graph would not run\r\n");
        return false;
    }
    m_graph = std::move(graph);
    m_source = source;
    return true;
}

// count is in samples, and with one channel 960 of them are 20 ms at 48 kHz, or 1920 bytes.
bool CSendChain::PushSound(const int16_t* samples, size_t count)
{
    if (!samples || count == 0)
        return false;
    std::lock_guard lock(m_lock);
    if (m_video || !m_graph)
        return false;
    size_t bytes = count * sizeof(int16_t);
    return m_graph->Push(m_source, bytes, -1, -1, [&](uint8_t* out) { std::memcpy(out, samples, bytes); });
}

// May be called repeatedly or before any start. Clearing m_onPacket makes PushPicture refuse
// pictures, so no late one rebuilds the graph.
void CSendChain::Stop()
{
    std::lock_guard lock(m_lock);
    if (m_graph)
        m_graph->Release(); // joins the streaming threads: no packet comes afterwards
    m_graph.reset();
    m_onPacket.reset();
    m_video = false;
    m_inWidth = m_inHeight = 0;
}

// Tells whether a packet function is set, not whether a graph exists: after StartVideo it is true
// before the first picture arrives.
bool CSendChain::Running() const
{
    std::lock_guard lock(m_lock);
    return m_onPacket != nullptr;
}

} // namespace sonvia
