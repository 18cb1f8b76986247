// The main window's clocks on the real loop: the class clock and the class
// count-down never run ahead of the time that has passed, wherever in the
// second they start.
#include "tests/client/windows/MainWndFixture.h"

#include "client/windows/WindowMessages.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace wintest;
using Clock = std::chrono::steady_clock;

TEST_F(MainWndTest, ClassClockAndCountDownNeverRunAhead)
{
    using namespace std::chrono;
    struct Mark
    {
        const wchar_t* label;
        std::wstring text;
        int earliestMs; // after its timer started
        bool countdown;
        std::optional<Clock::time_point> seen;
    };
    std::vector<Mark> marks = {
        {L"TimeLabel", L"00:00:01", 1000, false, {}},
        {L"TimeLabel", L"00:00:02", 2000, false, {}},
        {L"TimeCountDownLabel", L"Time Left -- 00:00", 1000, true, {}},
        {L"TimeCountDownLabel", L"Class Over -- 00:00", 2000, true, {}},
    };
    // The class clock starts 30 ms into a second, the count-down 530 ms into it.
    const auto second = floor<seconds>(Clock::now()) + seconds(1);
    std::this_thread::sleep_until(second + milliseconds(30));
    const auto clockStart = Clock::now();
    Join(128, 2, 3); // the class has begun: the clock runs
    std::this_thread::sleep_until(second + milliseconds(530));
    const auto countdownStart = Clock::now();
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_COUNTDOWN, 0, reinterpret_cast<LPARAM>(new uint32_t(1))));
    EXPECT_TRUE(uitest::PumpUntil(
        [&] {
            bool all = true;
            for (Mark& m : marks) {
                if (!m.seen && Find(m.label)->GetText() == m.text)
                    m.seen = Clock::now();
                all = all && m.seen;
            }
            return all;
        },
        6000));
    for (const Mark& m : marks) {
        ASSERT_TRUE(m.seen) << "never shown: " << std::string(m.text.begin(), m.text.end());
        const auto after = duration_cast<milliseconds>(*m.seen - (m.countdown ? countdownStart : clockStart)).count();
        EXPECT_GE(after, m.earliestMs) << std::string(m.text.begin(), m.text.end());
    }
}

} // namespace
