// One Sonvia handle's session: the join and its link to the stream node, the
// camera, microphone and speaker engines of the media libraries, the outgoing
// streams (what the role and send state allow), one incoming stream pair per
// sender drawn into the main-video and participant windows and mixed into
// the playback, volumes, levels and the windows.
#pragma once

#include "sonvia/AudioMix.h"
#include "sonvia/AudioProcessor.h"
#include "sonvia/MediaLibs.h"
#include "sonvia/ReceiveChain.h"
#include "sonvia/SendChain.h"
#include "sonvia/SonviaTypes.h"
#include "sonvia/SoundReceiver.h"
#include "sonvia/SpeakerKeeper.h"
#include "sonvia/StreamTransport.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

struct RECT;

namespace sonvia {

class CSonviaSession
{
public:
    // The cap on senders comes from KIRAVO_SONVIA_MAX_SENDERS (1 to 64; 8
    // when unset).
    CSonviaSession();
    // Stops every engine.
    ~CSonviaSession();
    CSonviaSession(const CSonviaSession&) = delete;
    CSonviaSession& operator=(const CSonviaSession&) = delete;

    // The exports' operations, with their results (see Sonvia.h).
    long SetNotify(HWND window, UINT message);
    long Join(uint32_t userId, uint8_t avRole, uint32_t roomId, uint32_t ipv4, uint16_t port, uint16_t serverId,
        int micIndex, int speakerIndex, int cameraIndex, HWND videoWindow, HWND notifyWindow, int width, int height,
        int fps, int kbps, HWND mainWindow);
    long ChangeRole(uint8_t avRole);
    long ChangeStreamServer(uint32_t ipv4, uint16_t port, uint16_t serverId);
    long ChangeStreamcastModel(int mode1, int mode2);
    long ChangeSource2Camera(int cameraIndex);
    long ChangeSource2Wnd(HWND window, const RECT* insets);
    long ChangeScreenWnd(uint32_t roomId, int presenter, HWND window);
    long AddParticipantVideo(uint32_t userId, HWND window);
    long DelParticipantVideo(uint32_t userId);
    long SetSendState(int state);
    long AdjVideoEncParam(int width, int height, int kbps);
    long SetMicVolume(int volume);
    long SetSpeakerVolume(int volume);
    long SetSpeechSpeakerVolume(int volume, uint32_t userId);
    long GetSpeechMicVolume() const { return m_micLevel.load(); }
    long GetSpeechSpeakerVolume(uint32_t userId) const;
    long ChangeMic(int index);
    long ChangeSpeaker(int index);
    long QueryCameras(wchar_t (*names)[128]);
    long QueryAudioCapDevs(wchar_t (*names)[128]);
    long QueryAudioPlayDevs(wchar_t (*names)[128]);
    long VideoPreview(int cameraIndex, HWND window);
    long VideoShowPropertyPage(int cameraIndex);
    long SetAudioProcess(const _AudioProcessParam* param);


private:
    // One sender of the room as heard here.
    struct Remote
    {
        uint8_t avRole = 0;
        uint64_t firstPacketMs = 0;
        uint64_t lastPacketMs = 0;
        // The span of the video alone: its sound may have begun long before.
        uint64_t firstVideoMs = 0;
        uint64_t lastVideoMs = 0;
        std::unique_ptr<CReceiveChain> video;
        // Shared with the playback mix, which decodes it as it plays.
        std::shared_ptr<CSoundReceiver> sound;
    };

    void OnStreamPacket(const StreamHeader& header, const uint8_t* body, size_t size);
    // One log line with what came from a sender whose streams end.
    static void LogRemote(uint32_t senderId, const Remote& remote);
    // The sender's place among the incoming streams, made when there is room
    // (m_remoteLock held); null when the sender is refused.
    Remote* RemoteFor(const StreamHeader& header, uint64_t now);
    void OnPicture(uint32_t senderId, const PicturePlanes& picture);
    void UpdateSending();
    void StopTransport();
    void StartMainRender(HWND window);
    void* StartRender(HWND window);
    void DestroyRender(void*& render);
    void StartWindowSource(const RECT* insets);
    void StopWindowSource();
    static void OnWindowSourceTimer(HWND, UINT, uintptr_t id, DWORD);
    void SendWindowPicture();

    static long OnVideoFrame(double sampleTime, uint8_t* frame, long length, int streamKind, void* user,
        BITMAPINFOHEADER* format, void* secondFormat, void* capture);
    static long OnMicBlock(void* user, CRA_DataBlock** block);
    static long OnPlayBlock(void* user, CRA_DataBlock** block);

    long StartCamera(int cameraIndex);
    void StopCamera();
    long StartMic(int index);
    void SetMicWakes();
    // The join makes the speaker's engine; it plays only while somebody is
    // heard (opened and closed on the keeper's thread).
    long PrepareSpeaker();
    void OpenSpeaker();
    void CloseSpeaker();
    void StopAudio();
    void NoticeVideoSize(int width, int height);

    // Calls come from one thread but may nest (a modal page pumps messages).
    std::recursive_mutex m_lock;

    // The join as recorded.
    bool m_joined = false;
    uint32_t m_userId = 0;
    uint8_t m_avRole = 0;
    uint32_t m_roomId = 0;
    uint32_t m_serverIp = 0;
    uint16_t m_serverPort = 0;
    uint16_t m_serverId = 0;
    int m_micIndex = 0;
    int m_speakerIndex = 0; // under m_speakerLock once joined
    int m_width = 640;
    int m_height = 480;
    int m_fps = 15;
    int m_kbps = 240;
    HWND m_mainWindow = nullptr;
    int m_sendState = 5;
    int m_streamcast[2] = {2, 2};
    HWND m_sourceWindow = nullptr; // window source (screen share), null for the camera
    std::map<uint32_t, HWND> m_participantWindows;
    _AudioProcessParam m_audioProcess{};

    // Video: the camera in the room's main-video window, and a preview.
    void* m_capture = nullptr;
    void* m_preview = nullptr;
    int m_cameraIndex = -1;
    HWND m_screenWindow = nullptr;

    // The link to the stream node and the outgoing streams. The capture
    // threads read only the atomics; the chains lock themselves.
    CStreamTransport m_transport;
    bool m_linked = false; // the transport started at the join
    CSendChain m_videoSend;
    CSendChain m_audioSend;
    std::atomic<bool> m_sendVideo{false};
    std::atomic<bool> m_sendAudio{false};
    std::atomic<bool> m_windowSourceOn{false};
    int m_sourceInsets[4] = {}; // left, top, right, bottom
    uintptr_t m_sourceTimer = 0;

    // Incoming streams by sender; created on the receive thread, at most
    // m_maxSenders of them (a room has one teacher and a few speakers). The
    // senders the client shows in a participant window, and the teacher,
    // come first: when the room is full one of them takes the place of the
    // sender heard least recently; any other new sender is refused.
    std::mutex m_remoteLock;
    std::map<uint32_t, Remote> m_remotes;
    std::set<uint32_t> m_knownSenders;
    size_t m_maxSenders;
    uint64_t m_refusedSenders = 0;
    uint64_t m_lastRefusalLogMs = 0;
    uint64_t m_lastSweepMs = 0;

    // Where received pictures go: the room's main video (the teacher's
    // stream, for everyone but the presenter) and one window per participant
    // asked for. Render handles of the video library; made on the UI thread,
    // drawn into from the decoders' threads.
    mutable std::mutex m_renderLock;
    // Received pictures and their renders keep the join's size; the send
    // size may change later. Read by the receive thread.
    std::atomic<int> m_renderWidth{640};
    std::atomic<int> m_renderHeight{480};
    void* m_mainRender = nullptr;
    HWND m_mainRenderWindow = nullptr;
    std::atomic<uint32_t> m_mainSender{0};
    std::map<uint32_t, void*> m_participantRenders;

    // Notice target; read by the capture thread.
    std::atomic<HWND> m_notifyWindow{nullptr};
    std::atomic<UINT> m_notifyMessage{0};
    std::mutex m_sizeLock;
    int m_noticedWidth = 0;
    int m_noticedHeight = 0;

    // Sound.
    void* m_mic = nullptr;
    std::mutex m_speakerLock; // the speaker's engine, device and state
    void* m_speaker = nullptr;
    bool m_speakerPlaying = false;
    CSpeakerKeeper m_speakerKeeper;
    std::atomic<int> m_micVolume{100};
    std::atomic<int> m_micLevel{0};
    CPlaybackMixer m_mixer;
    // Noise suppression, gain control and echo cancellation as last set;
    // the microphone and speaker threads push through it.
    CAudioProcessor m_processor;
};

} // namespace sonvia
