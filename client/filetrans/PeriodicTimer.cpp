// The periodic timer thread.
#include "client/filetrans/PeriodicTimer.h"
#include "platform/SignalStack.h"

#include <chrono>

// Runs a callback at a steady pace on its own thread until asked to stop. Start spawns Run, which
// sleeps on m_wake until the next deadline or a stop request. RequestStop only signals, while Stop
// also joins.
CPeriodicTimer::~CPeriodicTimer()
{
    Stop();
}

bool CPeriodicTimer::Start(uint32_t periodMs, std::function<void()> tick)
{
    if (periodMs == 0)
        return false;
    if (m_thread.joinable()) {
        if (!m_stop || m_thread.get_id() == std::this_thread::get_id())
            return false;
        m_thread.join(); // asked to stop earlier: collect it before starting anew
    }
    m_period = periodMs;
    m_tick = std::move(tick);
    m_stop = false;
    m_thread = platform::SpawnThread(&CPeriodicTimer::Run, this);
    return true;
}

void CPeriodicTimer::RequestStop()
{
    {
        // Setting the flag under the lock keeps the wake-up from slipping between Run's test and
        // its sleep.
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
}

void CPeriodicTimer::Stop()
{
    RequestStop();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CPeriodicTimer::Run()
{
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        next += std::chrono::milliseconds(m_period.load());
        {
            std::unique_lock guard(m_lock);
            if (m_wake.wait_until(guard, next, [this] { return m_stop.load(); }))
                return;
        }
        // A tick that ran late does not make up for the missed ones.
        auto now = std::chrono::steady_clock::now();
        // With period 10 and a deadline of 100, waking at 125 moves the next deadline to 135;
        // waking at 105 keeps it at 110.
        if (now > next + std::chrono::milliseconds(m_period.load()))
            next = now;
        m_tick();
    }
}
