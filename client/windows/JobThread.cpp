// CJobThread: queued jobs run in order on one thread, which its owner ends.
#include "client/windows/JobThread.h"

CJobThread::CJobThread() : m_thread([this] { Run(); }) {}

CJobThread::~CJobThread()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CJobThread::Post(std::function<void()> write)
{
    {
        std::lock_guard guard(m_lock);
        m_writes.push_back(std::move(write));
    }
    m_wake.notify_one();
}

void CJobThread::WaitIdle()
{
    std::unique_lock guard(m_lock);
    m_idle.wait(guard, [this] { return m_writes.empty() && !m_busy; });
}

void CJobThread::Run()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_stop || !m_writes.empty(); });
        if (m_writes.empty())
            return; // stopped with nothing left
        std::function<void()> write = std::move(m_writes.front());
        m_writes.pop_front();
        m_busy = true;
        guard.unlock();
        write(); // what a job shares with the window has its own lock
        guard.lock();
        m_busy = false;
        if (m_writes.empty())
            m_idle.notify_all();
    }
}
