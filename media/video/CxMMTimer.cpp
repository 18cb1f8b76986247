// CxMMTimer: ticks at whole periods from the start; a late tick is not
// repeated, the next one keeps the grid.
#include "media/video/CxMMTimer.h"

#include <chrono>

CxMMTimer::~CxMMTimer()
{
    // By now the derived part is gone, so a class that overrides OnTimer must stop the timer in
    // its own destructor.
    Stop();
}

bool CxMMTimer::Start(int periodMs, int resolutionMs)
{
    Stop();
    if (periodMs <= 0 || resolutionMs <= 0 || resolutionMs > 1000)
        return false;
    m_periodMs = periodMs;
    m_resolutionMs = resolutionMs;
    {
        std::lock_guard guard(m_lock);
        m_stop = false;
    }
    m_thread = std::thread(&CxMMTimer::Run, this);
    return true;
}

void CxMMTimer::Stop()
{
    if (m_thread.joinable()) {
        {
            // Set under the lock, or Run could test the flag, miss the wake-up and sleep out its
            // period.
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    m_resolutionMs = 50;
    m_periodMs = 500;
}

void CxMMTimer::Run()
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(m_periodMs);
    auto next = Clock::now() + period;
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_wake.wait_until(lock, next, [this] { return m_stop; }))
            return;
        // Unlocked during the tick, so Stop can set the flag meanwhile; its join then waits for
        // OnTimer to return.
        lock.unlock();
        OnTimer();
        lock.lock();
        next += period;
        auto now = Clock::now();
        // With period 100, next 300 and now 450, this gives 550 - 50 = 500: the missed ticks are
        // skipped.
        if (next <= now)
            next = now + period - (now - next) % period;
    }
}
