// CJobThread: jobs run in the order queued on a thread of its own, so that
// the window never waits for them (the room documents' store writes, the
// starts of their downloads).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CJobThread
{
public:
    CJobThread();
    // Runs what is still queued, then ends the thread and waits for it.
    ~CJobThread();
    CJobThread(const CJobThread&) = delete;
    CJobThread& operator=(const CJobThread&) = delete;

    // Queues one job (UI thread); the jobs run in the order queued.
    void Post(std::function<void()> job);
    // Waits until every job queued so far has run.
    void WaitIdle();

private:
    void Run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_writes;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};
