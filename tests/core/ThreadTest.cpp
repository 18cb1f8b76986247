// Thread base: start, refusal while running, bounded wait, destruction.
#include "client/core/Thread.h"
#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class Worker : public CThread
{
public:
    ~Worker() override { Stop(); }
    void Stop() override
    {
        m_release.Set();
        WaitForEnd(5000);
    }
    void Run() override
    {
        ++m_runs;
        m_started.Set();
        m_release.Wait(platform::Event::kInfinite);
    }
    bool Ended(uint32_t ms) { return WaitForEnd(ms); }

    platform::Event m_started;
    platform::Event m_release;
    std::atomic<int> m_runs {0};
};

TEST(Thread, SecondStartWhileRunningIsRefused)
{
    Worker worker;
    ASSERT_NE(0u, worker.Start());
    ASSERT_TRUE(worker.m_started.Wait(5000));
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_EQ(0u, worker.Start());
    EXPECT_FALSE(worker.Ended(50)); // bounded: still running
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(1, worker.m_runs);
}

TEST(Thread, RestartsAfterItEnded)
{
    Worker worker;
    worker.m_release.Set();
    ASSERT_NE(0u, worker.Start());
    ASSERT_TRUE(worker.Ended(5000));
    ASSERT_NE(0u, worker.Start());
    ASSERT_TRUE(worker.Ended(5000));
    EXPECT_EQ(2, worker.m_runs);
}

TEST(Thread, DestructionStopsAndJoins)
{
    {
        Worker worker;
        worker.Start();
        ASSERT_TRUE(worker.m_started.Wait(5000));
    } // ~Worker stops the thread; the sanitizer builds catch a thread left on the freed object

    // A thread that ended on its own is joined by the base destructor.
    struct Quick : CThread
    {
        void Run() override {}
    };
    auto quick = std::make_unique<Quick>();
    quick->Start();
    quick.reset();
}

} // namespace
