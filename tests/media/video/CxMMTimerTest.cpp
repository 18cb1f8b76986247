// The timed frame source's timer: ticks at 1000/fps ms on its own thread,
// stopped and joined by Stop; periods of 0 or less are refused.
#include "media/video/CxMMTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class RecordingTimer : public CxMMTimer
{
public:
    ~RecordingTimer() override { Stop(); }
    int OnTimer() override
    {
        std::lock_guard guard(lock);
        ticks.push_back(std::chrono::steady_clock::now());
        thread = std::this_thread::get_id();
        return 0;
    }
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> ticks;
    std::thread::id thread;
};

TEST(CxMMTimerTest, TicksEvery1000OverFpsMillisecondsOnItsOwnThread)
{
    RecordingTimer timer;
    const int fps = 15;
    ASSERT_TRUE(timer.Start(1000 / fps, 5));
    EXPECT_EQ(timer.PeriodMs(), 66);
    std::this_thread::sleep_for(std::chrono::milliseconds(66 * 15 + 30));
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    std::lock_guard guard(timer.lock);
    size_t count = timer.ticks.size();
    EXPECT_NE(timer.thread, std::this_thread::get_id());
    EXPECT_GE(count, 11u);
    EXPECT_LE(count, 16u);
    // The spread, not exact times: the ticks keep a 66 ms grid on average and
    // no gap is wildly off (a loaded CI machine may delay one tick).
    ASSERT_GE(count, 2u);
    double mean = std::chrono::duration<double, std::milli>(timer.ticks.back() - timer.ticks.front()).count() /
                  static_cast<double>(count - 1);
    EXPECT_NEAR(mean, 66.0, 10.0);
    for (size_t i = 1; i < count; ++i) {
        double gap = std::chrono::duration<double, std::milli>(timer.ticks[i] - timer.ticks[i - 1]).count();
        EXPECT_GT(gap, 20.0);
        EXPECT_LT(gap, 250.0);
    }
    // Stopped means joined: no tick arrives later.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(timer.ticks.size(), count);
}

TEST(CxMMTimerTest, RefusesPeriodsThatWouldDivideByZeroOrSpin)
{
    RecordingTimer timer;
    EXPECT_FALSE(timer.Start(0, 5));
    EXPECT_FALSE(timer.Start(-66, 5));
    EXPECT_FALSE(timer.Start(66, 0));
    EXPECT_FALSE(timer.IsRunning());
}

} // namespace
