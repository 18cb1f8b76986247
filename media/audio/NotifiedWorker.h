// The audio engines' worker thread: woken by the sound buffer's
// notifications (one wake-up for any number of them), stopped by a flag and
// joined, never killed.
#pragma once

#include "platform/SignalStack.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class CNotifiedWorker
{
public:
    ~CNotifiedWorker() { Stop(); }

    // Runs onWake once per wake-up until Stop, or until onWake answers false.
    void Start(std::function<bool()> onWake)
    {
        {
            std::lock_guard guard(m_lock);
            m_stopping = false;
            m_notified = false;
        }
        m_thread = platform::SpawnThread([this, onWake = std::move(onWake)] {
            while (WaitForNotify())
                if (!onWake())
                    return;
        });
    }

    // Stops and joins the worker; false when called from the worker itself,
    // which cannot join itself.
    bool Stop()
    {
        if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id())
            return false;
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return true;
    }

    // Called from the buffer's notification.
    void Notify()
    {
        {
            std::lock_guard guard(m_lock);
            m_notified = true;
        }
        m_wake.notify_one();
    }

private:
    bool WaitForNotify()
    {
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return m_stopping || m_notified; });
        m_notified = false;
        return !m_stopping;
    }

    std::thread m_thread;
    std::mutex m_lock; // the two flags below
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_notified = false;
};
