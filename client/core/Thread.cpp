// CThread on std::thread.
#include "client/core/Thread.h"

#include <chrono>
#include <functional>

CThread::~CThread()
{
    if (m_thread.joinable()) {
        if (IsCurrentThread())
            m_thread.detach(); // deleted from its own Run: nothing runs on the object after this
        else
            m_thread.join();
    }
}

uintptr_t CThread::Start()
{
    std::unique_lock guard(m_stateLock);
    if (m_running)
        return 0;
    if (m_thread.joinable()) {
        guard.unlock();
        if (IsCurrentThread())
            return 0;
        m_thread.join();
        guard.lock();
    }
    m_running = true;
    try {
        m_thread = std::thread(&CThread::ThreadProc, this);
    } catch (...) {
        m_running = false;
        m_handle = 0;
        return 0;
    }
    m_handle = static_cast<uintptr_t>(m_thread.native_handle());
    m_threadId = std::hash<std::thread::id>{}(m_thread.get_id());
    return m_handle;
}

bool CThread::IsRunning() const
{
    std::lock_guard guard(m_stateLock);
    return m_running;
}

bool CThread::WaitForEnd(uint32_t timeoutMs)
{
    std::unique_lock guard(m_stateLock);
    if (!m_ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !m_running; }))
        return false;
    guard.unlock();
    if (m_thread.joinable() && !IsCurrentThread())
        m_thread.join();
    return true;
}

void CThread::ThreadProc(CThread* self)
{
    self->Run();
    std::lock_guard guard(self->m_stateLock);
    self->m_running = false;
    self->m_ended.notify_all();
}
