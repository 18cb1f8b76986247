// The exported functions of Sonvia: handle check, then the session; no
// exception crosses. Handles are numbers handed out once, never reused, so a
// closed or made-up handle is refused instead of reaching freed memory.
#include "sonvia/Sonvia.h"

#include "media/common/MediaLog.h"
#include "sonvia/MediaLibs.h"
#include "sonvia/SonviaSession.h"

#include <map>
#include <memory>
#include <mutex>

using sonvia::CSonviaSession;

namespace {

// Each exported call turns an opaque handle into a live session, runs one session method on it and
// returns that method's result. Sonvia_Create stores a new session in the process-wide registry
// and gives out its number; the other calls, except Sonvia_Close, go through WithSession, which
// looks the number up and turns exceptions into a code. Sonvia_Close takes the session out of the
// registry, which ends it. The registry's mutex covers the lookup but not the session's work, so a
// slow call on one handle does not hold up another.
class CSessionRegistry
{
public:
    static CSessionRegistry& Get()
    {
        // If the constructor throws, the static stays unbuilt and the next call tries again;
        // callers therefore call Get() inside their try blocks.
        static CSessionRegistry registry;
        return registry;
    }

    ~CSessionRegistry()
    {
        // Sessions left open are closed before the media libraries go.
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Destructors run under m_lock here, so a session's teardown must not come back into
            // the registry: std::mutex is not recursive.
            m_sessions.clear();
        }
        // Comes after the sessions are gone, because their teardown still writes log lines about
        // the streams they received.
        CloseMediaLog();
    }

    void* Add(std::shared_ptr<CSonviaSession> session)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Incremented before use: the first handle is 0x5001, the next 0x5002, so null stays free
        // to mean no session.
        void* handle = reinterpret_cast<void*>(++m_lastId);
        m_sessions.emplace(handle, std::move(session));
        return handle;
    }

    // Returns a shared copy, so a session removed during a call lives until that call returns.
    std::shared_ptr<CSonviaSession> Find(void* handle)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_sessions.find(handle);
        return it == m_sessions.end() ? nullptr : it->second;
    }

    // The entry is moved out before the erase and handed to the caller, so the session's
    // destructor, which joins engine threads, runs after m_lock is released.
    std::shared_ptr<CSonviaSession> Remove(void* handle)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_sessions.find(handle);
        if (it == m_sessions.end())
            return nullptr;
        auto session = std::move(it->second);
        m_sessions.erase(it);
        return session;
    }

private:
    CSessionRegistry()
    {
        // The log opens on first use, not at load: a host sets its data
        // folder before it creates a session.
        OpenMediaLog("Sonvia");
        // Made first, so destroyed after every session.
        sonvia::CMediaLibs::Get();
    }

    std::mutex m_lock;
    std::map<void*, std::shared_ptr<CSonviaSession>> m_sessions;
    uintptr_t m_lastId = 0x5000;
};

// Runs fn on the handle's session; -1 for a bad handle, -3 when fn throws.
template <typename Fn>
long WithSession(void* handle, Fn fn)
{
    try {
        // A null handle is refused before Get(), so it does not build the registry or open the
        // log.
        auto session = handle ? CSessionRegistry::Get().Find(handle) : nullptr;
        if (!session)
            return kSonviaBadHandle;
        return fn(*session);
    } catch (...) {
        return kSonviaFailed;
    }
}

} // namespace

SONVIA_API void* Sonvia_Create()
{
    try {
        // Fetched before the session is made, so the log and the media libraries are ready when
        // its constructor runs.
        auto& registry = CSessionRegistry::Get();
        return registry.Add(std::shared_ptr<CSonviaSession>(std::make_unique<CSonviaSession>()));
    } catch (...) {
        return nullptr;
    }
}

// The session is torn down before the caller's variable is nulled, but its number has already left
// the map; a copy of the handle kept elsewhere gets -1 from then on.
SONVIA_API void Sonvia_Close(void*& handle)
{
    try {
        // The last user of the session (this call, as calls run on one
        // thread) stops its engines here.
        if (handle && CSessionRegistry::Get().Remove(handle))
            handle = nullptr;
    } catch (...) {
    }
}

SONVIA_API long Sonvia_SetNotify(void* handle, HWND window, UINT message)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.SetNotify(window, message); });
}

SONVIA_API long Sonvia_Room_Join(void* handle, uint32_t userId, uint8_t avRole, uint32_t roomId, uint32_t ipv4,
    uint16_t port, uint16_t serverId, int micIndex, int speakerIndex, int cameraIndex, HWND videoWindow,
    HWND notifyWindow, int width, int height, int fps, int kbps, HWND mainWindow)
{
    // Capturing by reference is enough because the lambda runs before this call returns. Join
    // checks its arguments before it stops anything, so a -2 leaves a running session as it was.
    return WithSession(handle, [&](CSonviaSession& s) {
        return s.Join(userId, avRole, roomId, ipv4, port, serverId, micIndex, speakerIndex, cameraIndex, videoWindow,
            notifyWindow, width, height, fps, kbps, mainWindow);
    });
}

SONVIA_API long Sonvia_Room_ChangeRole(void* handle, uint8_t avRole)
{
    // The coders start or stop only when the permission to send changes: going from 2 to 3 keeps
    // them running, from 2 to 4 stops them.
    return WithSession(handle, [&](CSonviaSession& s) { return s.ChangeRole(avRole); });
}

SONVIA_API long Sonvia_ChangeStreamServer(void* handle, uint32_t ipv4, uint16_t port, uint16_t serverId)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.ChangeStreamServer(ipv4, port, serverId); });
}

SONVIA_API long Sonvia_ChangeStreamcastModel(void* handle, int mode1, int mode2)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.ChangeStreamcastModel(mode1, mode2); });
}

SONVIA_API long Sonvia_ChangeSource2Camera(void* handle, int cameraIndex)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.ChangeSource2Camera(cameraIndex); });
}

SONVIA_API long Sonvia_ChangeSource2Wnd(void* handle, HWND window, int, int, const RECT* insets)
{
    // The two unnamed ints have no effect. The insets are copied during the call, with negatives
    // taken as 0 and null as none. Insets of 8, 30, 8, 8 on an 801x600 window leave 785x562, sent
    // as 784x562 because sides are rounded down to even.
    return WithSession(handle, [&](CSonviaSession& s) { return s.ChangeSource2Wnd(window, insets); });
}

SONVIA_API long Sonvia_ChangeScreenWnd(void* handle, uint32_t roomId, int presenter, HWND window)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.ChangeScreenWnd(roomId, presenter, window); });
}

SONVIA_API long Sonvia_AddParticipantVideo(void* handle, uint32_t userId, HWND window)
{
    // Works before a join too: the window is remembered and Join makes its render again. The user
    // also gains precedence when the limit of senders is reached.
    return WithSession(handle, [&](CSonviaSession& s) { return s.AddParticipantVideo(userId, window); });
}

SONVIA_API long Sonvia_DelParticipantVideo(void* handle, uint32_t userId)
{
    // Ends the drawing and the precedence, not the stream: the user's sound goes on in the
    // playback.
    return WithSession(handle, [&](CSonviaSession& s) { return s.DelParticipantVideo(userId); });
}

SONVIA_API long Sonvia_SetSendState(void* handle, int state)
{
    // Join sets the state back to 10, so a 5 meant for a new join must be set after it.
    return WithSession(handle, [&](CSonviaSession& s) { return s.SetSendState(state); });
}

SONVIA_API long Sonvia_AdjVideoEncParam(void* handle, int width, int height, int kbps)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.AdjVideoEncParam(width, height, kbps); });
}

SONVIA_API long Sonvia_SetMicVolume(void* handle, int volume)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.SetMicVolume(volume); });
}

SONVIA_API long Sonvia_SetSpeakerVolume(void* handle, int volume)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.SetSpeakerVolume(volume); });
}

SONVIA_API long Sonvia_SetSpeechSpeakerVolume(void* handle, int volume, uint32_t userId)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.SetSpeechSpeakerVolume(volume, userId); });
}

SONVIA_API long Sonvia_GetSpeechMicVolume(void* handle)
{
    // Measured after the microphone volume is applied, so turning that down lowers this level as
    // well.
    return WithSession(handle, [&](CSonviaSession& s) { return s.GetSpeechMicVolume(); });
}

SONVIA_API long Sonvia_GetSpeechSpeakerVolume(void* handle, uint32_t userId)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.GetSpeechSpeakerVolume(userId); });
}

SONVIA_API long Sonvia_ChangeMic(void* handle, int index)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.ChangeMic(index); });
}

SONVIA_API long Sonvia_ChangeSpeaker(void* handle, int index)
{
    // A speaker closed for quiet just stores the index and returns 0; a device that fails to open
    // later shows up in the log, not here.
    return WithSession(handle, [&](CSonviaSession& s) { return s.ChangeSpeaker(index); });
}

SONVIA_API long Sonvia_QueryCameras(void* handle, SonviaDeviceNames names)
{
    // The array parameter is really a pointer, so null can arrive and is checked further down. The
    // caller must own all ten slots, since they are zeroed whatever the device count.
    return WithSession(handle, [&](CSonviaSession& s) { return s.QueryCameras(names); });
}

SONVIA_API long Sonvia_QueryAudioCapDevs(void* handle, SonviaDeviceNames names)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.QueryAudioCapDevs(names); });
}

SONVIA_API long Sonvia_QueryAudioPlayDevs(void* handle, SonviaDeviceNames names)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.QueryAudioPlayDevs(names); });
}

SONVIA_API long Sonvia_VideoPreview(void* handle, int cameraIndex, HWND window)
{
    // Uses an engine separate from the sending camera's; it lasts until the next preview or the
    // session's end.
    return WithSession(handle, [&](CSonviaSession& s) { return s.VideoPreview(cameraIndex, window); });
}

SONVIA_API long Sonvia_VideoShowPropertyPage(void* handle, int cameraIndex)
{
    return WithSession(handle, [&](CSonviaSession& s) { return s.VideoShowPropertyPage(cameraIndex); });
}

SONVIA_API long Sonvia_SetAudioProcess(void* handle, const _AudioProcessParam* param)
{
    // The block is copied, so the caller may free it afterwards; the settings outlast a new join.
    return WithSession(handle, [&](CSonviaSession& s) { return s.SetAudioProcess(param); });
}
