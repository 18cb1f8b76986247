// The media graph: a thin layer over one GStreamer pipeline that stands in
// for a DirectShow filter graph. Elements are added by factory name and
// reached by a small id; links, state changes, frame pushes into an app
// source and frames out of an app sink go through here. Errors and warnings
// from the pipeline's bus are handed to the owner's log function on the
// thread that raised them.
//
// Not done here: seeking, dynamic pads (every link is made before the graph
// starts), and any clock but the pipeline's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::media {

class CGraphDevice;

enum class GraphState { kNull, kReady, kPaused, kPlaying };

// One buffer out of an app sink. Video: packed rows, top row first. Other
// media (sound, packets): the bytes, with width, height and stride 0.
struct GraphFrame
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    // Video: where each plane starts in `data` and its row stride (planar
    // formats such as I420; 0 for planes the format does not have).
    size_t planeOffsets[3] = {};
    int planeStrides[3] = {};
    int64_t ptsNs = -1;
};

// Receives one complete line ("Err: ...\r\n") for every bus error or warning.
using GraphLogFn = std::function<void(const std::string& line)>;
using GraphFrameFn = std::function<void(const GraphFrame& frame)>;
// Rewrites a buffer in place; its size stays.
using GraphEditFn = std::function<void(uint8_t* data, size_t size)>;

// A request travelling back up a receiving graph: a lost RTP packet to be
// sent again (from the jitter buffer), or a key frame (from the depayloader
// or the decoder after a loss). seqnum is that of the lost packet, ssrc its
// stream's where the request names it (0 otherwise; a key-frame request
// carries neither).
struct GraphRequest
{
    bool keyFrame = false;
    uint32_t ssrc = 0;
    uint16_t seqnum = 0;
};
using GraphRequestFn = std::function<void(const GraphRequest& request)>;
// Whether a buffer goes on: told whether it starts a key frame and whether
// something before it was lost (its DISCONT flag).
using GraphPassFn = std::function<bool(bool keyFrame, bool afterLoss)>;

class CGraphPipeline
{
public:
    explicit CGraphPipeline(GraphLogFn log);
    ~CGraphPipeline();
    CGraphPipeline(const CGraphPipeline&) = delete;
    CGraphPipeline& operator=(const CGraphPipeline&) = delete;

    // Drops any previous pipeline and makes an empty one.
    bool Build(const std::string& name);
    // Stops the pipeline (state NULL) and drops it with all its elements.
    void Release();
    bool IsBuilt() const;

    // Adds an element made by `factory`; the id, or -1 when the factory is
    // missing or the element cannot join the pipeline.
    int Add(const std::string& factory, const std::string& name);
    // Adds the source element of a device from EnumerateGraphDevices.
    int AddSource(const CGraphDevice& device, const std::string& name);
    // Sets a property from its text form ("640", "true", "video/x-raw,...").
    bool Set(int element, const std::string& property, const std::string& value);
    // Reads a property back in the same text form (an enumeration by its
    // nick); empty when the element or the property is missing.
    std::string Get(int element, const std::string& property) const;
    // Links `up` to `down`, through a caps filter when `caps` is not empty.
    bool Link(int up, int down, const std::string& caps = std::string());
    // Title, artist, description and similar tags for a muxer that takes them.
    bool AddTags(int element, const std::vector<std::pair<std::string, std::string>>& tags);

    // Asks for a state and waits up to waitMs for it: 1 reached, 0 still on
    // its way (live or asynchronous), -1 refused.
    int SetState(GraphState state, int waitMs);
    // Running time of the playing pipeline in nanoseconds; -1 when not playing.
    int64_t RunningTimeNs() const;

    // App source: one buffer of `size` bytes that `fill` writes once, stamped
    // with pts/duration (-1: none). False when the source refuses it.
    bool Push(int appsrc, size_t size, int64_t ptsNs, int64_t durationNs, const std::function<void(uint8_t*)>& fill);
    // A source fed from the caller's own thread: each buffer goes straight
    // into `down`'s sink pad while PushDirect runs, stamped with its arrival
    // (running) time, with neither a queue nor a thread of the graph's in
    // between: for live packets into an element that queues them itself (a
    // jitter buffer). While `maxBytes` of pushed buffers are still held
    // anywhere in the graph, more are refused. The id (for PushDirect and
    // OnRequest), or -1.
    int AddDirectSource(int down, const std::string& caps, size_t maxBytes);
    // One buffer of `size` bytes copied from `data` into a direct source of
    // a playing graph. False when refused. Never while Release runs.
    bool PushDirect(int source, const uint8_t* data, size_t size);
    // The app source's last buffer once more, stamped anew: the picture a
    // coder asked for a key frame codes at once instead of at the next one.
    // False when nothing was pushed yet or the source refuses it.
    bool PushAgain(int appsrc);
    // Sends end-of-stream into the pipeline and waits for it to reach the
    // sinks (a muxer then finishes its file), for as long as the sinks keep
    // taking buffers. True when it did; false once nothing reached a sink
    // for stallMs.
    bool Finish(int stallMs);

    // Buffers leaving `element` carry their running time and its segment
    // starts at 0 again: for a muxer that writes the times as they come
    // (asfmux) behind an encoder that moves its segment (libav's video
    // encoders start theirs at 1000 hours).
    bool StampRunningTime(int element);
    // The first buffer leaving `element` (a muxer's header) goes through
    // `edit` on the streaming thread before anything downstream sees it.
    bool EditFirstBuffer(int element, GraphEditFn edit);

    // Requests that reach `element` (the graph's app or direct source) from downstream;
    // `onRequest` runs on the thread of the element that asked.
    bool OnRequest(int element, GraphRequestFn onRequest);
    // Buffers leaving `element` that `pass` refuses are dropped; it runs on
    // the element's streaming thread.
    bool FilterBuffers(int element, GraphPassFn pass);
    // Asks `element` (an encoder) for a key frame as its next picture.
    bool RequestKeyFrame(int element);

    // App sink: `onFrame` runs on the streaming thread for each frame.
    bool OnFrame(int appsink, GraphFrameFn onFrame);

    // Buffers the app sources have taken so far.
    uint64_t PushedCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::media
