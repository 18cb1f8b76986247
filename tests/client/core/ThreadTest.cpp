// Thread base: start, refusal while running, bounded wait, destruction.
#include "client/core/Thread.h"
#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

    // A Run that does nothing still needs the waiting destructor: the thread
    // may not have called Run yet when the object goes (ThreadSanitizer saw
    // the call read the object's type while the destructor rewrote it).
    struct Quick : CThread
    {
        ~Quick() override { WaitForEnd(5000); }
        void Run() override {}
    };
    for (int i = 0; i < 50; ++i) {
        auto quick = std::make_unique<Quick>();
        ASSERT_NE(0u, quick->Start());
        quick.reset();
    }
}

// Set when a thread has left its entry function entirely (thread-local
// destructors run after it returns).
std::atomic<int> g_threadsEnded {0};
struct EndOfThreadNotice
{
    ~EndOfThreadNotice() { ++g_threadsEnded; }
};

class SelfDeleting : public CThread
{
public:
    explicit SelfDeleting(std::atomic<int>& refusedWaits) : m_refusedWaits(refusedWaits) {}
    ~SelfDeleting() override
    {
        // A Stop in a destructor that runs on the thread itself must not wait for itself.
        if (!WaitForEnd(5000))
            ++m_refusedWaits;
    }
    void Run() override
    {
        thread_local EndOfThreadNotice notice;
        (void)&notice;
        delete this;
    }

private:
    std::atomic<int>& m_refusedWaits;
};

TEST(Thread, RunMayDeleteItsOwnObject)
{
    // Nothing touches the object once Run has deleted it (the ASan build
    // reports a use after free in the thread's entry otherwise).
    constexpr int kThreads = 20;
    std::atomic<int> refusedWaits {0};
    g_threadsEnded = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kThreads; ++i)
        ASSERT_NE(0u, (new SelfDeleting(refusedWaits))->Start());
    while (g_threadsEnded < kThreads && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(kThreads, g_threadsEnded.load());
    EXPECT_EQ(kThreads, refusedWaits.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)); // no wait for itself
}

} // namespace
