// AvSession: the main window's one record of the audio/video session, and the
// operations that drive Sonvia on its handle with values from the session
// context. Owned by the main window; the handle is closed exactly once.
#pragma once

#include "client/core/ServerNodeRecord.h"
#include "platform/WinTypes.h"
#include "sonvia/Sonvia.h"

#include <cstdint>

struct RECT;

// A conversation's streamcast choice: room id and two flags (> 0: mode 4).
struct StreamcastModelRecord
{
    uint32_t m_roomId = 0;
    uint16_t m_flag1 = 0;
    uint16_t m_flag2 = 0;
};

// Sonvia's exports as the session calls them; tests put a recording table in
// place of the library's.
struct SonviaApi
{
    decltype(&Sonvia_Create) Create;
    decltype(&Sonvia_Close) Close;
    decltype(&Sonvia_SetNotify) SetNotify;
    decltype(&Sonvia_Room_Join) RoomJoin;
    decltype(&Sonvia_Room_ChangeRole) RoomChangeRole;
    decltype(&Sonvia_ChangeStreamServer) ChangeStreamServer;
    decltype(&Sonvia_ChangeStreamcastModel) ChangeStreamcastModel;
    decltype(&Sonvia_ChangeSource2Camera) ChangeSource2Camera;
    decltype(&Sonvia_ChangeSource2Wnd) ChangeSource2Wnd;
    decltype(&Sonvia_ChangeScreenWnd) ChangeScreenWnd;
    decltype(&Sonvia_AddParticipantVideo) AddParticipantVideo;
    decltype(&Sonvia_DelParticipantVideo) DelParticipantVideo;
    decltype(&Sonvia_SetSendState) SetSendState;
    decltype(&Sonvia_AdjVideoEncParam) AdjVideoEncParam;
    decltype(&Sonvia_SetMicVolume) SetMicVolume;
    decltype(&Sonvia_SetSpeakerVolume) SetSpeakerVolume;
    decltype(&Sonvia_SetSpeechSpeakerVolume) SetSpeechSpeakerVolume;
    decltype(&Sonvia_GetSpeechMicVolume) GetSpeechMicVolume;
    decltype(&Sonvia_GetSpeechSpeakerVolume) GetSpeechSpeakerVolume;
    decltype(&Sonvia_ChangeMic) ChangeMic;
    decltype(&Sonvia_ChangeSpeaker) ChangeSpeaker;
    decltype(&Sonvia_QueryCameras) QueryCameras;
    decltype(&Sonvia_QueryAudioCapDevs) QueryAudioCapDevs;
    decltype(&Sonvia_QueryAudioPlayDevs) QueryAudioPlayDevs;
    decltype(&Sonvia_VideoPreview) VideoPreview;
    decltype(&Sonvia_VideoShowPropertyPage) VideoShowPropertyPage;
    decltype(&Sonvia_SetAudioProcess) SetAudioProcess;
};

// The library's own exports.
const SonviaApi& LibrarySonviaApi();

class AvSession
{
public:
    explicit AvSession(const SonviaApi& api = LibrarySonviaApi());
    // Closes the handle if Close has not.
    ~AvSession();
    AvSession(const AvSession&) = delete;
    AvSession& operator=(const AvSession&) = delete;

    // Creates the handle on first use, registers the notice window, joins
    // with the values of the session context and applies the audio
    // processing. True when the join answered >= 0.
    bool Join(HWND notifyWnd, HWND ownVideoWnd, int width, int height);
    // The join by the own role: a presenter (3, 128) shows its camera in
    // videoLive and takes no notices; everyone else gets videoLive as notice
    // window and video window. Capture size from the session context.
    bool JoinForRole(HWND videoLive);
    // Takes values from the session context (the join calls it).
    void FillParams(HWND notifyWnd, HWND ownVideoWnd, int width, int height);
    // The stream-server fields, set before each join.
    void SetStreamServer(const ServerNodeRecord& node);

    bool SetScreenWindow(HWND window);
    bool OpenCamera();
    bool SetCamera(bool on, HWND window);
    bool ApplyAudioProcess();
    bool AdjustVideoEncoder(int width, int height, int kbps);
    bool ChangeRole(int avRole);
    bool AddParticipantVideo(uint32_t userId, HWND window);
    bool DelParticipantVideo(uint32_t userId);
    // Sonvia's 0-9 level shown as 0-100 (x 100 / 9); 0 without handle.
    int GetSpeakerVolume(uint32_t userId);
    int GetMicLevel();
    // Which sound devices the machine has.
    enum AudioDevices : int
    {
        kNoAudioDevices = 0, // neither kind, or no handle
        kBothAudioDevices = 1,
        kNoMicrophone = -1,
        kNoSpeaker = -2,
    };
    // One of AudioDevices, as the number the apply button's handler reads.
    int CheckAudioDevices();
    bool ChangeStreamcastModel(const StreamcastModelRecord& model);

    // 0-100, clamped, passed doubled. False without handle.
    bool SetSpeakerVolume(int volume);
    bool SetMicVolume(int volume);
    // One user's playback volume, 0-100 (clamped, not doubled).
    bool SetSpeechSpeakerVolume(uint32_t userId, int volume);
    bool SetSendState(int state);
    bool ChangeMic(int index);
    bool ChangeSpeaker(int index);
    // The screen-share frame's interior as source (5, 4, the frame's insets).
    bool SetWindowSource(HWND frame);
    // Sonvia's answer (> 0 moved, and the stream-server fields follow); 0
    // without handle.
    long ChangeStreamServer(const ServerNodeRecord& node);

    // Closes the handle (once); later operations do nothing.
    void Close();

    // The record's fields, in the order of the record.
    void* m_handle = nullptr;
    uint32_t m_userId = 0;
    uint8_t m_role = 0;
    uint32_t m_roomId = 0;
    uint32_t m_serverIp = 0; // network order
    uint16_t m_serverPort = 0;
    uint16_t m_serverId = 0;
    int32_t m_micIndex = 0;
    int32_t m_speakerIndex = 0;
    int32_t m_cameraIndex = 0;
    HWND m_ownVideoWnd = nullptr;
    HWND m_notifyWnd = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_frameRate = 0;
    int32_t m_bitRate = 0;
    HWND m_mainWnd = nullptr;
    uint8_t m_cameraOn = 0;

    static constexpr int kFrameRate = 15;
    static constexpr int kDefaultBitRate = 240;

private:
    const SonviaApi& m_api;
};
