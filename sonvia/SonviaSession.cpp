// One Sonvia session on the media libraries and the stream node: camera and
// microphone out (VP8 and Opus over RTP), the room's streams in, into the
// main-video and participant windows and the mixed playback; levels, device
// lists, the join.
#include "sonvia/SonviaSession.h"

#include "media/common/MediaLog.h"
#include "platform/MessagePost.h"
#include "platform/ui/UIDefs.h"
#include "platform/ui/WindowApi.h"
#include "sonvia/Sonvia.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace sonvia {

namespace {

// Sound on both sides: 16,000 samples per second, 16 bits, mono.
constexpr int kSampleRate = 16000;
constexpr int kBits = 16;
constexpr int kChannels = 1;
constexpr int kDefaultKbps = 240;
// While nothing is sent the microphone only feeds the level meter, which
// reads it every 200 ms: five blocks a wake-up spare four in five of them.
constexpr int kMeterBlocksPerWake = 5;
// The media libraries have no capacity argument: this many slots hold any
// device list a machine offers; Sonvia hands out the first ten.
constexpr int kScratchSlots = 256;

bool IsAvRole(int role)
{
    return role == 0 || role == 2 || role == 3 || role == 4;
}

constexpr uint8_t kTeacherAvRole = 2;
constexpr uint8_t kSpeakerAvRole = 3;
constexpr int kSendStateOn = 10;
constexpr uint64_t kSweepMs = 2000;
constexpr uint64_t kSilentSenderMs = 10000;
// Senders with incoming streams: the teacher and the conversations' speakers
// with room to spare.
constexpr size_t kDefaultMaxSenders = 8;
constexpr size_t kMostSenders = 64;
constexpr uint64_t kRefusalLogMs = 10000;
// The speaker closes after this long without any sender's sound.
constexpr int kQuietSpeakerMs = 2000;

size_t MaxSendersSetting()
{
    const char* text = std::getenv("KIRAVO_SONVIA_MAX_SENDERS");
    if (!text || !*text)
        return kDefaultMaxSenders;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1)
        return kDefaultMaxSenders;
    return std::min<size_t>(static_cast<size_t>(value), kMostSenders);
}

uint64_t SteadyMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Window sources by their thread timer's id: the timer procedure has only the id.
std::mutex g_sourceLock;
std::map<uintptr_t, CSonviaSession*> g_sources;

// Zeroes the caller's ten slots and copies up to ten names from the list the
// library filled; the count written, or the library's negative result.
long CopyDeviceNames(long count, const wchar_t (*scratch)[128], wchar_t (*names)[128])
{
    std::memset(names, 0, sizeof(SonviaDeviceNames));
    if (count <= 0)
        return count < 0 ? kSonviaFailed : 0;
    long n = std::min<long>(count, kSonviaDeviceSlots);
    for (long i = 0; i < n; ++i) {
        size_t len = wcsnlen(scratch[i], kSonviaDeviceNameChars - 1);
        std::wmemcpy(names[i], scratch[i], len);
    }
    return n;
}

struct Scratch
{
    wchar_t names[kScratchSlots][128] = {};
};

// Lists one family's devices through a short-lived engine of that family:
// a null list is refused, a missing library leaves the slots zeroed.
template <typename Api, typename Create, typename GetDevs, typename Destroy>
long ListDevices(const Api* api, Create create, GetDevs getDevs, Destroy destroy, wchar_t (*names)[128])
{
    if (!names)
        return kSonviaBadArgument;
    if (!api) {
        std::memset(names, 0, sizeof(SonviaDeviceNames));
        return kSonviaNoLibrary;
    }
    auto scratch = std::make_unique<Scratch>();
    void* engine = (api->*create)();
    if (!engine)
        return kSonviaFailed;
    long count = (api->*getDevs)(engine, scratch->names);
    (api->*destroy)(engine);
    return CopyDeviceNames(count, scratch->names, names);
}

} // namespace

CSonviaSession::CSonviaSession() : m_maxSenders(MaxSendersSetting()) {}

CSonviaSession::~CSonviaSession()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    StopWindowSource();
    StopTransport();
    StopAudio();
    m_processor.Stop();
    StopCamera();
    if (m_preview && CMediaLibs::Get().Lensio())
        CMediaLibs::Get().Lensio()->VideoCapture_Destroy(m_preview);
    std::lock_guard<std::mutex> renders(m_renderLock);
    DestroyRender(m_mainRender);
    for (auto& [id, render] : m_participantRenders)
        DestroyRender(render);
    m_participantRenders.clear();
}

long CSonviaSession::SetNotify(HWND window, UINT message)
{
    if (!window || !IsWindow(window))
        return -1;
    m_notifyMessage = message;
    m_notifyWindow = window;
    std::lock_guard<std::mutex> lock(m_sizeLock);
    m_noticedWidth = m_noticedHeight = 0; // the next frame tells the new window
    return 0;
}

long CSonviaSession::Join(uint32_t userId, uint8_t avRole, uint32_t roomId, uint32_t ipv4, uint16_t port,
    uint16_t serverId, int micIndex, int speakerIndex, int cameraIndex, HWND videoWindow, HWND notifyWindow,
    int width, int height, int fps, int kbps, HWND mainWindow)
{
    // Every received picture is scaled to the join's size, so the join is held to the encoder's bound.
    if (!IsAvRole(avRole) || width <= 0 || height <= 0 || width > kMaxVideoSide || height > kMaxVideoSide ||
        fps <= 0 || cameraIndex < -1)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    StopWindowSource();
    StopTransport();
    StopAudio();
    StopCamera();
    m_joined = true;
    m_userId = userId;
    m_avRole = avRole;
    m_roomId = roomId;
    m_serverIp = ipv4;
    m_serverPort = port;
    m_serverId = serverId;
    m_micIndex = micIndex;
    m_speakerIndex = speakerIndex;
    m_width = width;
    m_height = height;
    m_renderWidth = width;
    m_renderHeight = height;
    m_fps = fps;
    m_kbps = kbps > 0 ? kbps : kDefaultKbps;
    m_mainWindow = mainWindow;
    m_screenWindow = videoWindow ? videoWindow : notifyWindow;
    m_sourceWindow = nullptr;
    // A new join may send at once; the presenter's client turns it off
    // while the class has not begun.
    m_sendState = kSendStateOn;
    const auto* ip = reinterpret_cast<const uint8_t*>(&ipv4);
    bool linked = m_linked = m_transport.Start(roomId, userId, avRole, ipv4, port,
        [this](const StreamHeader& header, const uint8_t* body, size_t size) { OnStreamPacket(header, body, size); });
    WriteMediaLog("Info: Sonvia: join room %u user %u role %d stream server %u.%u.%u.%u:%u id %u, %dx%d %d fps "
                  "%d kbps%s\r\n",
        roomId, userId, avRole, ip[0], ip[1], ip[2], ip[3], port, serverId, width, height, fps, m_kbps,
        linked ? "" : " (no stream node: local only)");

    // Engines that will not start leave the join standing: their failure is
    // in the log, and levels or pictures stay empty.
    m_mixer.SetQueueBound(CPlaybackMixer::kLiveQueueBound);
    StartMic(micIndex);
    PrepareSpeaker();
    // Renders take the pictures at the join's size: made again for it.
    {
        std::lock_guard<std::mutex> renders(m_renderLock);
        DestroyRender(m_mainRender);
        m_mainRenderWindow = nullptr;
        for (auto& [id, render] : m_participantRenders)
            DestroyRender(render);
    }
    for (const auto& [id, window] : m_participantWindows) {
        void* render = StartRender(window);
        std::lock_guard<std::mutex> renders(m_renderLock);
        m_participantRenders[id] = render;
    }
    if (avRole != kTeacherAvRole && m_screenWindow)
        StartMainRender(m_screenWindow);
    if (cameraIndex >= 0)
        StartCamera(cameraIndex);
    UpdateSending();
    return 0;
}

long CSonviaSession::ChangeRole(uint8_t avRole)
{
    if (!IsAvRole(avRole))
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_joined)
        return kSonviaFailed;
    m_avRole = avRole;
    m_transport.SetRole(avRole);
    UpdateSending();
    return 1;
}

long CSonviaSession::ChangeStreamServer(uint32_t ipv4, uint16_t port, uint16_t serverId)
{
    if (ipv4 == 0 || port == 0)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_joined)
        return kSonviaFailed;
    m_serverIp = ipv4;
    m_serverPort = port;
    m_serverId = serverId;
    // The same socket and streams: the coders keep running, only the node changes.
    m_transport.ChangeNode(ipv4, port);
    WriteMediaLog("Info: Sonvia: stream server now id %u port %u\r\n", serverId, port);
    return 1;
}

long CSonviaSession::ChangeStreamcastModel(int mode1, int mode2)
{
    auto ok = [](int m) { return m == 2 || m == 4; };
    if (!ok(mode1) || !ok(mode2))
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_streamcast[0] = mode1;
    m_streamcast[1] = mode2;
    return 0;
}

long CSonviaSession::ChangeSource2Camera(int cameraIndex)
{
    if (cameraIndex < -1)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    StopWindowSource();
    m_sourceWindow = nullptr;
    if (cameraIndex == -1) {
        StopCamera();
        return 0;
    }
    if (m_capture && cameraIndex == m_cameraIndex)
        return 0;
    StopCamera();
    return StartCamera(cameraIndex);
}

long CSonviaSession::ChangeSource2Wnd(HWND window, const RECT* insets)
{
    if (!window || !IsWindow(window))
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    StopWindowSource();
    m_sourceWindow = window;
    StartWindowSource(insets);
    return 0;
}

long CSonviaSession::ChangeScreenWnd(uint32_t roomId, int presenter, HWND window)
{
    if (!window)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_joined)
        return kSonviaFailed;
    if (roomId != m_roomId)
        return kSonviaBadArgument;
    m_screenWindow = window;
    // The presenter's main video is the own camera; everyone else's is the
    // teacher's stream as it arrives.
    if (presenter) {
        if (!m_capture)
            return 0;
        int result = CMediaLibs::Get().Lensio()->VideoCapture_ChangeScreen(m_capture, window);
        return result >= 0 ? 0 : result;
    }
    StartMainRender(window);
    return 0;
}

long CSonviaSession::AddParticipantVideo(uint32_t userId, HWND window)
{
    if (userId == 0 || !window)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_participantWindows[userId] = window;
    {
        std::lock_guard<std::mutex> remotes(m_remoteLock);
        m_knownSenders.insert(userId);
    }
    void* render = StartRender(window);
    std::lock_guard<std::mutex> renders(m_renderLock);
    void*& slot = m_participantRenders[userId];
    DestroyRender(slot);
    slot = render;
    return 1;
}

long CSonviaSession::DelParticipantVideo(uint32_t userId)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    {
        std::lock_guard<std::mutex> renders(m_renderLock);
        auto it = m_participantRenders.find(userId);
        if (it != m_participantRenders.end()) {
            DestroyRender(it->second);
            m_participantRenders.erase(it);
        }
    }
    {
        std::lock_guard<std::mutex> remotes(m_remoteLock);
        m_knownSenders.erase(userId);
    }
    return m_participantWindows.erase(userId) ? 1 : kSonviaBadArgument;
}

long CSonviaSession::SetSendState(int state)
{
    if (state != 10 && state != 5)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_sendState = state;
    UpdateSending();
    return 0;
}

long CSonviaSession::AdjVideoEncParam(int width, int height, int kbps)
{
    if (width <= 0 || height <= 0 || kbps <= 0 || width > kMaxVideoSide || height > kMaxVideoSide)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_width = width;
    m_height = height;
    m_kbps = kbps;
    m_videoSend.SetVideoParams({m_width, m_height, m_fps, m_kbps});
    return 1;
}

long CSonviaSession::SetMicVolume(int volume)
{
    if (volume < 0 || volume > 200)
        return kSonviaBadArgument;
    m_micVolume = volume;
    return 0;
}

long CSonviaSession::SetSpeakerVolume(int volume)
{
    if (volume < 0 || volume > 200)
        return kSonviaBadArgument;
    m_mixer.SetSpeakerVolume(volume);
    return 0;
}

long CSonviaSession::SetSpeechSpeakerVolume(int volume, uint32_t userId)
{
    if (volume < 0 || volume > 100 || userId == 0)
        return kSonviaBadArgument;
    m_mixer.SetUserVolume(userId, volume);
    return 0;
}

long CSonviaSession::GetSpeechSpeakerVolume(uint32_t userId) const
{
    return m_mixer.UserLevel(userId);
}

long CSonviaSession::ChangeMic(int index)
{
    if (index < 0)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_micIndex = index;
    return m_mic ? StartMic(index) : 0;
}

long CSonviaSession::ChangeSpeaker(int index)
{
    if (index < 0)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::lock_guard<std::mutex> speaker(m_speakerLock);
    m_speakerIndex = index;
    const TunvexApi* tunvex = CMediaLibs::Get().Tunvex();
    // A closed speaker opens on the new device when somebody is heard.
    if (!tunvex || !m_speaker || !m_speakerPlaying)
        return 0;
    m_speakerPlaying = tunvex->AudioPlay_Start(m_speaker, m_mainWindow, index, kSampleRate, kBits, kChannels,
                           &CSonviaSession::OnPlayBlock, this) >= 0;
    if (!m_speakerPlaying) {
        WriteMediaLog("Err: Sonvia: speaker %d would not start\r\n", index);
        return kSonviaFailed;
    }
    return 0;
}

long CSonviaSession::QueryCameras(wchar_t (*names)[128])
{
    return ListDevices(CMediaLibs::Get().Lensio(), &LensioApi::VideoCapture_Create,
        &LensioApi::VideoCapture_GetDevs, &LensioApi::VideoCapture_Destroy, names);
}

long CSonviaSession::QueryAudioCapDevs(wchar_t (*names)[128])
{
    return ListDevices(CMediaLibs::Get().Tunvex(), &TunvexApi::Tunvex_Create,
        &TunvexApi::Tunvex_GetDevs, &TunvexApi::Tunvex_Close, names);
}

long CSonviaSession::QueryAudioPlayDevs(wchar_t (*names)[128])
{
    return ListDevices(CMediaLibs::Get().Tunvex(), &TunvexApi::AudioPlay_Create,
        &TunvexApi::AudioPlay_GetDevs, &TunvexApi::AudioPlay_Close, names);
}

long CSonviaSession::VideoPreview(int cameraIndex, HWND window)
{
    if (cameraIndex < 0 || !window)
        return kSonviaBadArgument;
    const LensioApi* lensio = CMediaLibs::Get().Lensio();
    if (!lensio)
        return kSonviaNoLibrary;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_preview)
        lensio->VideoCapture_Destroy(m_preview);
    m_preview = lensio->VideoCapture_Create();
    if (!m_preview)
        return kSonviaFailed;
    return lensio->VideoCapture_Preview(m_preview, cameraIndex, window) >= 0 ? 0 : kSonviaBadArgument;
}

long CSonviaSession::VideoShowPropertyPage(int cameraIndex)
{
    if (cameraIndex < 0)
        return kSonviaBadArgument;
    const LensioApi* lensio = CMediaLibs::Get().Lensio();
    if (!lensio)
        return kSonviaNoLibrary;
    void* capture = lensio->VideoCapture_Create();
    if (!capture)
        return kSonviaFailed;
    int result = lensio->VideoCapture_ShowPropertyPage(capture, cameraIndex);
    lensio->VideoCapture_Destroy(capture);
    return result >= 0 ? 0 : kSonviaBadArgument;
}

long CSonviaSession::SetAudioProcess(const _AudioProcessParam* param)
{
    if (!param)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_audioProcess = *param;
    // Applied at once, also to a running session: the graph is built again
    // for the new settings. Without the engine the sound goes on unprocessed.
    m_processor.Configure(m_audioProcess, kSampleRate, [this](const int16_t* samples, size_t count) {
        if (m_sendAudio.load())
            m_audioSend.PushSound(samples, count);
    });
    return 0;
}

long CSonviaSession::StartCamera(int cameraIndex)
{
    const LensioApi* lensio = CMediaLibs::Get().Lensio();
    if (!lensio)
        return kSonviaNoLibrary;
    m_capture = lensio->VideoCapture_Create();
    if (!m_capture)
        return kSonviaFailed;
    int result = lensio->VideoCapture_Start(m_capture, cameraIndex, m_width, m_height, m_fps, m_screenWindow,
        &CSonviaSession::OnVideoFrame, this);
    if (result < 0) {
        WriteMediaLog("Err: Sonvia: camera %d would not start (%d)\r\n", cameraIndex, result);
        lensio->VideoCapture_Destroy(m_capture);
        return kSonviaBadArgument;
    }
    m_cameraIndex = cameraIndex;
    return 0;
}

void CSonviaSession::StopCamera()
{
    if (m_capture)
        CMediaLibs::Get().Lensio()->VideoCapture_Destroy(m_capture);
    m_cameraIndex = -1;
}

long CSonviaSession::StartMic(int index)
{
    const TunvexApi* tunvex = CMediaLibs::Get().Tunvex();
    if (!tunvex)
        return kSonviaNoLibrary;
    if (m_mic)
        tunvex->Tunvex_Close(m_mic);
    m_micLevel = 0;
    m_mic = tunvex->Tunvex_Create();
    if (!m_mic)
        return kSonviaFailed;
    SetMicWakes();
    long result = tunvex->Tunvex_Start(m_mic, index, kSampleRate, kBits, kChannels, &CSonviaSession::OnMicBlock, this);
    if (result < 0) {
        WriteMediaLog("Err: Sonvia: microphone %d would not start (%ld)\r\n", index, result);
        tunvex->Tunvex_Close(m_mic);
        return kSonviaFailed;
    }
    return 0;
}

long CSonviaSession::PrepareSpeaker()
{
    const TunvexApi* tunvex = CMediaLibs::Get().Tunvex();
    if (!tunvex)
        return kSonviaNoLibrary;
    {
        std::lock_guard<std::mutex> speaker(m_speakerLock);
        if (!m_speaker)
            m_speaker = tunvex->AudioPlay_Create();
        if (!m_speaker)
            return kSonviaFailed;
    }
    m_mixer.HoldWhileOpening();
    m_speakerKeeper.Start([this] { OpenSpeaker(); }, [this] { CloseSpeaker(); }, kQuietSpeakerMs);
    return 0;
}

void CSonviaSession::OpenSpeaker()
{
    const TunvexApi* tunvex = CMediaLibs::Get().Tunvex();
    std::lock_guard<std::mutex> speaker(m_speakerLock);
    if (!tunvex || !m_speaker)
        return;
    m_speakerPlaying = tunvex->AudioPlay_Start(m_speaker, m_mainWindow, m_speakerIndex, kSampleRate, kBits,
                           kChannels, &CSonviaSession::OnPlayBlock, this) >= 0;
    if (!m_speakerPlaying)
        WriteMediaLog("Err: Sonvia: speaker %d would not start\r\n", m_speakerIndex);
}

void CSonviaSession::CloseSpeaker()
{
    const TunvexApi* tunvex = CMediaLibs::Get().Tunvex();
    {
        std::lock_guard<std::mutex> speaker(m_speakerLock);
        // Closing joins the engine's thread; a new engine waits for the next sound.
        if (tunvex && m_speaker) {
            tunvex->AudioPlay_Close(m_speaker);
            m_speaker = tunvex->AudioPlay_Create();
        }
        m_speakerPlaying = false;
    }
    // Sound that comes while it opens again is kept for it.
    m_mixer.HoldWhileOpening();
}

// Sent sound leaves block by block; the meter alone can wait for several.
void CSonviaSession::SetMicWakes()
{
    const TunvexApi* tunvex = CMediaLibs::Get().Tunvex();
    if (tunvex && tunvex->Tunvex_SetBlocksPerWake && m_mic &&
        tunvex->Tunvex_SetBlocksPerWake(m_mic, m_sendAudio.load() ? 1 : kMeterBlocksPerWake) < 0)
        WriteMediaLog("Err: Sonvia: microphone did not take its new wake-up period\r\n");
}

void CSonviaSession::StopAudio()
{
    m_speakerKeeper.Stop(); // closes the speaker when it plays
    const TunvexApi* tunvex = CMediaLibs::Get().Tunvex();
    if (tunvex) {
        // Close joins the engine's thread, so no callback runs afterwards.
        tunvex->Tunvex_Close(m_mic);
        std::lock_guard<std::mutex> speaker(m_speakerLock);
        tunvex->AudioPlay_Close(m_speaker);
    }
    m_micLevel = 0;
    m_mixer.Clear();
}

long CSonviaSession::OnVideoFrame(double, uint8_t* frame, long length, int, void* user, BITMAPINFOHEADER* format,
    void*, void*)
{
    auto* self = static_cast<CSonviaSession*>(user);
    if (!self || !format)
        return 0;
    int width = format->biWidth;
    int height = std::abs(format->biHeight);
    self->NoticeVideoSize(width, height);
    // A window source replaces the camera on the wire; the camera still shows locally.
    if (frame && self->m_sendVideo.load() && !self->m_windowSourceOn.load() && width > 0 && height > 0 &&
        length >= static_cast<long>(width) * height * 4)
        self->m_videoSend.PushPicture(frame, width, height, width * 4, format->biHeight > 0);
    return 0;
}

void CSonviaSession::NoticeVideoSize(int width, int height)
{
    HWND window = m_notifyWindow.load();
    if (!window || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return;
    {
        std::lock_guard<std::mutex> lock(m_sizeLock);
        if (width == m_noticedWidth && height == m_noticedHeight)
            return;
        m_noticedWidth = width;
        m_noticedHeight = height;
    }
    // The size travels in lParam itself: nothing for the receiver to free.
    LPARAM size = static_cast<LPARAM>(static_cast<uint32_t>(width) | (static_cast<uint32_t>(height) << 16));
    PostMessageW(window, m_notifyMessage.load(), kSonviaNoticeVideoSize, size);
}

long CSonviaSession::OnMicBlock(void* user, CRA_DataBlock** block)
{
    auto* self = static_cast<CSonviaSession*>(user);
    if (!self || !block || !*block || !(*block)->m_data)
        return 0;
    auto* samples = reinterpret_cast<int16_t*>((*block)->m_data);
    size_t count = static_cast<size_t>((*block)->m_length) / sizeof(int16_t);
    // The volume is applied to what is sent, and the level read from it.
    ScaleSamples(samples, count, self->m_micVolume.load());
    self->m_micLevel = PeakLevel(samples, count);
    if (self->m_sendAudio.load() && !self->m_processor.PushNear(samples, count))
        self->m_audioSend.PushSound(samples, count);
    return 0;
}

long CSonviaSession::OnPlayBlock(void* user, CRA_DataBlock** block)
{
    auto* self = static_cast<CSonviaSession*>(user);
    if (!self || !block || !*block || !(*block)->m_data)
        return 0;
    size_t count = static_cast<size_t>((*block)->m_length) / sizeof(int16_t);
    auto* out = reinterpret_cast<int16_t*>((*block)->m_data);
    self->m_mixer.Fill(out, count);
    self->m_transport.SoundTaken(static_cast<int64_t>(count) * 1000000 / kSampleRate);
    // What is played after processing is also what the echo canceller hears.
    // Silence stays silence through it and has no echo: the engine is spared
    // the blocks of a room where nobody is heard.
    if (std::any_of(out, out + count, [](int16_t sample) { return sample != 0; }))
        self->m_processor.ProcessFar(out, count, self->m_sendAudio.load());
    return 1;
}

} // namespace sonvia

namespace sonvia {

// The role and send state decide what leaves: teacher and speakers send
// while the state is 10; the audience only receives.
void CSonviaSession::UpdateSending()
{
    // Without a stream node nothing could leave: no coder runs for nothing.
    bool send = m_joined && m_linked && (m_avRole == kTeacherAvRole || m_avRole == kSpeakerAvRole) &&
                m_sendState == kSendStateOn;
    if (send && !m_sendAudio.load()) {
        m_audioSend.StartAudio(kSampleRate, [this](const uint8_t* packet, size_t size) {
            m_transport.Send(StreamKind::kAudio, packet, size);
        });
        m_videoSend.StartVideo({m_width, m_height, m_fps, m_kbps}, [this](const uint8_t* packet, size_t size) {
            m_transport.Send(StreamKind::kVideo, packet, size);
        });
        m_sendAudio = true;
        m_sendVideo = true;
        SetMicWakes();
    } else if (!send && m_sendAudio.load()) {
        m_sendAudio = false;
        m_sendVideo = false;
        m_audioSend.Stop();
        m_videoSend.Stop();
        SetMicWakes();
    }
}

void CSonviaSession::StopTransport()
{
    // Senders first (no packet after), then the link (no arrival after), then
    // the decoders, which draw into the renders.
    m_sendAudio = false;
    m_sendVideo = false;
    m_audioSend.Stop();
    m_videoSend.Stop();
    m_transport.Stop();
    m_linked = false;
    std::map<uint32_t, Remote> remotes;
    {
        std::lock_guard<std::mutex> lock(m_remoteLock);
        remotes.swap(m_remotes);
    }
    for (const auto& [id, remote] : remotes) {
        LogRemote(id, remote);
        m_mixer.Forget(id);
    }
    remotes.clear();
}

void CSonviaSession::OnStreamPacket(const StreamHeader& header, const uint8_t* body, size_t size)
{
    // A receiver's request about the own video (the node answers NACKs itself).
    if (header.kind == StreamKind::kFeedback) {
        m_videoSend.TakeFeedback(body, size);
        return;
    }
    uint64_t now = SteadyMs();
    std::lock_guard<std::mutex> lock(m_remoteLock);
    // A sender silent for a while (a speaker whose turn ended) gives its
    // graphs back; it gets new ones when it sends again.
    if (now - m_lastSweepMs > kSweepMs) {
        m_lastSweepMs = now;
        for (auto it = m_remotes.begin(); it != m_remotes.end();) {
            if (now - it->second.lastPacketMs <= kSilentSenderMs) {
                ++it;
                continue;
            }
            uint32_t gone = it->first;
            LogRemote(gone, it->second);
            it = m_remotes.erase(it); // joins its graphs: nothing more is queued for it
            m_mixer.Forget(gone);
        }
    }
    Remote* found = RemoteFor(header, now);
    if (!found)
        return;
    Remote& remote = *found;
    remote.avRole = header.avRole;
    if (remote.firstPacketMs == 0)
        remote.firstPacketMs = now;
    remote.lastPacketMs = now;
    uint32_t sender = header.senderId;
    // The room's main video is the teacher's stream.
    if (header.avRole == kTeacherAvRole)
        m_mainSender = sender;
    if (header.kind == StreamKind::kVideo) {
        if (remote.firstVideoMs == 0)
            remote.firstVideoMs = now;
        remote.lastVideoMs = now;
        if (!remote.video) {
            remote.video = std::make_unique<CReceiveChain>();
            remote.video->StartVideo(
                m_renderWidth.load(), m_renderHeight.load(),
                PlanesFn([this, sender](const PicturePlanes& picture) { OnPicture(sender, picture); }),
                [this](const uint8_t* rtcp, size_t bytes) { m_transport.Send(StreamKind::kFeedback, rtcp, bytes); });
        }
        remote.video->PushPacket(body, size);
    } else {
        if (!remote.sound) {
            remote.sound = std::make_shared<CSoundReceiver>(kSampleRate);
            m_mixer.Attach(sender, [sound = remote.sound](auto* out, size_t n) { sound->Decode(SteadyMs(), n, out); });
        }
        if (remote.sound->PushPacket(body, size, now))
            m_speakerKeeper.Heard();
    }
}

CSonviaSession::Remote* CSonviaSession::RemoteFor(const StreamHeader& header, uint64_t now)
{
    auto it = m_remotes.find(header.senderId);
    if (it != m_remotes.end())
        return &it->second;
    auto first = [this](uint32_t sender, uint8_t avRole) {
        return avRole == kTeacherAvRole || m_knownSenders.count(sender) > 0;
    };
    if (m_remotes.size() >= m_maxSenders) {
        // A sender of the client's own comes in for the one heard least
        // recently among the others.
        auto quietest = m_remotes.end();
        if (first(header.senderId, header.avRole)) {
            for (auto r = m_remotes.begin(); r != m_remotes.end(); ++r)
                if (!first(r->first, r->second.avRole) &&
                    (quietest == m_remotes.end() || r->second.lastPacketMs < quietest->second.lastPacketMs))
                    quietest = r;
        }
        if (quietest == m_remotes.end()) {
            ++m_refusedSenders;
            if (now - m_lastRefusalLogMs > kRefusalLogMs) {
                m_lastRefusalLogMs = now;
                WriteMediaLog("Warn: Sonvia: %zu senders heard already; %llu packets of others refused\r\n",
                    m_maxSenders, static_cast<unsigned long long>(m_refusedSenders));
            }
            return nullptr;
        }
        uint32_t gone = quietest->first;
        m_remotes.erase(quietest);
        m_mixer.Forget(gone);
    }
    return &m_remotes[header.senderId];
}

void CSonviaSession::LogRemote(uint32_t senderId, const Remote& remote)
{
    auto count = [](const auto& chain, auto what) {
        return static_cast<unsigned long long>(chain ? ((*chain).*what)() : 0);
    };
    WriteMediaLog("Info: Sonvia: from user %u in %llu ms: %llu pictures shown, %llu sound packets, %llu key frames "
                  "asked for, video for %llu ms\r\n",
        senderId, static_cast<unsigned long long>(remote.lastPacketMs - remote.firstPacketMs),
        count(remote.video, &CReceiveChain::OutputCount), count(remote.sound, &CSoundReceiver::PacketCount),
        count(remote.video, &CReceiveChain::KeyRequestCount),
        static_cast<unsigned long long>(remote.lastVideoMs - remote.firstVideoMs));
}

void CSonviaSession::OnPicture(uint32_t senderId, const PicturePlanes& picture)
{
    const LensioApi* lensio = CMediaLibs::Get().Lensio();
    if (!lensio)
        return;
    // The decoder's planes go to the renders as they are: each window
    // converts them at its own size.
    int strides[3] = {picture.strides[0], picture.strides[1], picture.strides[2]};
    auto draw = [&](void* render) {
        lensio->VideoRender_Draw(render, nullptr, const_cast<uint8_t*>(picture.y), const_cast<uint8_t*>(picture.u),
            const_cast<uint8_t*>(picture.v), strides, 0, picture.width, picture.height, 12, 0);
    };
    std::lock_guard<std::mutex> lock(m_renderLock);
    auto it = m_participantRenders.find(senderId);
    if (it != m_participantRenders.end() && it->second)
        draw(it->second);
    if (m_mainRender && m_mainSender.load() == senderId) {
        draw(m_mainRender);
        // The room's video in the main window: its size goes to the notice window.
        NoticeVideoSize(picture.width, picture.height);
    }
}

void* CSonviaSession::StartRender(HWND window)
{
    const LensioApi* lensio = CMediaLibs::Get().Lensio();
    if (!lensio || !window)
        return nullptr;
    void* render = lensio->VideoRender_Create();
    if (!render)
        return nullptr;
    BITMAPINFOHEADER format;
    format.biWidth = m_renderWidth.load();
    format.biHeight = m_renderHeight.load();
    format.biBitCount = 12; // the decoder's I420
    format.biCompression = kFourccI420;
    if (lensio->VideoRender_Start(render, format, window) <= 0) {
        WriteMediaLog("Err: Sonvia: no render for a %dx%d video\r\n", format.biWidth, format.biHeight);
        lensio->VideoRender_Destroy(render);
        return nullptr;
    }
    return render;
}

void CSonviaSession::StartMainRender(HWND window)
{
    {
        // The client names the same window again now and then; the picture stays.
        std::lock_guard<std::mutex> lock(m_renderLock);
        if (m_mainRender && window == m_mainRenderWindow)
            return;
    }
    void* render = StartRender(window);
    std::lock_guard<std::mutex> lock(m_renderLock);
    DestroyRender(m_mainRender);
    m_mainRender = render;
    m_mainRenderWindow = render ? window : nullptr;
}

void CSonviaSession::DestroyRender(void*& render)
{
    if (render && CMediaLibs::Get().Lensio())
        CMediaLibs::Get().Lensio()->VideoRender_Destroy(render);
    render = nullptr;
}

void CSonviaSession::StartWindowSource(const RECT* insets)
{
    if (insets) {
        m_sourceInsets[0] = std::max(0, static_cast<int>(insets->left));
        m_sourceInsets[1] = std::max(0, static_cast<int>(insets->top));
        m_sourceInsets[2] = std::max(0, static_cast<int>(insets->right));
        m_sourceInsets[3] = std::max(0, static_cast<int>(insets->bottom));
    } else {
        std::fill(std::begin(m_sourceInsets), std::end(m_sourceInsets), 0);
    }
    // The window is read on the UI thread, at the frame rate.
    UINT period = static_cast<UINT>(1000 / std::clamp(m_fps, 1, 60));
    m_sourceTimer = SetTimer(nullptr, 0, period, &CSonviaSession::OnWindowSourceTimer);
    if (!m_sourceTimer) {
        WriteMediaLog("Err: Sonvia: no timer for the window source\r\n");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_sourceLock);
        g_sources[m_sourceTimer] = this;
    }
    m_windowSourceOn = true;
}

void CSonviaSession::StopWindowSource()
{
    if (m_sourceTimer) {
        KillTimer(nullptr, m_sourceTimer);
        std::lock_guard<std::mutex> lock(g_sourceLock);
        g_sources.erase(m_sourceTimer);
    }
    m_sourceTimer = 0;
    m_windowSourceOn = false;
}

void CSonviaSession::OnWindowSourceTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    CSonviaSession* self = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_sourceLock);
        auto it = g_sources.find(id);
        if (it != g_sources.end())
            self = it->second;
    }
    // The timer runs on the thread that owns the session's calls, so the
    // session cannot go away during this call.
    if (self)
        self->SendWindowPicture();
}

void CSonviaSession::SendWindowPicture()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_sourceWindow || !m_sendVideo.load())
        return;
    if (!IsWindow(m_sourceWindow)) {
        StopWindowSource();
        return;
    }
    std::vector<uint32_t> argb;
    int width = 0;
    int height = 0;
    if (!platform::ui::GrabWindowPixels(m_sourceWindow, 1.0, &argb, &width, &height))
        return;
    int left = m_sourceInsets[0];
    int top = m_sourceInsets[1];
    int inner = width - left - m_sourceInsets[2];
    int innerHeight = height - top - m_sourceInsets[3];
    if (inner < 2 || innerHeight < 2)
        return;
    // The interior starts at (left, top); rows keep the window's stride.
    const auto* first = reinterpret_cast<const uint8_t*>(argb.data() + static_cast<size_t>(top) * width + left);
    m_videoSend.PushPicture(first, inner & ~1, innerHeight & ~1, width * 4, false);
}

} // namespace sonvia
