// The main window's chat box receiving a burst of 1,000 chat lines with
// emoticons (offscreen, skin loaded), posted by another thread as fast as it
// can, as the protocol's receive thread would after a reconnection: the time
// from the first post until every line is handled and painted, and how long
// the UI thread's loop is held up at most while the 300-line cap empties the
// box and the trim cuts it. Goal: no stall > 16 ms.
#include "bench/support/BenchEnv.h"
#include "bench/support/EndMarkerWnd.h"
#include "bench/support/JoinedMainWnd.h"
#include "bench/support/Millis.h"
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
constexpr auto kWatchdog = std::chrono::seconds(60);

const benchsupport::BenchEnv g_env("chatbench");

using benchsupport::Ms;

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

ParticipantRecord Self()
{
    ParticipantRecord self;
    self.m_userId = 7;
    self.m_nickName = L"self";
    self.m_role = 1;
    return self;
}

// A joined student's main window with the sender in its roster.
struct Room : benchsupport::CJoinedMainWnd
{
    Room() : CJoinedMainWnd(kRoomId, 0, Self())
    {
        auto presence = std::make_unique<PresenceRecord>();
        presence->m_online = 1;
        presence->m_roomId = kRoomId;
        presence->m_user.m_userId = kSender;
        presence->m_user.m_nickName = L"王老师";
        presence->m_user.m_role = 3;
        if (PostMessageW(Hwnd(), WM_USER_PRESENCE, 805, reinterpret_cast<LPARAM>(presence.get())))
            presence.release();
        benchsupport::RunUntilDispatched(WM_USER_PRESENCE);
        UpdateWindow(Hwnd());
    }
};

// Reported time: from the first post until the last line is painted.
// Counters: the longest turn of the UI thread's loop (fetching and handling
// one message: a line, a paint or a repaint tick) and the chat handler's
// median, 99th percentile and longest.
void BM_ChatBurst(benchmark::State& state)
{
    Room room;
    if (!room.Hwnd() || !IsWindowVisible(room.Hwnd())) {
        state.SkipWithError("main window not shown");
        return;
    }
    benchsupport::CEndMarkerWnd end;
    end.Create(nullptr, L"burst end", 0, 0);
    const HWND target = room.Hwnd();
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
            PostMessageW(endWnd, benchsupport::CEndMarkerWnd::kMsgDone, 0, 0);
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
        state.counters["chat_lines_in_box"] = room.Wnd()->GetChatLineCount();
        // Images still held (and animating) by the output box: only those of the text left after the trims.
        if (auto* out = dynamic_cast<DuiLib::CRichEditUI*>(room.Wnd()->GetPaintManager()->FindControl(L"OutputEdit")))
            state.counters["images_in_box"] = out->GetImageCount();
    }
    DestroyWindow(endWnd);
}
BENCHMARK(BM_ChatBurst)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
