// One Sonvia handle's session: the recorded join, the camera, microphone and
// speaker engines of the media libraries, volumes, levels and the windows.
#pragma once

#include "client/core/AvSettingsRecord.h"
#include "sonvia/AudioMix.h"
#include "sonvia/MediaLibs.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

struct RECT;

namespace sonvia {

class CSonviaSession
{
public:
    CSonviaSession() = default;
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
    static long OnVideoFrame(double sampleTime, uint8_t* frame, long length, int streamKind, void* user,
        BITMAPINFOHEADER* format, void* secondFormat, void* capture);
    static long OnMicBlock(void* user, CRA_DataBlock** block);
    static long OnPlayBlock(void* user, CRA_DataBlock** block);

    long StartCamera(int cameraIndex);
    void StopCamera();
    long StartMic(int index);
    long StartSpeaker(int index);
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
    int m_speakerIndex = 0;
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

    // Notice target; read by the capture thread.
    std::atomic<HWND> m_notifyWindow{nullptr};
    std::atomic<UINT> m_notifyMessage{0};
    std::mutex m_sizeLock;
    int m_noticedWidth = 0;
    int m_noticedHeight = 0;

    // Sound.
    void* m_mic = nullptr;
    void* m_speaker = nullptr;
    std::atomic<int> m_micVolume{100};
    std::atomic<int> m_micLevel{0};
    CPlaybackMixer m_mixer;
};

} // namespace sonvia
