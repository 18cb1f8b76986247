// Base of the worker threads: Start runs Run on a new thread; a derived class
// ends its loop in Stop and waits for it with WaitForEnd.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CThread
{
public:
    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Waits for a thread that is still running: a derived class must have
    // stopped it in its own destructor, this is the last guard against a
    // thread running on a freed object.
    virtual ~CThread();

    // Starts a thread that calls Run. Returns its handle, or 0 when the
    // thread could not be made or the previous one is still running.
    virtual uintptr_t Start();
    virtual void Stop() {}
    virtual void Run() {}

    bool IsRunning() const;
    uintptr_t GetHandle() const { return m_handle; }
    uint64_t GetThreadId() const { return m_threadId; }

protected:
    // Waits up to timeoutMs for Run to return; true (and the thread joined)
    // when it did. Must not be called from the thread itself.
    bool WaitForEnd(uint32_t timeoutMs);
    bool IsCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    static void ThreadProc(CThread* self);

    std::thread m_thread;
    uintptr_t m_handle = 0;
    uint64_t m_threadId = 0;
    mutable std::mutex m_stateLock;
    std::condition_variable m_ended;
    bool m_running = false;
};
