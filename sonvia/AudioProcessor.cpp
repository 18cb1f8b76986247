// Audio processing graph: appsrc (microphone) -> webrtcdsp -> appsink, and
// appsrc (mix) -> webrtcdsp -> webrtcechoprobe -> appsink, in one pipeline;
// the user's levels mapped to the engine's settings.
#include "sonvia/AudioProcessor.h"

#include "media/common/MediaLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

using platform::media::CGraphPipeline;
using platform::media::GraphFrame;
using platform::media::GraphState;

namespace sonvia {

namespace {

// The engine works on 10 ms frames; a played block waits at most this long.
constexpr auto kFarWait = std::chrono::milliseconds(10);
constexpr int kMaxGainLevel = 10;
constexpr int kGainStepDb = 3;

std::atomic<bool> g_missingLogged{false};
std::atomic<unsigned> g_nextProbe{0};

void LogGraph(const std::string& line)
{
    WriteMediaLog("%s", line.c_str());
}

// Level 1 low, 2 moderate, 3 high, 4 and above very high.
const char* NoiseLevel(int32_t level)
{
    static const char* const kLevels[] = {"low", "moderate", "high", "very-high"};
    return kLevels[std::clamp(level, 1, 4) - 1];
}

// Level 1 low, 2 moderate, 3 and above high.
const char* EchoLevel(int32_t level)
{
    static const char* const kLevels[] = {"low", "moderate", "high"};
    return kLevels[std::clamp(level, 1, 3) - 1];
}

// Each level lets the gain lift quiet sound by 3 dB more (level 3 is the
// engine's own 9 dB), up to 30 dB.
int GainDb(int32_t level)
{
    return std::clamp(level, 1, kMaxGainLevel) * kGainStepDb;
}

void SetRawSource(CGraphPipeline& graph, int source, const std::string& caps)
{
    graph.Set(source, "caps", caps);
    graph.Set(source, "is-live", "true");
    graph.Set(source, "format", "time");
    graph.Set(source, "do-timestamp", "true");
}

// One engine: noise suppression and gain control as asked; echo cancellation
// only where a probe name is given. The engine's high-pass filter and voice
// detection are not among the settings and stay off.
void SetDsp(CGraphPipeline& graph, int dsp, const _AudioProcessPair& ns, const _AudioProcessPair& agc,
    const _AudioProcessPair* aec, const std::string& probe)
{
    graph.Set(dsp, "high-pass-filter", "false");
    graph.Set(dsp, "voice-detection", "false");
    graph.Set(dsp, "noise-suppression", ns.on ? "true" : "false");
    graph.Set(dsp, "noise-suppression-level", NoiseLevel(ns.level));
    graph.Set(dsp, "gain-control", agc.on ? "true" : "false");
    graph.Set(dsp, "gain-control-mode", "adaptive-digital");
    graph.Set(dsp, "compression-gain-db", std::to_string(GainDb(agc.level)));
    graph.Set(dsp, "target-level-dbfs", "3"); // peaks 3 dB below full scale
    graph.Set(dsp, "limiter", "true");
    bool echo = aec && aec->on;
    graph.Set(dsp, "echo-cancel", echo ? "true" : "false");
    if (echo) {
        graph.Set(dsp, "echo-suppression-level", EchoLevel(aec->level));
        // The played sound reaches the microphone some tens of milliseconds
        // later, by a delay that depends on the sound card: let the engine find it.
        graph.Set(dsp, "delay-agnostic", "true");
        graph.Set(dsp, "probe", probe);
    }
}

bool SameParam(const _AudioProcessParam& a, const _AudioProcessParam& b)
{
    const _AudioProcessPair* x = &a.nsnear;
    const _AudioProcessPair* y = &b.nsnear;
    for (int i = 0; i < 5; ++i)
        if ((x[i].on != 0) != (y[i].on != 0) || x[i].level != y[i].level)
            return false;
    return true;
}

} // namespace

struct CAudioProcessor::Graph
{
    CGraphPipeline pipeline{&LogGraph};
    int nearSource = -1;
    int nearDsp = -1;
    int farSource = -1;
    int farDsp = -1;
    int probe = -1;
    size_t frame = 0; // samples in the engine's 10 ms frame
};

CAudioProcessor::CAudioProcessor() = default;

CAudioProcessor::~CAudioProcessor()
{
    Stop();
}

bool CAudioProcessor::Configure(const _AudioProcessParam& param, int sampleRate, ProcessedFn onNear)
{
    bool nearOn = param.nsnear.on || param.agcnear.on || param.aecnear.on;
    bool farDspOn = param.nsfar.on || param.agcfar.on;
    bool farOn = farDspOn || param.aecnear.on; // the canceller needs the played sound
    {
        std::lock_guard lock(m_lock);
        if (m_graph && m_rate == sampleRate && SameParam(param, m_param))
            return true;
    }
    Stop();
    if (!nearOn && !farOn)
        return true;

    auto graph = std::make_unique<Graph>();
    CGraphPipeline& g = graph->pipeline;
    if (!g.Build("sonvia-audio-process"))
        return false;
    std::string caps =
        "audio/x-raw,format=S16LE,layout=interleaved,channels=1,rate=" + std::to_string(sampleRate);
    std::string probeName = "sonvia-echo-" + std::to_string(g_nextProbe.fetch_add(1));
    graph->frame = static_cast<size_t>(sampleRate / 100);

    int nearSink = -1;
    int farSink = -1;
    bool elements = true;
    if (nearOn) {
        graph->nearSource = g.Add("appsrc", "near");
        graph->nearDsp = g.Add("webrtcdsp", "near-dsp");
        nearSink = g.Add("appsink", "near-out");
        elements = elements && graph->nearSource >= 0 && graph->nearDsp >= 0 && nearSink >= 0;
    }
    if (farOn) {
        graph->farSource = g.Add("appsrc", "far");
        if (farDspOn)
            graph->farDsp = g.Add("webrtcdsp", "far-dsp");
        if (param.aecnear.on)
            graph->probe = g.Add("webrtcechoprobe", probeName);
        farSink = g.Add("appsink", "far-out");
        elements = elements && graph->farSource >= 0 && farSink >= 0 && (!farDspOn || graph->farDsp >= 0) &&
                   (!param.aecnear.on || graph->probe >= 0);
    }
    if (!elements) {
        if (!g_missingLogged.exchange(true))
            WriteMediaLog("Warn: Sonvia: no WebRTC audio processing (webrtcdsp, webrtcechoprobe): sound passes "
                          "unprocessed\r\n");
        return false;
    }

    if (nearOn) {
        SetRawSource(g, graph->nearSource, caps);
        SetDsp(g, graph->nearDsp, param.nsnear, param.agcnear, &param.aecnear, probeName);
        g.Set(nearSink, "sync", "false");
        // Each branch runs when its sound comes: neither waits for the other
        // to start (a microphone without playback, or the reverse).
        g.Set(nearSink, "async", "false");
        if (!g.Link(graph->nearSource, graph->nearDsp) || !g.Link(graph->nearDsp, nearSink, caps)) {
            WriteMediaLog("Err: Sonvia: audio processing would not link\r\n");
            return false;
        }
        g.OnFrame(nearSink, [fn = std::move(onNear)](const GraphFrame& frame) {
            size_t count = frame.size / sizeof(int16_t);
            if (!frame.data || count == 0 || !fn)
                return;
            // The sink's memory may be unaligned for 16-bit reads: copy once.
            std::unique_ptr<int16_t[]> samples(new int16_t[count]);
            std::memcpy(samples.get(), frame.data, count * sizeof(int16_t));
            fn(samples.get(), count);
        });
    }
    if (farOn) {
        SetRawSource(g, graph->farSource, caps);
        int last = graph->farSource;
        if (graph->farDsp >= 0) {
            SetDsp(g, graph->farDsp, param.nsfar, param.agcfar, nullptr, std::string());
            if (!g.Link(last, graph->farDsp))
                last = -1;
            else
                last = graph->farDsp;
        }
        if (last >= 0 && graph->probe >= 0)
            last = g.Link(last, graph->probe) ? graph->probe : -1;
        g.Set(farSink, "sync", "false");
        g.Set(farSink, "async", "false");
        if (last < 0 || !g.Link(last, farSink, caps)) {
            WriteMediaLog("Err: Sonvia: audio processing would not link\r\n");
            return false;
        }
        // The probe alone leaves the sound as it was: nothing comes back then.
        const bool changesSound = graph->farDsp >= 0;
        g.OnFrame(farSink, [this, changesSound](const GraphFrame& frame) {
            size_t count = frame.size / sizeof(int16_t);
            if (!changesSound || !frame.data || count == 0)
                return;
            std::lock_guard lock(m_farLock);
            size_t at = m_farOut.size();
            m_farOut.resize(at + count);
            for (size_t i = 0; i < count; ++i) {
                int16_t v;
                std::memcpy(&v, frame.data + i * sizeof(int16_t), sizeof(v));
                m_farOut[at + i] = v;
            }
            m_farReady.notify_all();
        });
    }
    if (g.SetState(GraphState::kPlaying, 0) < 0) {
        WriteMediaLog("Err: Sonvia: audio processing would not run\r\n");
        return false;
    }
    WriteMediaLog("Info: Sonvia: audio processing nsnear(%d, %d) agcnear(%d, %d) aecnear(%d, %d) nsfar(%d, %d) "
                  "agcfar(%d, %d)\r\n",
        param.nsnear.on, param.nsnear.level, param.agcnear.on, param.agcnear.level, param.aecnear.on,
        param.aecnear.level, param.nsfar.on, param.nsfar.level, param.agcfar.on, param.agcfar.level);
    std::lock_guard lock(m_lock);
    m_graph = std::move(graph);
    m_param = param;
    m_rate = sampleRate;
    return true;
}

bool CAudioProcessor::PushNear(const int16_t* samples, size_t count)
{
    if (!samples || count == 0)
        return false;
    std::lock_guard lock(m_lock);
    if (!m_graph || m_graph->nearSource < 0)
        return false;
    size_t bytes = count * sizeof(int16_t);
    return m_graph->pipeline.Push(
        m_graph->nearSource, bytes, -1, -1, [&](uint8_t* out) { std::memcpy(out, samples, bytes); });
}

void CAudioProcessor::ProcessFar(int16_t* samples, size_t count, bool nearHeard)
{
    if (!samples || count == 0)
        return;
    {
        std::lock_guard lock(m_lock);
        // The engine hands back whole 10 ms frames: other blocks would lag.
        if (!m_graph || m_graph->farSource < 0 || count % m_graph->frame != 0)
            return;
        // Only the echo canceller would listen, and no microphone sound
        // passes it: the block would wake the graph for nothing.
        if (m_graph->farDsp < 0 && !nearHeard)
            return;
        {
            std::lock_guard far(m_farLock);
            m_farOut.clear(); // what a late block left behind
        }
        size_t bytes = count * sizeof(int16_t);
        if (!m_graph->pipeline.Push(
                m_graph->farSource, bytes, -1, -1, [&](uint8_t* out) { std::memcpy(out, samples, bytes); }))
            return;
        // Only the echo canceller listens: the block plays as it is, at once.
        if (m_graph->farDsp < 0)
            return;
    }
    std::unique_lock far(m_farLock);
    if (!m_farReady.wait_for(far, kFarWait, [&] { return m_farOut.size() >= count; }))
        return; // late: this block plays as it was mixed
    std::copy(m_farOut.begin(), m_farOut.begin() + static_cast<long>(count), samples);
    m_farOut.erase(m_farOut.begin(), m_farOut.begin() + static_cast<long>(count));
}

void CAudioProcessor::Stop()
{
    std::unique_ptr<Graph> graph;
    {
        std::lock_guard lock(m_lock);
        graph = std::move(m_graph);
        m_param = _AudioProcessParam{};
        m_rate = 0;
    }
    if (graph)
        graph->pipeline.Release(); // joins the streaming threads: no output comes afterwards
    std::lock_guard far(m_farLock);
    m_farOut.clear();
}

bool CAudioProcessor::HasNear() const
{
    std::lock_guard lock(m_lock);
    return m_graph && m_graph->nearSource >= 0;
}

bool CAudioProcessor::HasFar() const
{
    std::lock_guard lock(m_lock);
    return m_graph && m_graph->farSource >= 0;
}

std::string CAudioProcessor::Property(bool far, const std::string& property) const
{
    std::lock_guard lock(m_lock);
    if (!m_graph)
        return std::string();
    static const std::string kProbe = "probe:";
    if (property.compare(0, kProbe.size(), kProbe) == 0)
        return m_graph->pipeline.Get(m_graph->probe, property.substr(kProbe.size()));
    return m_graph->pipeline.Get(far ? m_graph->farDsp : m_graph->nearDsp, property);
}

} // namespace sonvia
