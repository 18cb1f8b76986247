// Sonvia: the audio/video manager that the classroom client drives through
// these C functions on an opaque handle. It loads libLensio.so (camera and
// video windows) and libTunvex.so (microphone and speaker) from its own folder
// and is their only caller.
//
// After a join with a stream server, teacher and speakers send their camera
// (or a window) as VP8 and their microphone as Opus over RTP to the stream
// node, and every session receives the room's streams: the teacher's video in
// the main-video window, a participant's in the window given for that user,
// everyone's sound mixed in the playback (datagram layout: StreamPacket.h).
//
// Every function checks its handle first: a null, closed or foreign handle
// gets -1 (kSonviaBadHandle) and nothing happens. No exception leaves a
// function. Results: >= 0 success as each line says, negative failure:
//   -1 bad handle, -2 bad argument, -3 not joined or an engine failed,
//   -4 the media library is missing.
// Call them from one thread (the client's UI thread): camera and window
// calls create and move windows of that thread.
#pragma once

#include "platform/WinTypes.h"
#include "sonvia/SonviaTypes.h"

#include <cstdint>
#include <cwchar>

#define SONVIA_API extern "C" __attribute__((visibility("default")))

struct RECT;

constexpr long kSonviaBadHandle = -1;
constexpr long kSonviaBadArgument = -2;
constexpr long kSonviaFailed = -3;
constexpr long kSonviaNoLibrary = -4;

constexpr int kSonviaDeviceSlots = 10;     // names a device list holds
constexpr int kSonviaDeviceNameChars = 128; // wide characters per name, zero included
using SonviaDeviceNames = wchar_t[kSonviaDeviceSlots][kSonviaDeviceNameChars];

// The notice posted to the window given to Sonvia_SetNotify, with its message:
// wParam low word kSonviaNoticeVideoSize, lParam low 16 bits the width and the
// next 16 bits the height of the local video (values, no pointer to free).
constexpr unsigned kSonviaNoticeVideoSize = 1;

// A new session; null when out of memory. Free it with Sonvia_Close.
SONVIA_API void* Sonvia_Create();
// Stops every engine of the session, frees it and nulls the caller's handle.
// A bad handle is left as it is.
SONVIA_API void Sonvia_Close(void*& handle);

// The window (a live one) and message that receive the video-size notice.
// 0; -1 bad handle or no such window.
SONVIA_API long Sonvia_SetNotify(void* handle, HWND window, UINT message);

// Joins the room: links to the stream server (IPv4 in network order, port in
// host order), starts the microphone and the speaker, with a camera index >= 0
// the camera shown in the video window, and for all but the teacher the
// room's main video in the video window (or else the notice window). Teacher
// (2) and speaker (3) send at once (send state 10); audience (4) and 0 only
// receive. A kbit/s <= 0 takes 240. Joining again restarts with the new
// values. 0 joined (also when the server cannot be reached: then nothing
// travels); -2 bad role, frame rate, or a size <= 0 or above 4096 (the
// encoder's bound, see Sonvia_AdjVideoEncParam).
SONVIA_API long Sonvia_Room_Join(void* handle, uint32_t userId, uint8_t avRole, uint32_t roomId, uint32_t ipv4,
    uint16_t port, uint16_t serverId, int micIndex, int speakerIndex, int cameraIndex, HWND videoWindow,
    HWND notifyWindow, int width, int height, int fps, int kbps, HWND mainWindow);
// Starts or stops sending as the new role allows. 1 changed; -2 bad role; -3 not joined.
SONVIA_API long Sonvia_Room_ChangeRole(void* handle, uint8_t avRole);
// The same streams go on through another node. 1 moved; -2 no address or
// port; -3 not joined.
SONVIA_API long Sonvia_ChangeStreamServer(void* handle, uint32_t ipv4, uint16_t port, uint16_t serverId);
// Each mode 2 or 4, kept (the transport does not use it). 0; -2 another mode.
SONVIA_API long Sonvia_ChangeStreamcastModel(void* handle, int mode1, int mode2);

// Camera index >= 0 captures that camera (in the room's main-video window when
// there is one); -1 stops the camera. 0; -2 index below -1 or the camera would
// not start; -4 no video library.
SONVIA_API long Sonvia_ChangeSource2Camera(void* handle, int cameraIndex);
// Sends the window's interior (less the insets) instead of the camera, read
// at the frame rate on the calling thread's loop. 0; -2 not a window.
SONVIA_API long Sonvia_ChangeSource2Wnd(void* handle, HWND window, int a, int b, const RECT* insets);
// Shows the room's main video in the window: for the presenter the local
// camera; for others the teacher's stream as it arrives. 0; a negative code
// of the video library; -2 other room or no window; -3 not joined.
SONVIA_API long Sonvia_ChangeScreenWnd(void* handle, uint32_t roomId, int presenter, HWND window);
// That user's received video in the window, or no more. 1 added or removed;
// -2 no user, no window, or (remove) no such user.
SONVIA_API long Sonvia_AddParticipantVideo(void* handle, uint32_t userId, HWND window);
SONVIA_API long Sonvia_DelParticipantVideo(void* handle, uint32_t userId);

// 10 class begun (teacher and speakers send), 5 otherwise (nothing is sent).
// 0; -2 another value.
SONVIA_API long Sonvia_SetSendState(void* handle, int state);
// Size and kbit/s of the sent video, from the next picture on. 1 changed; -2
// a size or rate <= 0 or a size above 4096.
SONVIA_API long Sonvia_AdjVideoEncParam(void* handle, int width, int height, int kbps);

// 0 to 200 (100 leaves the sound as it is). 0; -2 outside.
SONVIA_API long Sonvia_SetMicVolume(void* handle, int volume);
SONVIA_API long Sonvia_SetSpeakerVolume(void* handle, int volume);
// One user's playback, 0 to 100. 0; -2 outside or no user.
SONVIA_API long Sonvia_SetSpeechSpeakerVolume(void* handle, int volume, uint32_t userId);
// Level 0 to 9 of the captured microphone sound (0 while not capturing).
SONVIA_API long Sonvia_GetSpeechMicVolume(void* handle);
// Level 0 to 9 of one user's sound in the playback.
SONVIA_API long Sonvia_GetSpeechSpeakerVolume(void* handle, uint32_t userId);
// Restarts a running engine on the listed device. 0; -2 index below 0; -3 the
// engine would not start; -4 no audio library.
SONVIA_API long Sonvia_ChangeMic(void* handle, int index);
SONVIA_API long Sonvia_ChangeSpeaker(void* handle, int index);

// Zero every slot, then fill one name per device (cut to 127 characters).
// The number of names written, at most 10; -2 no array; -4 no library.
SONVIA_API long Sonvia_QueryCameras(void* handle, SonviaDeviceNames names);
SONVIA_API long Sonvia_QueryAudioCapDevs(void* handle, SonviaDeviceNames names);
SONVIA_API long Sonvia_QueryAudioPlayDevs(void* handle, SonviaDeviceNames names);

// The camera's picture in the window. 0 shown; -2 bad index, no window or the
// camera would not show; -4 no video library.
SONVIA_API long Sonvia_VideoPreview(void* handle, int cameraIndex, HWND window);
// The camera's controls, modal. 0 once closed; -2 bad index or failure.
SONVIA_API long Sonvia_VideoShowPropertyPage(void* handle, int cameraIndex);

// Applies the 40-byte audio-processing block at once, also during a session:
// noise suppression, gain control and echo cancellation on the microphone,
// noise suppression and gain control on the playback (WebRTC's engine; level
// meanings in the README). Without the engine the sound goes on unprocessed
// (logged once). 0; -2 null.
SONVIA_API long Sonvia_SetAudioProcess(void* handle, const _AudioProcessParam* param);
