// The main window's chat box receiving a burst of 1,000 chat lines with
// emoticons (offscreen, skin loaded), posted by another thread as fast as it
// can, as the protocol's receive thread would after a reconnection: the time
// from the first post until every line is handled and painted, and how long
// the UI thread's loop is held up at most while the 300-line cap empties the
// box and the trim cuts it. Goal: no stall > 16 ms.
#include "bench/support/BenchEnv.h"
#include "client/core/LanguageTable.h"
#include "client/core/SessionContext.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/windows/MainWnd.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/UIlib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 1000;
constexpr uint32_t kRoomId = 4711;
constexpr uint32_t kSender = 40;
constexpr UINT kMsgBurstDone = WM_USER + 300;
constexpr auto kWatchdog = std::chrono::seconds(60);

const benchsupport::BenchEnv g_env("chatbench");

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

class CQuietLink : public IClassroomLink
{
public:
    void ConnectServer(const std::wstring&, const std::wstring&, int) override {}
    void Stop() override {}
    bool SendClassState(const RoomInfoRecord&) override { return true; }
    bool SendCommand(uint16_t, const void*, size_t, uint32_t) override { return true; }
    bool SendChangeRole(uint32_t, uint8_t) override { return true; }
    bool SendKickOff(uint32_t) override { return true; }
};

// Receives the burst thread's end marker, queued behind its last line.
class CBurstEnd : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoChatBenchEnd__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == kMsgBurstDone) {
            done = true;
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
    bool done = false;
};

bool RunUntilDispatched(UINT message)
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        DispatchMessageW(&msg);
        if (msg.message == message)
            return true;
    }
    return false;
}

ChatMessageRecord* Line(int n)
{
    static const wchar_t* const kTexts[] = {
        L"同学们好[\\smile]，今天讲第三章",
        L"老师，这一页能再讲一遍吗？[\\confused][\\sweat]",
        L"Got it, thanks [\\thumbsup] see page 42",
        L"[\\laugh][\\laugh] 好的 ok",
    };
    auto* m = new ChatMessageRecord;
    m->m_shown = 1;
    m->m_senderId = kSender;
    m->m_font.m_size = 12 + n % 3;
    m->m_font.m_colour = 0x2255FF;
    m->m_text = std::to_wstring(n) + L" " + kTexts[n % 4];
    return m;
}

// A joined student's main window with the sender in its roster.
struct Room
{
    Room()
    {
        platform::ui::EnsureUiApplication();
        DuiLib::CPaintManagerUI::SetResourcePath(KIRAVO_SOURCE_DIR);
        CSessionContext* context = CSessionContext::GetInstance();
        CLanguageTable* language = context->GetLanguage();
        *language = CLanguageTable(std::wstring(KIRAVO_SOURCE_DIR) + L"Language/");
        language->SetType(0);
        language->Load();
        context->m_room.m_roomId = kRoomId;
        context->m_self.m_userId = 7;
        context->m_self.m_nickName = L"self";
        context->m_self.m_role = 1;
        wnd = new CMainWnd(std::make_unique<CQuietLink>()); // deletes itself when destroyed
        hwnd = wnd->Create(nullptr, L"KiravoM", 0x10CF0000, 0x60000, 0, 0, 0, 0);
        context->m_mainWnd = hwnd;
        auto reply = std::make_unique<JoinRoomReply>();
        *reply = JoinRoomReply{};
        reply->m_room.m_roomId = kRoomId;
        reply->m_room.m_classState = 2;
        reply->m_room.m_mode = 3;
        if (hwnd && PostMessageW(hwnd, WM_CLASSROOM_JOIN_ROOM_RESULT, 1, reinterpret_cast<LPARAM>(reply.get())))
            reply.release();
        RunUntilDispatched(WM_CLASSROOM_JOIN_ROOM_RESULT);
        auto presence = std::make_unique<PresenceRecord>();
        presence->m_online = 1;
        presence->m_roomId = kRoomId;
        presence->m_user.m_userId = kSender;
        presence->m_user.m_nickName = L"王老师";
        presence->m_user.m_role = 3;
        if (PostMessageW(hwnd, WM_USER_PRESENCE, 805, reinterpret_cast<LPARAM>(presence.get())))
            presence.release();
        RunUntilDispatched(WM_USER_PRESENCE);
        UpdateWindow(hwnd);
    }
    ~Room()
    {
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, true)) {
            if (msg.message != WM_QUIT)
                DispatchMessageW(&msg);
        }
        CSessionContext::DestroyInstance(CSessionContext::AfterDestroy::kRecreateOnUse);
    }
    CMainWnd* wnd = nullptr;
    HWND hwnd = nullptr;
};

// Reported time: from the first post until the last line is painted.
// Counters: the longest turn of the UI thread's loop (fetching and handling
// one message: a line, a paint or a repaint tick) and the chat handler's
// median, 99th percentile and longest.
void BM_ChatBurst(benchmark::State& state)
{
    Room room;
    if (!room.hwnd || !IsWindowVisible(room.hwnd)) {
        state.SkipWithError("main window not shown");
        return;
    }
    CBurstEnd end;
    end.Create(nullptr, L"burst end", 0, 0);
    const HWND target = room.hwnd;
    const HWND endWnd = end.GetHWND();
    for (auto _ : state) {
        end.done = false;
        std::vector<double> turns;
        std::vector<double> handlers;
        turns.reserve(kLines * 2);
        handlers.reserve(kLines);
        const Clock::time_point start = Clock::now();
        std::thread burst([&]() {
            for (int i = 0; i < kLines; ++i) {
                ChatMessageRecord* m = Line(i);
                if (!PostMessageW(target, WM_CLASSROOM_CHAT_MESSAGE, 0, reinterpret_cast<LPARAM>(m)))
                    delete m;
            }
            PostMessageW(endWnd, kMsgBurstDone, 0, 0);
        });
        MSG msg;
        const Clock::time_point deadline = start + kWatchdog;
        // A turn of the loop: fetching the next message (the toolkit paints
        // and runs its timers there) and handling it.
        Clock::time_point turnStart = Clock::now();
        while (!end.done && Clock::now() < deadline && GetMessageW(&msg, nullptr, 0, 0)) {
            const Clock::time_point before = Clock::now();
            DispatchMessageW(&msg);
            const Clock::time_point after = Clock::now();
            turns.push_back(Ms(after - turnStart));
            turnStart = after;
            if (msg.message == WM_CLASSROOM_CHAT_MESSAGE)
                handlers.push_back(Ms(after - before));
        }
        const Clock::time_point paint = Clock::now();
        UpdateWindow(target);
        turns.push_back(Ms(Clock::now() - paint));
        burst.join();
        if (!end.done) {
            state.SkipWithError("burst did not end in time");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Which line took longest (the cap empties the box before lines 301, 602, ...).
        state.counters["handler_max_line"] =
            handlers.empty() ? 0 : static_cast<double>(std::max_element(handlers.begin(), handlers.end()) - handlers.begin());
        std::sort(handlers.begin(), handlers.end());
        state.counters["lines"] = static_cast<double>(handlers.size());
        state.counters["stall_max_ms"] = *std::max_element(turns.begin(), turns.end());
        state.counters["handler_median_ms"] = handlers.empty() ? 0 : handlers[handlers.size() / 2];
        state.counters["handler_p99_ms"] = handlers.empty() ? 0 : handlers[handlers.size() * 99 / 100];
        state.counters["handler_max_ms"] = handlers.empty() ? 0 : handlers.back();
        state.counters["chat_lines_in_box"] = room.wnd->GetChatLineCount();
        // Images still held (and animating) by the output box: only those of the text left after the trims.
        if (auto* out = dynamic_cast<DuiLib::CRichEditUI*>(room.wnd->GetPaintManager()->FindControl(L"OutputEdit")))
            state.counters["images_in_box"] = out->GetImageCount();
    }
    DestroyWindow(endWnd);
}
BENCHMARK(BM_ChatBurst)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
