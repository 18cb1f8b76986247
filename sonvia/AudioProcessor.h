// The session's audio processing on WebRTC's engine (GStreamer's webrtcdsp):
// noise suppression, gain control and echo cancellation on the microphone
// before coding (near), noise suppression and gain control on the received
// mix before playback (far), and an echo probe on what is played so the
// canceller hears it. Near and far run in one graph: their time stamps share
// one clock and base, which the canceller needs to line them up.
#pragma once

#include "platform/media/GraphPipeline.h"
#include "sonvia/SonviaTypes.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sonvia {

using ProcessedFn = std::function<void(const int16_t* samples, size_t count)>;

class CAudioProcessor
{
public:
    CAudioProcessor();
    ~CAudioProcessor();
    CAudioProcessor(const CAudioProcessor&) = delete;
    CAudioProcessor& operator=(const CAudioProcessor&) = delete;

    // Builds the processing for these settings, 16-bit mono at `sampleRate`
    // (8, 16, 32 or 48 kHz); processed microphone sound leaves through
    // `onNear` on the graph's thread. All switches off: no graph. The same
    // settings again keep the running graph. False when processing was asked
    // for but cannot run (the element is missing or the graph failed): the
    // sound then passes as it is.
    bool Configure(const _AudioProcessParam& param, int sampleRate, ProcessedFn onNear);
    // True when the block went into the near processing (it comes out through
    // onNear); false: the caller sends it as it is.
    bool PushNear(const int16_t* samples, size_t count);
    // Processes a block about to be played, in place; waits a few
    // milliseconds for it. Left as it is without far processing, or when the
    // graph is late; handed to the echo canceller without a wait when only
    // the canceller hears it, and only while `nearHeard` (the microphone's
    // sound is being processed): otherwise no echo could be taken out of it.
    void ProcessFar(int16_t* samples, size_t count, bool nearHeard);
    void Stop();

    bool HasNear() const;
    bool HasFar() const;
    // For tests: a property of the near or far engine, or of the echo probe
    // ("probe:name"), read from the element; empty without that element.
    std::string Property(bool far, const std::string& property) const;

private:
    struct Graph;

    // Guards the graph pointer; held while pushing, never while waiting.
    mutable std::mutex m_lock;
    std::unique_ptr<Graph> m_graph;
    _AudioProcessParam m_param{};
    int m_rate = 0;

    // Far sound as it leaves the graph, waiting for the playback thread.
    std::mutex m_farLock;
    std::condition_variable m_farReady;
    std::deque<int16_t> m_farOut;
};

} // namespace sonvia
