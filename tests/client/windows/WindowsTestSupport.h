// Shared pieces of the classroom window tests: a link that records what the
// main window sends, a main window whose dispatch the tests can call, the
// session set-up, and the watch on posted records (every record a test posts
// is watched: its delete is counted and its memory kept, so a second delete
// is counted too instead of corrupting the heap). The recording Sonvia comes
// with it.
#pragma once

#include "client/core/SessionContext.h"
#include "client/windows/MainWnd.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/client/windows/RecordingSonvia.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace wintest {

// Watched records: Watch before posting, Deletes after.
void Watch(const void* p);
int Deletes(const void* p);
// Every record watched since the last release.
std::vector<const void*> WatchedParts();
// Forgets every watched record and frees the memory of those deleted.
void ReleaseWatched();

struct SentCommand
{
    uint16_t type;
    uint32_t destination;
    std::vector<uint8_t> payload;
};

class CRecordingLink : public IClassroomLink
{
public:
    struct Log
    {
        std::mutex lock;
        std::vector<SentCommand> commands; // 811 carries the mode in payload[0..1]
        int connects = 0;
        int stops = 0;
        std::vector<std::pair<uint32_t, uint8_t>> roleChanges;
        std::vector<uint32_t> kicks;
        std::vector<std::pair<ChatFontRecord, std::wstring>> chats; // SendChatMessage
        ServerNodeRecord otherStream; // what GetOtherStreamServer offers
        int otherStreamResult = 0;
    };
    explicit CRecordingLink(Log* log) : m_log(log) {}
    void ConnectServer(const std::wstring&, const std::wstring&, int) override
    {
        std::lock_guard guard(m_log->lock);
        ++m_log->connects;
    }
    void Stop() override
    {
        std::lock_guard guard(m_log->lock);
        ++m_log->stops;
    }
    bool SendClassState(const RoomInfoRecord& room) override
    {
        std::lock_guard guard(m_log->lock);
        m_log->commands.push_back({811, room.m_roomId, {static_cast<uint8_t>(room.m_mode), static_cast<uint8_t>(room.m_state)}});
        return true;
    }
    bool SendCommand(uint16_t type, const void* payload, size_t length, uint32_t destination) override
    {
        std::lock_guard guard(m_log->lock);
        const auto* bytes = static_cast<const uint8_t*>(payload);
        m_log->commands.push_back({type, destination, std::vector<uint8_t>(bytes, bytes + (bytes ? length : 0))});
        return true;
    }
    bool SendChangeRole(uint32_t userId, uint8_t role) override
    {
        std::lock_guard guard(m_log->lock);
        m_log->roleChanges.emplace_back(userId, role);
        return true;
    }
    bool SendKickOff(uint32_t userId) override
    {
        std::lock_guard guard(m_log->lock);
        m_log->kicks.push_back(userId);
        return true;
    }

    // The live and annotation senders are kept as the commands they become
    // (820 to 823, 818), addressed to the session's room; a stroke is kept
    // whole, its head then its points as 16-bit x, y pairs.
    bool SendLiveDoc(const LiveDocRecord& r) override { return Record(821, &r, sizeof r); }
    bool SendLiveWB(const LiveWBRecord& r) override { return Record(820, &r, sizeof r); }
    bool SendLiveCamera(const LiveCameraRecord& r) override { return Record(822, &r, sizeof r); }
    bool SendLiveScreenShare(bool on) override
    {
        const uint8_t b = on ? 1 : 0;
        return Record(823, &b, 1);
    }
    bool SendPaintObject(const uint8_t* head24, const std::vector<PaintPoint>& points) override
    {
        std::vector<uint8_t> bytes(head24, head24 + 24);
        for (const PaintPoint& p : points)
            bytes.insert(bytes.end(), {uint8_t(p.x), uint8_t(p.x >> 8), uint8_t(p.y), uint8_t(p.y >> 8)});
        return Record(818, bytes.data(), bytes.size());
    }
    bool SendPaintCommand(const uint8_t* command19) override { return Record(818, command19, 19); }

    bool SendChatMessage(const ChatFontRecord& font, const std::wstring& text) override
    {
        std::lock_guard guard(m_log->lock);
        m_log->chats.emplace_back(font, text);
        return true;
    }

    int GetOtherStreamServer(ServerNodeRecord& out) override
    {
        std::lock_guard guard(m_log->lock);
        if (m_log->otherStreamResult)
            out = m_log->otherStream;
        return m_log->otherStreamResult;
    }

private:
    bool Record(uint16_t type, const void* payload, size_t length)
    {
        return SendCommand(type, payload, length, CSessionContext::GetInstance()->m_room.m_roomId);
    }
    Log* m_log;
};

// The main window with its dispatch open to the tests.
class CProbeMainWnd : public CMainWnd
{
public:
    using CMainWnd::CMainWnd;
    bool Dispatch(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        BOOL handled = FALSE;
        HandleCustomMessage(msg, wParam, lParam, handled);
        return handled != FALSE;
    }
};

// Points the session's language table at the source tree's file of the
// type (1 English, 0 SimpleChinese, as the INI names them).
inline void UseLanguage(int type)
{
    CLanguageTable* language = CSessionContext::GetInstance()->GetLanguage();
    *language = CLanguageTable(std::wstring(KIRAVO_SOURCE_DIR) + L"Language/");
    language->SetType(type);
    language->Load();
}

inline void UseEnglish()
{
    UseLanguage(1);
}

inline std::wstring Text(int id)
{
    return CSessionContext::GetInstance()->GetLanguage()->GetText(id);
}

// The texts of the system lines in the chat output, one per line.
std::vector<std::wstring> OutputLines(CMainWnd* wnd);

// Runs the loop until the main window of `hwnd` is gone; the session of a
// closed main window is made fresh for the next test.
void PumpUntilClosed(HWND hwnd, int ms = 5000);

} // namespace wintest
