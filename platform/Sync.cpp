// Event and tick count on the standard library.
#include "platform/Sync.h"

#include <chrono>

namespace platform {

// Builds an event from a flag, a mutex and a condition variable, and a millisecond tick count from
// the steady clock. The flag changes only under the mutex and waiters test it there, so a Set that
// comes before a Wait is not lost.
void Event::Set()
{
    {
        std::lock_guard guard(m_mutex);
        m_signalled = true;
    }
    if (m_manualReset)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void Event::Reset()
{
    std::lock_guard guard(m_mutex);
    m_signalled = false;
}

bool Event::IsSet()
{
    std::lock_guard guard(m_mutex);
    return m_signalled;
}

bool Event::Wait(uint32_t timeoutMs)
{
    std::unique_lock guard(m_mutex);
    if (timeoutMs == kInfinite)
        m_cond.wait(guard, [this] { return m_signalled; });
    else if (!m_cond.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_signalled; }))
        return false;
    // Cleared under the same lock that saw it set, so one Set lets only one waiter through.
    if (!m_manualReset)
        m_signalled = false;
    return true;
}

} // namespace platform

uint32_t GetTickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
