// The window and message layer: posting from threads, sending, timers,
// find-by-class, modal loops and the quit message.
#include "UiTestSupport.h"

#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace {

using uitest::DriverWindow;
using uitest::Watchdog;

// Drives the window layer from the test thread: windows log what reaches their handlers, and the
// tests pump the queue or run a modal loop until the log shows the awaited state, then compare it.
// Handlers run on the thread that created the window, so the logs need no lock; only the counters
// shared with the posting worker are atomic. The fixture sets up the UI application before a test
// creates its first window.
constexpr UINT kMsgRecord = WM_USER + 118;

// Counts its live instances, so a leaked record leaves alive above zero. Records are built on the
// worker and freed on the window's thread, hence the atomic. They travel by pointer: only the int
// constructor counts up, while the destructor counts down for copies too.
struct CountedRecord
{
    static std::atomic<int> alive;
    explicit CountedRecord(int n) : seq(n) { ++alive; }
    ~CountedRecord() { --alive; }
    int seq;
};
std::atomic<int> CountedRecord::alive{0};

// Records what it receives and frees every posted record in its handler.
class RecordingWindow : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return m_class; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == kMsgRecord) {
            // Takes ownership before anything else, so the record is freed on return. lParam must
            // be a heap CountedRecord whose sender has given it up; null would be dereferenced by
            // the next line.
            std::unique_ptr<CountedRecord> record(reinterpret_cast<CountedRecord*>(lParam));
            // Compares with the number after the last one received, not with a running count, so
            // one gap counts once: 0, 1, 3, 4 gives 1. A swap counts three times: 0, 2, 1, 3
            // misses at 2, at 1 and at 3.
            if (record->seq != m_nextSeq)
                ++m_outOfOrder;
            m_nextSeq = record->seq + 1;
            ++m_handled;
            return 0;
        }
        if (msg == WM_TIMER) {
            m_timerIds.push_back(static_cast<UINT>(wParam));
            if (m_stopAfter && m_timerIds.size() >= m_stopAfter)
                KillTimer(m_hWnd, wParam);
            return 0;
        }
        // Logs WM_USER to WM_USER + 99 and still lets the base class handle the message.
        if (msg >= WM_USER && msg < WM_USER + 100)
            m_seen.push_back({msg, wParam, lParam});
        if (msg == WM_DESTROY)
            m_destroyed = true;
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }

    struct Seen
    {
        UINT msg;
        WPARAM w;
        LPARAM l;
        // Lets whole logs be compared as vectors, with message and both parameters equal in each
        // entry.
        bool operator==(const Seen&) const = default;
    };
    // Tests that need another class name set it before Create.
    const wchar_t* m_class = L"__KiravoRecording__";
    int m_handled = 0;
    int m_nextSeq = 0;
    int m_outOfOrder = 0;
    size_t m_stopAfter = 0;
    bool m_destroyed = false;
    std::vector<UINT> m_timerIds;
    std::vector<Seen> m_seen;
};

class WindowLayerTest : public ::testing::Test
{
protected:
    void SetUp() override { platform::ui::EnsureUiApplication(); }
    Watchdog m_watchdog{30};
};

TEST_F(WindowLayerTest, WorkerPostsTenThousandRecordsEachHandledAndFreedOnce)
{
    RecordingWindow wnd;
    ASSERT_NE(wnd.Create(nullptr, L"records", 0, 0), nullptr);
    constexpr int kCount = 10000;
    std::atomic<int> refused{0};
    std::thread worker([&]() {
        for (int i = 0; i < kCount; ++i) {
            auto record = std::make_unique<CountedRecord>(i);
            // The unique_ptr keeps the record until the post has succeeded; a refused one is freed
            // at the end of the pass. The window may free the record before release() runs, which
            // does no harm, since release() only drops the pointer and never reads the record.
            if (PostMessageW(wnd.GetHWND(), kMsgRecord, 0, reinterpret_cast<LPARAM>(record.get())))
                record.release();
            else
                ++refused;
        }
    });
    // Pumps while the worker is still posting, so records are handled and freed alongside new
    // ones.
    bool done = uitest::PumpUntil([&]() { return wnd.m_handled == kCount; }, 20000);
    // No ASSERT may stand between starting the thread and this join: an early return would destroy
    // a joinable std::thread, which ends the process.
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(wnd.m_handled, kCount);
    EXPECT_EQ(wnd.m_outOfOrder, 0);
    EXPECT_EQ(CountedRecord::alive.load(), 0);
}

TEST_F(WindowLayerTest, PostToDestroyedWindowIsRefusedSoTheCallerFreesTheRecord)
{
    // On the heap, so the test picks the moment of destruction; the handle is kept apart because
    // it is used after the object is gone.
    auto* wnd = new RecordingWindow;
    HWND hwnd = wnd->Create(nullptr, L"gone", 0, 0);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindow(hwnd));
    delete wnd; // destroys the window
    EXPECT_FALSE(IsWindow(hwnd));
    // Carries no record, so the refusal leaves nothing to free.
    EXPECT_EQ(PostMessageW(hwnd, kMsgRecord, 0, 0), FALSE);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 1, 0, 0), 0);
}

TEST_F(WindowLayerTest, SentMessagesArriveAtOncePostedOnesInOrderThroughTheLoop)
{
    RecordingWindow wnd;
    ASSERT_NE(wnd.Create(nullptr, L"seq", 0, 0), nullptr);
    PostMessageW(wnd, WM_USER + 1, 1, 10);
    SendMessageW(wnd, WM_USER + 2, 2, 20); // delivered before the posted one
    PostMessageW(wnd, WM_USER + 3, 3, 30);
    // Here the log holds only the sent message; the two posts wait in the queue until the pump
    // dispatches them.
    ASSERT_TRUE(uitest::PumpUntil([&]() { return wnd.m_seen.size() >= 3; }, 5000));
    // Send, then the two posts in posting order.
    const std::vector<RecordingWindow::Seen> expected = {
        {WM_USER + 2, 2, 20},
        {WM_USER + 1, 1, 10},
        {WM_USER + 3, 3, 30},
    };
    EXPECT_EQ(wnd.m_seen, expected);
}

TEST_F(WindowLayerTest, TimersFireByIdAndStopWhenKilled)
{
    RecordingWindow wnd;
    ASSERT_NE(wnd.Create(nullptr, L"timers", 0, 0), nullptr);
    ASSERT_EQ(SetTimer(wnd, 7, 10, nullptr), 7u);
    ASSERT_EQ(SetTimer(wnd, 9, 15, nullptr), 9u);
    ASSERT_TRUE(uitest::PumpUntil(
        [&]() {
            int sevens = 0, nines = 0;
            // Anything that is not 7 counts as a nine here; the loop after the kills catches stray
            // ids.
            for (UINT id : wnd.m_timerIds)
                (id == 7 ? sevens : nines) += 1;
            return sevens >= 3 && nines >= 2;
        },
        5000));
    EXPECT_TRUE(KillTimer(wnd, 7));
    EXPECT_TRUE(KillTimer(wnd, 9));
    // The second kill finds no timer 9 and has to say so.
    EXPECT_FALSE(KillTimer(wnd, 9));
    for (UINT id : wnd.m_timerIds)
        EXPECT_TRUE(id == 7 || id == 9) << id;
    size_t count = wnd.m_timerIds.size();
    // The condition is never true, so this pumps for the full 60 ms: six periods of timer 7 and
    // four of timer 9, enough for a surviving timer to show.
    uitest::PumpUntil([]() { return false; }, 60);
    EXPECT_EQ(wnd.m_timerIds.size(), count);
}

// Records when each of its timers fires.
class TimingWindow : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoTiming__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_TIMER) {
            // Stamped on handling, so a slow loop can only make a tick look later, not earlier.
            // The steady clock does not jump when the system time is set.
            m_ticks[static_cast<UINT>(wParam)].push_back(std::chrono::steady_clock::now());
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
    std::map<UINT, std::vector<std::chrono::steady_clock::time_point>> m_ticks;
};

// The window's timers at the periods the client uses (chat repaint 100 ms,
// meters 200 ms, class clock and count-down 1 s) and a few more, each started
// at several points of the second: tick n never comes before n periods.
TEST_F(WindowLayerTest, TimersNeverFireBeforeTheirTime)
{
    using namespace std::chrono;
    constexpr UINT kPeriodsMs[] = {25, 40, 75, 100, 200, 250, 1000};
    constexpr int kPhasesMs[] = {30, 280, 530}; // where in the second each timer starts
    constexpr int kSpanMs = 2000;               // ticks looked at per timer
    struct Case
    {
        UINT id;
        UINT period;
        steady_clock::time_point start;
        size_t ticks;
    };
    TimingWindow wnd;
    ASSERT_NE(wnd.Create(nullptr, L"timing", 0, 0), nullptr);
    std::vector<Case> cases;
    // The next whole second of the steady clock: at 41.62 s this is 42 s, and the three groups
    // start at 42.03, 42.28 and 42.53 s.
    const auto second = floor<seconds>(steady_clock::now()) + seconds(1);
    for (int phase : kPhasesMs) {
        // Nothing is dispatched during this sleep, so ticks of earlier groups that come due are
        // handled late, which the check allows.
        std::this_thread::sleep_until(second + milliseconds(phase));
        for (UINT period : kPeriodsMs) {
            // Ids run from 1 to 21 over three phases of seven periods, so each timer has its own
            // entry in m_ticks.
            const UINT id = static_cast<UINT>(cases.size() + 1);
            // Read before SetTimer: taken afterwards, it could lie behind the timer's real start
            // and make a punctual tick seem early.
            const auto start = steady_clock::now();
            ASSERT_EQ(SetTimer(wnd, id, period, nullptr), id);
            // Three ticks for the short periods, two for the 1000 ms timer, since 2000 / 1000 is
            // 2.
            cases.push_back({id, period, start, std::min<size_t>(3, kSpanMs / period)});
        }
    }
    ASSERT_TRUE(uitest::PumpUntil(
        [&] {
            for (const Case& c : cases)
                if (wnd.m_ticks[c.id].size() < c.ticks)
                    return false;
            return true;
        },
        10000));
    for (const Case& c : cases) {
        KillTimer(wnd, c.id);
        for (size_t n = 1; n <= c.ticks; ++n) {
            // Due time minus arrival, positive when early. For a 100 ms timer, tick 2 is due at
            // 200 ms: arriving at 203 gives -3 and passes, at 198 gives 2 and fails. The cast to
            // microseconds cuts towards zero, so less than 1 µs early still passes.
            const auto early = c.start + milliseconds(n * c.period) - wnd.m_ticks[c.id][n - 1];
            EXPECT_LE(duration_cast<microseconds>(early).count(), 0)
                << c.period << " ms timer, tick " << n << " came " << duration<double, std::milli>(early).count()
                << " ms early";
        }
    }
}

TEST_F(WindowLayerTest, FindWindowByClassAndTitleSkipsChildrenAndGoneWindows)
{
    RecordingWindow first;
    first.m_class = L"__KiravoFindMe__";
    ASSERT_NE(first.Create(nullptr, L"one", 0, 0), nullptr);
    EXPECT_EQ(FindWindowW(L"__KiravoFindMe__", nullptr), first.GetHWND());
    EXPECT_EQ(FindWindowW(L"__KiravoFindMe__", L"one"), first.GetHWND());
    EXPECT_EQ(FindWindowW(L"__KiravoFindMe__", L"two"), nullptr);
    {
        // Same class as the top-level window, so only being a child can keep it from being found.
        // It goes at the end of the block, before its parent.
        RecordingWindow child;
        child.m_class = L"__KiravoFindMe__";
        ASSERT_NE(child.Create(first, L"child", WS_CHILD, 0), nullptr);
        EXPECT_EQ(FindWindowW(L"__KiravoFindMe__", L"child"), nullptr);
    }
    // Ends the window while its C++ object lives on; the search must go by windows, not objects.
    DestroyWindow(first);
    EXPECT_EQ(FindWindowW(L"__KiravoFindMe__", nullptr), nullptr);
}

TEST_F(WindowLayerTest, DestroyingAnOwnerDestroysItsOwnedWindowsFirst)
{
    RecordingWindow owner;
    RecordingWindow popup;
    ASSERT_NE(owner.Create(nullptr, L"owner", 0, 0), nullptr);
    ASSERT_NE(popup.Create(owner, L"popup", WS_POPUP, 0), nullptr);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), owner.GetHWND());
    DestroyWindow(owner);
    EXPECT_TRUE(popup.m_destroyed);
    // The object outlives its window, so its handle must be cleared rather than name a window that
    // is gone.
    EXPECT_EQ(popup.GetHWND(), nullptr);
}

// Only the pop-ups the owner's call hid come back; children and hidden ones stay as they were.
TEST_F(WindowLayerTest, OwnedPopupsHideWithTheirOwnerAndOnlyThoseComeBack)
{
    RecordingWindow owner, shown, hidden, child;
    ASSERT_NE(owner.Create(nullptr, L"owner", WS_VISIBLE, 0), nullptr);
    ASSERT_NE(shown.Create(owner, L"shown", WS_POPUP | WS_VISIBLE, 0), nullptr);
    ASSERT_NE(hidden.Create(owner, L"hidden", WS_POPUP, 0), nullptr);
    ASSERT_NE(child.Create(owner, L"child", WS_CHILD | WS_VISIBLE, 0), nullptr);
    ASSERT_TRUE(IsWindowVisible(shown));
    ASSERT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowOwnedPopups(owner, FALSE));
    EXPECT_FALSE(IsWindowVisible(shown));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowOwnedPopups(owner, TRUE));
    EXPECT_TRUE(IsWindowVisible(shown));
    // It was hidden before the first call, so showing the owned windows again must not reveal it.
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_FALSE(ShowOwnedPopups(nullptr, TRUE));
    DestroyWindow(owner);
}

// A modal window that records when its loop ends.
class ModalWindow : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoModal__"; }
};

TEST_F(WindowLayerTest, NestedModalLoopsEndInnerFirstWithTheirOwnCodes)
{
    DriverWindow driver;
    ASSERT_NE(driver.Create(nullptr, L"driver", 0, 0), nullptr);
    std::vector<std::string> order;
    ModalWindow outer;
    ASSERT_NE(outer.Create(driver, L"outer", WS_POPUP, 0), nullptr);
    // Queued before ShowModal, yet it expects the driver disabled: it has to run from inside the
    // outer loop.
    driver.Run([&]() {
        EXPECT_FALSE(IsWindowEnabled(driver));
        ModalWindow inner;
        // A failed ASSERT leaves only this lambda, so outer.Close(11) would not be reached.
        ASSERT_NE(inner.Create(outer, L"inner", WS_POPUP, 0), nullptr);
        // The inner loop dispatches while it runs; its close must not end the outer one.
        driver.Run([&]() {
            EXPECT_FALSE(IsWindowEnabled(outer));
            inner.Close(22);
        });
        // Blocks inside a callback of the outer loop, so outer.ShowModal() cannot return before
        // the inner code 22 is recorded.
        UINT code = inner.ShowModal();
        order.push_back("inner " + std::to_string(code));
        EXPECT_TRUE(IsWindowEnabled(outer));
        outer.Close(11);
    });
    UINT code = outer.ShowModal();
    order.push_back("outer " + std::to_string(code));
    EXPECT_TRUE(IsWindowEnabled(driver));
    const std::vector<std::string> expected = {"inner 22", "outer 11"};
    EXPECT_EQ(order, expected);
}

TEST_F(WindowLayerTest, QuitDuringModalLoopEndsItAndReachesTheOuterLoop)
{
    DriverWindow driver;
    ASSERT_NE(driver.Create(nullptr, L"driver", 0, 0), nullptr);
    ModalWindow modal;
    ASSERT_NE(modal.Create(driver, L"modal", WS_POPUP, 0), nullptr);
    driver.Run([]() { PostQuitMessage(5); });
    // Ends through the quit, not through Close, so its return value is not checked.
    modal.ShowModal();
    EXPECT_TRUE(IsWindowEnabled(driver));
    MSG msg;
    // Taking the quit off the queue here also keeps it from ending a later test's loop.
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0)); // the quit was posted again
    EXPECT_EQ(msg.wParam, 5u);
    DestroyWindow(modal);
}

} // namespace
