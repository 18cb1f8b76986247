// Base of the worker threads: Start runs Run on a new thread; a derived class
// ends its loop in Stop and waits for it with WaitForEnd. Run may delete its
// own object: nothing touches the object after Run returns.
//
// Contract: once Start has succeeded, the derived object must outlive Run.
// Either its own destructor waits for the thread (WaitForEnd, also for a Run
// that does nothing: the thread may not even have called Run yet), or Run
// deletes the object itself. The base destructor runs after the derived
// parts are gone, so a thread still starting would call Run on a
// half-destroyed object.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CThread
{
public:
    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Joins a thread that is still there: a derived class must have stopped
    // and waited for it in its own destructor (see the contract above); this
    // only keeps the std::thread from ending the process.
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
    // when it did. From the thread itself it answers false at once.
    bool WaitForEnd(uint32_t timeoutMs);
    bool IsCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    // Shared by the object and its thread, so the thread can report its end
    // after Run has deleted the object.
    struct RunState
    {
        std::mutex lock;
        std::condition_variable ended;
        bool running = false;
    };

    static void ThreadProc(CThread* self, std::shared_ptr<RunState> state);

    std::thread m_thread;
    uintptr_t m_handle = 0;
    uint64_t m_threadId = 0;
    std::shared_ptr<RunState> m_state = std::make_shared<RunState>();
};
