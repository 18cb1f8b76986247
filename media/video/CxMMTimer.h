// CxMMTimer: a periodic timer on a thread of its own, as the multimedia timer
// it stands in for: OnTimer runs every period on that thread until Stop,
// which joins it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class CxMMTimer
{
public:
    CxMMTimer() = default;
    virtual ~CxMMTimer();
    CxMMTimer(const CxMMTimer&) = delete;
    CxMMTimer& operator=(const CxMMTimer&) = delete;

    // True when the timer runs; a period or resolution of 0 or less, or above
    // a second for the resolution, is refused.
    virtual bool Start(int periodMs, int resolutionMs);
    // Stops the thread and waits for it; restores the defaults. Never call it
    // from OnTimer.
    virtual void Stop();
    // Runs on the timer thread; the base does nothing.
    virtual int OnTimer() { return -1; }

    bool IsRunning() const { return m_thread.joinable(); }
    int PeriodMs() const { return m_periodMs; }

private:
    void Run();

    int m_resolutionMs = 50;
    int m_periodMs = 500;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
