// One Sonvia session on the media libraries: camera into the room's main-video
// window, microphone level, mixed playback, device lists, the recorded join.
#include "sonvia/SonviaSession.h"

#include "media/common/MediaLog.h"
#include "platform/MessagePost.h"
#include "sonvia/Sonvia.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace sonvia {

namespace {

// Sound on both sides: 16,000 samples per second, 16 bits, mono.
constexpr int kSampleRate = 16000;
constexpr int kBits = 16;
constexpr int kChannels = 1;
constexpr int kDefaultKbps = 240;
// The media libraries have no capacity argument: this many slots hold any
// device list a machine offers; Sonvia hands out the first ten.
constexpr int kScratchSlots = 256;

bool IsAvRole(int role)
{
    return role == 0 || role == 2 || role == 3 || role == 4;
}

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

CSonviaSession::~CSonviaSession()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    StopAudio();
    StopCamera();
    if (m_preview && CMediaLibs::Get().Lensio())
        CMediaLibs::Get().Lensio()->VideoCapture_Destroy(m_preview);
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
    if (!IsAvRole(avRole) || width <= 0 || height <= 0 || fps <= 0 || cameraIndex < -1)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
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
    m_fps = fps;
    m_kbps = kbps > 0 ? kbps : kDefaultKbps;
    m_mainWindow = mainWindow;
    m_screenWindow = videoWindow ? videoWindow : notifyWindow;
    m_sourceWindow = nullptr;
    const auto* ip = reinterpret_cast<const uint8_t*>(&ipv4);
    // Recorded only: the transport to the stream server is not there yet.
    WriteMediaLog("Info: Sonvia: join room %u user %u role %d stream server %u.%u.%u.%u:%u id %u, %dx%d %d fps "
                  "%d kbps (local only)\r\n",
        roomId, userId, avRole, ip[0], ip[1], ip[2], ip[3], port, serverId, width, height, fps, m_kbps);

    // Engines that will not start leave the join standing: their failure is
    // in the log, and levels or pictures stay empty.
    StartMic(micIndex);
    StartSpeaker(speakerIndex);
    if (cameraIndex >= 0)
        StartCamera(cameraIndex);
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
    WriteMediaLog("Info: Sonvia: stream server now id %u port %u (local only)\r\n", serverId, port);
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
    (void)insets; // the interior is cut out when frames are sent, with the transport
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_sourceWindow = window;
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
    // The presenter's main video is the own camera; everyone else's arrives
    // with the transport and is drawn here then.
    if (presenter && m_capture) {
        int result = CMediaLibs::Get().Lensio()->VideoCapture_ChangeScreen(m_capture, window);
        return result >= 0 ? 0 : result;
    }
    return 0;
}

long CSonviaSession::AddParticipantVideo(uint32_t userId, HWND window)
{
    if (userId == 0 || !window)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_participantWindows[userId] = window;
    return 1;
}

long CSonviaSession::DelParticipantVideo(uint32_t userId)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_participantWindows.erase(userId) ? 1 : kSonviaBadArgument;
}

long CSonviaSession::SetSendState(int state)
{
    if (state != 10 && state != 5)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_sendState = state;
    return 0;
}

long CSonviaSession::AdjVideoEncParam(int width, int height, int kbps)
{
    if (width <= 0 || height <= 0 || kbps <= 0)
        return kSonviaBadArgument;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_width = width;
    m_height = height;
    m_kbps = kbps;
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
    m_speakerIndex = index;
    return m_speaker ? StartSpeaker(index) : 0;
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
    long result = tunvex->Tunvex_Start(m_mic, index, kSampleRate, kBits, kChannels, &CSonviaSession::OnMicBlock, this);
    if (result < 0) {
        WriteMediaLog("Err: Sonvia: microphone %d would not start (%ld)\r\n", index, result);
        tunvex->Tunvex_Close(m_mic);
        return kSonviaFailed;
    }
    return 0;
}

long CSonviaSession::StartSpeaker(int index)
{
    const TunvexApi* tunvex = CMediaLibs::Get().Tunvex();
    if (!tunvex)
        return kSonviaNoLibrary;
    if (m_speaker)
        tunvex->AudioPlay_Close(m_speaker);
    m_speaker = tunvex->AudioPlay_Create();
    if (!m_speaker)
        return kSonviaFailed;
    long result = tunvex->AudioPlay_Start(m_speaker, m_mainWindow, index, kSampleRate, kBits, kChannels,
        &CSonviaSession::OnPlayBlock, this);
    if (result < 0) {
        WriteMediaLog("Err: Sonvia: speaker %d would not start (%ld)\r\n", index, result);
        tunvex->AudioPlay_Close(m_speaker);
        return kSonviaFailed;
    }
    return 0;
}

void CSonviaSession::StopAudio()
{
    const TunvexApi* tunvex = CMediaLibs::Get().Tunvex();
    if (tunvex) {
        // Close joins the engine's thread, so no callback runs afterwards.
        tunvex->Tunvex_Close(m_mic);
        tunvex->AudioPlay_Close(m_speaker);
    }
    m_micLevel = 0;
    m_mixer.Clear();
}

long CSonviaSession::OnVideoFrame(double, uint8_t*, long, int, void* user, BITMAPINFOHEADER* format, void*, void*)
{
    if (user && format)
        static_cast<CSonviaSession*>(user)->NoticeVideoSize(format->biWidth, std::abs(format->biHeight));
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
    // The volume is applied to what would be sent, and the level read from it.
    ScaleSamples(samples, count, self->m_micVolume.load());
    self->m_micLevel = PeakLevel(samples, count);
    return 0;
}

long CSonviaSession::OnPlayBlock(void* user, CRA_DataBlock** block)
{
    auto* self = static_cast<CSonviaSession*>(user);
    if (!self || !block || !*block || !(*block)->m_data)
        return 0;
    size_t count = static_cast<size_t>((*block)->m_length) / sizeof(int16_t);
    self->m_mixer.Fill(reinterpret_cast<int16_t*>((*block)->m_data), count);
    return 1;
}

} // namespace sonvia
