// A periodic timer on a thread of its own, standing in for the multimedia
// timers of the UDP engines (1 ms resolution is enough for their pacing).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CPeriodicTimer
{
public:
    CPeriodicTimer() = default;
    ~CPeriodicTimer();
    CPeriodicTimer(const CPeriodicTimer&) = delete;
    CPeriodicTimer& operator=(const CPeriodicTimer&) = delete;

    // Calls tick every periodMs on the timer's thread; false when it already
    // runs or the period is 0.
    bool Start(uint32_t periodMs, std::function<void()> tick);
    // Takes effect from the next tick.
    void SetPeriod(uint32_t periodMs) { m_period = periodMs; }
    uint32_t GetPeriod() const { return m_period; }
    // Asks the thread to end without waiting: safe from the tick itself and
    // under locks that the tick takes.
    void RequestStop();
    // Ends and joins the thread. Never from the tick, nor under a lock that
    // the tick takes.
    void Stop();
    bool IsRunning() const { return m_thread.joinable() && !m_stop; }

private:
    void Run();

    std::thread m_thread;
    std::function<void()> m_tick;
    std::atomic<uint32_t> m_period{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
};
