// Locks, events and the millisecond tick count, as the threads of the suite use them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// A recursive lock owned by the object it protects (a critical section).
class CriticalSection
{
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

// A signalled/non-signalled event. A manual-reset event stays signalled until
// Reset; an auto-reset event wakes one waiter and resets itself.
class Event
{
public:
    explicit Event(bool manualReset = true, bool initialState = false)
        : m_manualReset(manualReset), m_signalled(initialState) {}

    void Set();
    void Reset();
    // True when signalled within the time; kInfinite waits without limit.
    bool Wait(uint32_t timeoutMs);
    bool IsSet();

    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    const bool m_manualReset;
    bool m_signalled;
};

} // namespace platform

// Milliseconds since an arbitrary start, wrapping at 2^32 (monotonic clock).
uint32_t GetTickCount();
