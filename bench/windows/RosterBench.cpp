// A room of 2,000 participants on a real main window (offscreen, skin loaded),
// fed through its queue the way the protocol feeds it: the room's user list
// timed from the post until the roster is applied and painted, then presence
// churn (200 joins and leaves a second, posted by another thread on that
// schedule) while a 1 ms heartbeat on the UI thread measures how long its
// loop is held up. Goals: list applied < 50 ms, no stall > 16 ms.
#include "bench/support/BenchEnv.h"
#include "bench/support/EndMarkerWnd.h"
#include "bench/support/JoinedMainWnd.h"
#include "bench/support/Millis.h"
#include "client/controls/StudentList.h"
#include "client/core/LanguageTable.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/protocol/CmdFrameHeader.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/windows/MainWnd.h"
#include "platform/ui/UIlib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoomSize = 2000;
constexpr uint32_t kRoomId = 4711;
constexpr uint32_t kFirstUserId = 100000;
constexpr int kChurnPerSecond = 200;
constexpr int kChurnSeconds = 3;
// A run that takes longer than this has hung: it stops and reports an error.
constexpr auto kWatchdog = std::chrono::seconds(20);

const benchsupport::BenchEnv g_env("rosterbench");

using benchsupport::Ms;

// Nicknames of a mixed room: Chinese, Japanese, Korean and Latin, some long
// enough to be cut with an ellipsis.
const wchar_t* const kNames[] = {
    L"王芳",        L"李娜",          L"张伟",       L"陈静怡",       L"佐藤 花子", L"鈴木 一郎",
    L"高橋 さくら", L"김민준",        L"이서연",     L"박지훈",       L"Anna Schmidt",
    L"Liam O'Brien", L"María José García", L"Nguyễn Văn An", L"Maximilian Alexander von Hohenberg-Lichtenstein",
    L"Zoë Dubois",
};

// The role of a user by id: a host and a teacher, one assistant, two
// speakers, a few invited and applying, audience of both kinds.
uint8_t RoleOf(uint32_t id)
{
    const uint32_t n = id - kFirstUserId;
    if (n == 0)
        return kRoleTeacher;
    if (n == 1)
        return kRoleAssistant;
    if (n == 2)
        return kRoleVoiceSpeaker;
    if (n == 3)
        return kRoleSpeaker2;
    if (n == 4 || n == 5)
        return kRoleInvited;
    if (n % 40 == 0)
        return kRoleApplied;
    return n % 7 == 0 ? kRoleAudience2 : kRoleAudience;
}

// A user as the protocol decodes one: from a user-list entry or a join notice.
void FillUser(ParticipantRecord& user, uint32_t id)
{
    user.m_userId = id;
    user.m_serverId = static_cast<uint16_t>(1 + id % 3);
    user.m_role = RoleOf(id);
    user.m_sex = (id % 2) ? 1 : 2;
    user.m_nickName = std::wstring(kNames[id % std::size(kNames)]) + L" " + std::to_wstring(id % 1000);
    user.m_userName = L"u" + std::to_wstring(id);
}

std::unique_ptr<ParticipantList> MakeUserList(int count)
{
    auto list = std::make_unique<ParticipantList>();
    list->reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto user = std::make_unique<ParticipantRecord>();
        FillUser(*user, kFirstUserId + static_cast<uint32_t>(i));
        list->push_back(std::move(user));
    }
    return list;
}

// The UI thread's heartbeat: a 1 ms timer whose ticks are stamped while
// recording; the gap between two ticks is how long the loop was held up.
struct Heartbeat
{
    static Heartbeat*& Current()
    {
        static Heartbeat* current = nullptr;
        return current;
    }
    static void Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        Heartbeat* beat = Current();
        if (!beat)
            return;
        const Clock::time_point now = Clock::now();
        if (beat->recording)
            beat->ticks.push_back(now);
        if (now > beat->deadline && !beat->timedOut) {
            beat->timedOut = true;
            PostQuitMessage(0);
        }
    }

    explicit Heartbeat(Clock::time_point until) : deadline(until)
    {
        ticks.reserve(100000);
        Current() = this;
        timer = SetTimer(nullptr, 0, 1, &Tick);
    }
    ~Heartbeat()
    {
        KillTimer(nullptr, timer);
        Current() = nullptr;
    }

    std::vector<Clock::time_point> ticks;
    Clock::time_point deadline;
    UINT_PTR timer = 0;
    bool recording = false;
    bool timedOut = false;
};

// A joined student's main window, shown in its role's layout.
class Room : public benchsupport::CJoinedMainWnd
{
public:
    Room() : CJoinedMainWnd(kRoomId, 1, benchsupport::StudentSelf())
    {
        UpdateWindow(Hwnd());
        m_roster = dynamic_cast<CStudentList*>(Wnd()->GetPaintManager()->FindControl(L"StudentList"));
    }

    bool Ready() const { return m_roster && IsWindowVisible(Hwnd()); }
    int Rows() const { return m_roster ? m_roster->GetCount() : -1; }

    // Posts the room's user list as the protocol does and runs the loop until
    // the window has handled it and painted.
    bool ApplyUserList(std::unique_ptr<ParticipantList> list)
    {
        if (!PostMessageW(Hwnd(), WM_CLASSROOM_ROOM_USERS, 1, reinterpret_cast<LPARAM>(list.get())))
            return false;
        list.release();
        if (!benchsupport::RunUntilDispatched(WM_CLASSROOM_ROOM_USERS))
            return false;
        UpdateWindow(Hwnd());
        return true;
    }

private:
    CStudentList* m_roster = nullptr;
};

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(at), values.end());
    return values[at];
}

// The user list of a room of 2,000 applied to an empty roster (as after a
// join), from the post until the roster is painted. The roster's emptying
// before each run (as at a lost connection) is reported beside it.
void BM_RoomUserListApplied(benchmark::State& state)
{
    Room room;
    if (!room.Ready()) {
        state.SkipWithError("main window not shown");
        return;
    }
    double emptiedMs = 0;
    for (auto _ : state) {
        const Clock::time_point emptying = Clock::now();
        if (!room.ApplyUserList(std::make_unique<ParticipantList>()) || room.Rows() != 0) {
            state.SkipWithError("roster not emptied");
            return;
        }
        emptiedMs = std::max(emptiedMs, Ms(Clock::now() - emptying));
        std::unique_ptr<ParticipantList> list = MakeUserList(kRoomSize);
        const Clock::time_point posted = Clock::now();
        if (!room.ApplyUserList(std::move(list))) {
            state.SkipWithError("user list not handled");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - posted).count());
        if (room.Rows() != kRoomSize) {
            state.SkipWithError("roster does not hold the room");
            return;
        }
    }
    state.counters["rows"] = kRoomSize;
    state.counters["emptied_max_ms"] = emptiedMs;
}
BENCHMARK(BM_RoomUserListApplied)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// Joins and leaves at 200 a second for three seconds in a room of 2,000,
// posted by a worker on that schedule; the UI thread's loop runs meanwhile.
// Reported time: the longest stall of the loop.
void BM_PresenceChurnStall(benchmark::State& state)
{
    Room room;
    if (!room.Ready()) {
        state.SkipWithError("main window not shown");
        return;
    }
    benchsupport::CEndMarkerWnd end;
    end.Create(nullptr, L"churn end", 0, 0);
    const HWND target = room.Hwnd();
    const HWND endWnd = end.GetHWND();
    for (auto _ : state) {
        if (!room.ApplyUserList(MakeUserList(kRoomSize))) {
            state.SkipWithError("user list not handled");
            return;
        }
        end.done = false;
        Heartbeat beat(Clock::now() + kWatchdog);
        std::vector<double> handlerMs;
        const int events = kChurnPerSecond * kChurnSeconds;
        handlerMs.reserve(static_cast<size_t>(events));
        std::atomic<int> posted{0};
        Clock::time_point firstPost, lastPost;

        // Leaves take a present user at random, joins bring back one who left
        // or someone new; the host and the teacher stay.
        std::thread churn([&]() {
            std::mt19937 random(13);
            std::vector<uint32_t> present, absent;
            for (int i = 2; i < kRoomSize; ++i)
                present.push_back(kFirstUserId + static_cast<uint32_t>(i));
            uint32_t nextNew = kFirstUserId + kRoomSize;
            const auto period = std::chrono::microseconds(1000000 / kChurnPerSecond);
            const Clock::time_point start = Clock::now() + std::chrono::milliseconds(50);
            for (int i = 0; i < events; ++i) {
                std::this_thread::sleep_until(start + i * period);
                auto record = std::make_unique<PresenceRecord>();
                WPARAM type;
                if (i % 2 == 0) {
                    const size_t at = std::uniform_int_distribution<size_t>(0, present.size() - 1)(random);
                    const uint32_t id = present[at];
                    present[at] = present.back();
                    present.pop_back();
                    absent.push_back(id);
                    // A leave notice names only the sender.
                    record->m_online = 0;
                    record->m_user.m_userId = id;
                    record->m_user.m_serverId = static_cast<uint16_t>(1 + id % 3);
                    type = eType_UserOffline_Notify;
                } else {
                    uint32_t id = nextNew++;
                    if (!absent.empty() && random() % 2 == 0) {
                        id = absent.front();
                        absent.erase(absent.begin());
                    }
                    present.push_back(id);
                    record->m_online = 1;
                    record->m_roomId = kRoomId;
                    FillUser(record->m_user, id);
                    type = eType_UserOnline_Notify;
                }
                const Clock::time_point now = Clock::now();
                if (PostMessageW(target, WM_USER_PRESENCE, type, reinterpret_cast<LPARAM>(record.get()))) {
                    record.release();
                    if (posted.fetch_add(1) == 0)
                        firstPost = now;
                    lastPost = now;
                }
            }
            PostMessageW(endWnd, benchsupport::CEndMarkerWnd::kMsgDone, 0, 0);
        });

        beat.recording = true;
        MSG msg;
        while (!end.done && !beat.timedOut && GetMessageW(&msg, nullptr, 0, 0)) {
            if (msg.message == WM_USER_PRESENCE) {
                const Clock::time_point before = Clock::now();
                DispatchMessageW(&msg);
                handlerMs.push_back(Ms(Clock::now() - before));
            } else {
                DispatchMessageW(&msg);
            }
        }
        UpdateWindow(target);
        beat.recording = false;
        churn.join();
        if (beat.timedOut || !end.done) {
            state.SkipWithError("churn did not end in time");
            return;
        }

        std::vector<double> gaps;
        for (size_t i = 1; i < beat.ticks.size(); ++i)
            gaps.push_back(Ms(beat.ticks[i] - beat.ticks[i - 1]));
        const double maxStall = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
        state.SetIterationTime(maxStall / 1000.0);
        state.counters["stall_median_ms"] = Percentile(gaps, 0.5);
        state.counters["stall_p99_ms"] = Percentile(gaps, 0.99);
        state.counters["stall_max_ms"] = maxStall;
        state.counters["handler_median_ms"] = Percentile(handlerMs, 0.5);
        state.counters["handler_max_ms"] =
            handlerMs.empty() ? 0 : *std::max_element(handlerMs.begin(), handlerMs.end());
        state.counters["events"] = static_cast<double>(posted.load());
        const double span = std::chrono::duration<double>(lastPost - firstPost).count();
        state.counters["events_per_s"] = span > 0 ? (posted.load() - 1) / span : 0;
        state.counters["rows"] = room.Rows();
    }
    DestroyWindow(endWnd);
}
BENCHMARK(BM_PresenceChurnStall)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
