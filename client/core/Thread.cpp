// CThread on std::thread.
#include "client/core/Thread.h"

#include "platform/SignalStack.h"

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
    std::unique_lock guard(m_state->lock);
    if (m_state->running)
        return 0;
    if (m_thread.joinable()) {
        guard.unlock();
        if (IsCurrentThread())
            return 0;
        m_thread.join();
        guard.lock();
    }
    m_state->running = true;
    try {
        m_thread = std::thread(&CThread::ThreadProc, this, m_state);
    } catch (...) {
        m_state->running = false;
        m_handle = 0;
        return 0;
    }
    m_handle = static_cast<uintptr_t>(m_thread.native_handle());
    m_threadId = std::hash<std::thread::id>{}(m_thread.get_id());
    return m_handle;
}

bool CThread::IsRunning() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->running;
}

bool CThread::WaitForEnd(uint32_t timeoutMs)
{
    if (IsCurrentThread())
        return false; // would wait for itself
    std::unique_lock guard(m_state->lock);
    if (!m_state->ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !m_state->running; }))
        return false;
    guard.unlock();
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

void CThread::ThreadProc(CThread* self, std::shared_ptr<RunState> state)
{
    platform::CThreadSignalStack signalStack; // the crash handler's stack after an overflow
    {
        // Start is done with the object once it lets go of the lock; only
        // then may Run delete it.
        std::lock_guard started(state->lock);
    }
    self->Run();
    // Run may have deleted the object: only the shared state from here on.
    std::lock_guard guard(state->lock);
    state->running = false;
    state->ended.notify_all();
}
