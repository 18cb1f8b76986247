// Incoming video: RTP pushed by the receiving thread -> rtpjitterbuffer ->
// depayloader -> decoder -> scaler / converter -> appsink.
#include "sonvia/ReceiveChain.h"

#include "media/common/MediaLog.h"
#include "sonvia/RtcpFeedback.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

using platform::media::CGraphPipeline;
using platform::media::GraphFrame;
using platform::media::GraphState;

namespace sonvia {

namespace {

// Jitter buffer depth: enough to reorder packets on a LAN or a good line,
// small enough to keep mouth-to-ear and glass-to-glass times low.
constexpr int kVideoLatencyMs = 60;
// With NACKs the buffer waits for a packet sent again: asked for 5 ms after
// it was due (the retry 50 ms later was never seen sent), the answer one
// trip from the stream node (40 ms on a poor line) away. The last packet of a picture is missed only
// when the next picture comes, a picture interval (67 ms at 15 fps) later,
// so its answer needs this long; the node sends each answer twice, so a
// loss it cannot repair (which freezes the picture for this wait plus a key
// frame's round trip) is rare. A picture that arrives in order is not held
// back by it.
constexpr int kVideoResendLatencyMs = 120;
constexpr int kResendDelayMs = 5;
constexpr int kResendRetryMs = 50;
// Key-frame requests closer than this belong to one loss (the depayloader
// asks again for every picture it drops while it waits).
constexpr uint64_t kLossEpisodeGapMs = 250;
// More losses than this within the window, and a wait for key frames would
// leave the picture frozen most of the time: damaged pictures are shown for
// the while instead.
constexpr size_t kLossEpisodesToShowDamaged = 3;
constexpr uint64_t kLossWindowMs = 2000;
// Or one wait this long: the key frame asked for is not coming.
constexpr uint64_t kLongestWaitMs = 600;
constexpr uint64_t kShowDamagedMs = 5000;
// Bytes of packets held in the graph: a few key frames.
constexpr int kQueueBytes = 1 << 20;
// One warning line per chain in this long; the rest are counted.
constexpr uint64_t kLogEveryMs = 10000;

uint64_t SteadyMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Packets go from the receiving thread straight into the jitter buffer (no
// source thread to wake for each), stamped on arrival: the jitter buffer
// works on arrival times. A graph that falls behind refuses packets instead
// of growing.
int AddRtpSource(CGraphPipeline& graph, int jitter, const std::string& caps)
{
    return graph.AddDirectSource(jitter, caps, kQueueBytes);
}

void SetJitterBuffer(CGraphPipeline& graph, int jitter, int latencyMs)
{
    graph.Set(jitter, "latency", std::to_string(latencyMs));
    graph.Set(jitter, "do-lost", "true");
    graph.Set(jitter, "drop-on-latency", "true");
}

} // namespace

CReceiveChain::~CReceiveChain()
{
    Stop();
}

bool CReceiveChain::StartVideo(int width, int height, PictureFn onPicture, FeedbackFn onFeedback)
{
    return StartVideoGraph(width, height, std::move(onPicture), nullptr, std::move(onFeedback));
}

bool CReceiveChain::StartVideo(int width, int height, PlanesFn onPicture, FeedbackFn onFeedback)
{
    return StartVideoGraph(width, height, nullptr, std::move(onPicture), std::move(onFeedback));
}

bool CReceiveChain::StartVideoGraph(int width, int height, PictureFn onPixels, PlanesFn onPlanes,
                                    FeedbackFn onFeedback)
{
    Stop();
    auto graph = std::make_unique<CGraphPipeline>([this](const std::string& line) { Log(line); });
    if (!graph->Build("sonvia-video-receive"))
        return false;
    int jitter = graph->Add("rtpjitterbuffer", "jitter");
    int source = AddRtpSource(*graph, jitter,
        "application/x-rtp,media=(string)video,clock-rate=(int)90000,encoding-name=(string)VP8,payload=(int)96");
    int depay = graph->Add("rtpvp8depay", "depay");
    int decoder = graph->Add("vp8dec", "vp8");
    int scale = graph->Add("videoscale", "scale");
    // The decoder's I420 goes out as it is: at the asked size the scaler
    // passes it through untouched.
    int convert = onPlanes ? -1 : graph->Add("videoconvert", "convert");
    int sink = graph->Add("appsink", "pictures");
    if (source < 0 || jitter < 0 || depay < 0 || decoder < 0 || scale < 0 || (!onPlanes && convert < 0) || sink < 0) {
        WriteMediaLog("Err: Sonvia: video receive elements missing\r\n");
        return false;
    }
    // One thread decodes a picture: a receiver's pictures are small, and
    // helper threads that meet at every row cost more wake-ups than they save.
    graph->Set(decoder, "threads", "1");
    // A picture of another size than asked (a presenter's smaller picture
    // for a small window) is shrunk again by the window: the nearest pixels
    // do, at a fraction of the cost of filtering.
    if (onPlanes)
        graph->Set(scale, "method", "nearest-neighbour");
    if (onFeedback) {
        SetJitterBuffer(*graph, jitter, kVideoResendLatencyMs);
        graph->Set(jitter, "do-retransmission", "true");
        graph->Set(jitter, "rtx-delay", std::to_string(kResendDelayMs));
        graph->Set(jitter, "rtx-retry-timeout", std::to_string(kResendRetryMs));
        // Packets are read in rounds (see StreamTransport), so one that
        // comes later than the last one's spacing is not yet a loss: a loss
        // is asked for once a later packet shows its gap.
        graph->Set(jitter, "rtx-next-seqnum", "false");
        // After a loss nothing is decoded until a key frame, asked for at
        // once and again for each picture left out. The wait is kept here:
        // the depayloader's own, once begun, lasts until a key frame even when
        // damaged pictures are to be shown instead.
        graph->Set(depay, "request-keyframe", "true");
        graph->Set(depay, "wait-for-keyframe", "false");
        auto ask = [this, fn = std::move(onFeedback)](const platform::media::GraphRequest& request) {
            RtcpFeedback feedback;
            feedback.keyFrame = request.keyFrame;
            // The jitter buffer alone does not name the stream: it is the one this chain takes.
            feedback.mediaSsrc = request.ssrc ? request.ssrc : m_ssrc.load();
            feedback.seqnum = request.seqnum;
            if (feedback.mediaSsrc == 0)
                return;
            if (feedback.keyFrame) {
                m_keyRequests.fetch_add(1, std::memory_order_relaxed);
                NoteKeyRequest();
            }
            uint8_t rtcp[kNackSize];
            fn(rtcp, WriteRtcpFeedback(rtcp, feedback));
        };
        graph->OnRequest(source, ask);
        m_waitingForKey = true;
        m_keyFrameSeen = false;
        graph->FilterBuffers(depay, [this, ask](bool keyFrame, bool afterLoss) {
            if (PassPicture(keyFrame, afterLoss))
                return true;
            platform::media::GraphRequest request;
            request.keyFrame = true;
            ask(request);
            return false;
        });
    } else {
        SetJitterBuffer(*graph, jitter, kVideoLatencyMs);
    }
    graph->Set(sink, "sync", "false");
    graph->Set(sink, "max-buffers", "2");
    graph->Set(sink, "drop", "true");
    const std::string sized = "video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
                              ",pixel-aspect-ratio=1/1";
    bool linked = graph->Link(jitter, depay) && graph->Link(depay, decoder) &&
                  graph->Link(decoder, scale) &&
                  (onPlanes ? graph->Link(scale, sink, sized + ",format=I420")
                            : graph->Link(scale, convert, sized) && graph->Link(convert, sink, "video/x-raw,format=BGRx"));
    if (!linked) {
        WriteMediaLog("Err: Sonvia: video receive graph would not link\r\n");
        return false;
    }
    if (onPlanes) {
        graph->OnFrame(sink, [this, fn = std::move(onPlanes)](const GraphFrame& frame) {
            PicturePlanes picture;
            picture.width = frame.width;
            picture.height = frame.height;
            const size_t chromaRows = static_cast<size_t>(frame.height + 1) / 2;
            const size_t ends[3] = {
                frame.planeOffsets[0] + static_cast<size_t>(frame.planeStrides[0]) * static_cast<size_t>(frame.height),
                frame.planeOffsets[1] + static_cast<size_t>(frame.planeStrides[1]) * chromaRows,
                frame.planeOffsets[2] + static_cast<size_t>(frame.planeStrides[2]) * chromaRows};
            if (frame.width <= 0 || frame.height <= 0 || frame.planeStrides[0] < frame.width ||
                frame.planeStrides[1] < (frame.width + 1) / 2 || frame.planeStrides[2] < (frame.width + 1) / 2 ||
                ends[0] > frame.size || ends[1] > frame.size || ends[2] > frame.size)
                return;
            picture.y = frame.data + frame.planeOffsets[0];
            picture.u = frame.data + frame.planeOffsets[1];
            picture.v = frame.data + frame.planeOffsets[2];
            std::copy(std::begin(frame.planeStrides), std::end(frame.planeStrides), picture.strides);
            m_outputs.fetch_add(1, std::memory_order_relaxed);
            fn(picture);
        });
    } else {
        graph->OnFrame(sink, [this, fn = std::move(onPixels)](const GraphFrame& frame) {
            if (frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4 ||
                frame.size < static_cast<size_t>(frame.stride) * static_cast<size_t>(frame.height))
                return;
            m_outputs.fetch_add(1, std::memory_order_relaxed);
            fn(frame.data, frame.width, frame.height, frame.stride);
        });
    }
    if (graph->SetState(GraphState::kPlaying, 0) < 0) {
        WriteMediaLog("Err: Sonvia: video receive graph would not run\r\n");
        return false;
    }
    std::lock_guard lock(m_lock);
    m_graph = std::move(graph);
    m_gate = std::make_unique<CRtpGate>(RtpMedia::kVp8);
    m_source = source;
    m_showDamagedUntilMs = 0;
    return true;
}

bool CReceiveChain::PushPacket(const uint8_t* packet, size_t size)
{
    if (!packet || size < 12) // an RTP header at least; the depayloader checks the rest
        return false;
    std::lock_guard lock(m_lock);
    if (!m_graph)
        return false;
    m_packets.fetch_add(1, std::memory_order_relaxed);
    m_ssrc.store(RtpSsrc(packet, size), std::memory_order_relaxed);
    if (!m_gate->Admit(packet, size)) {
        m_refused.fetch_add(1, std::memory_order_relaxed);
        Log("Warn: Sonvia: refused a packet the decoder cannot take\r\n");
        return false;
    }
    return m_graph->PushDirect(m_source, packet, size);
}

bool CReceiveChain::PassPicture(bool keyFrame, bool afterLoss)
{
    if (keyFrame) {
        m_keyFrameSeen = true;
        m_waitingForKey = false;
        return true;
    }
    // The decoder cannot begin without a key frame.
    if (!m_keyFrameSeen)
        return false;
    if (uint64_t until = m_showDamagedUntilMs.load(); until != 0 && SteadyMs() <= until)
        m_waitingForKey = false;
    else if (afterLoss)
        m_waitingForKey = true;
    return !m_waitingForKey;
}

void CReceiveChain::NoteKeyRequest()
{
    uint64_t now = SteadyMs();
    std::lock_guard lock(m_lossLock);
    if (uint64_t until = m_showDamagedUntilMs.load(); until != 0 && now > until)
        m_showDamagedUntilMs = 0;
    if (now - m_lastKeyRequestMs > kLossEpisodeGapMs)
        m_lossEpisodes.push_back(now);
    m_lastKeyRequestMs = now;
    while (m_lossEpisodes.size() > 1 && now - m_lossEpisodes.front() > kLossWindowMs)
        m_lossEpisodes.pop_front();
    bool often = m_lossEpisodes.size() > kLossEpisodesToShowDamaged;
    bool waitedLong = !m_lossEpisodes.empty() && now - m_lossEpisodes.back() > kLongestWaitMs;
    if ((!often && !waitedLong) || m_showDamagedUntilMs.load() != 0)
        return;
    m_showDamagedUntilMs = now + kShowDamagedMs;
    Log("Warn: Sonvia: video losses too frequent, showing damaged pictures for a while\r\n");
}

void CReceiveChain::Log(const std::string& line)
{
    uint64_t unlogged = 0;
    {
        std::lock_guard lock(m_logLock);
        uint64_t now = SteadyMs();
        if (m_lastLogMs != 0 && now - m_lastLogMs < kLogEveryMs) {
            ++m_unlogged;
            return;
        }
        m_lastLogMs = now;
        unlogged = m_unlogged;
        m_unlogged = 0;
    }
    if (unlogged > 0)
        WriteMediaLog("Warn: Sonvia: %llu more warnings of one stream not logged\r\n",
            static_cast<unsigned long long>(unlogged));
    WriteMediaLog("%s", line.c_str());
}

void CReceiveChain::Stop()
{
    std::unique_ptr<CGraphPipeline> graph;
    {
        std::lock_guard lock(m_lock);
        graph = std::move(m_graph);
        m_source = -1;
    }
    if (graph)
        graph->Release(); // joins the streaming threads: no output comes afterwards
}

} // namespace sonvia
