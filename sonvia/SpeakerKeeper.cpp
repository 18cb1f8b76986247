// CSpeakerKeeper: opens the speaker on sound, closes it after a quiet spell.
#include "sonvia/SpeakerKeeper.h"

#include <chrono>

namespace sonvia {

namespace {

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

CSpeakerKeeper::~CSpeakerKeeper()
{
    Stop();
}

void CSpeakerKeeper::Start(std::function<void()> open, std::function<void()> close, int quietMs)
{
    Stop();
    m_openSpeaker = std::move(open);
    m_closeSpeaker = std::move(close);
    m_quiet = std::chrono::milliseconds(quietMs);
    {
        std::lock_guard guard(m_lock);
        m_quit = false;
        m_wanted = false;
    }
    m_thread = std::thread([this] { Run(); });
}

void CSpeakerKeeper::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard guard(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CSpeakerKeeper::Heard()
{
    m_lastHeardMs = NowMs();
    if (m_open.load())
        return;
    {
        std::lock_guard guard(m_lock);
        m_wanted = true;
    }
    m_wake.notify_all();
}

void CSpeakerKeeper::Run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_wanted; });
        if (m_quit)
            return;
        lock.unlock();
        m_openSpeaker();
        m_open = true;
        lock.lock();
        // The quiet spell counts from the newest sound; Heard does not wake
        // this thread while open, so the deadline is looked at again when reached.
        for (;;) {
            const auto deadline = std::chrono::steady_clock::time_point(
                std::chrono::milliseconds(m_lastHeardMs.load())) + m_quiet;
            if (m_quit || std::chrono::steady_clock::now() >= deadline)
                break;
            m_wake.wait_until(lock, deadline);
        }
        lock.unlock();
        m_closeSpeaker();
        m_open = false;
        lock.lock();
        // Sound that came while closing opens it again at once.
        m_wanted = NowMs() - m_lastHeardMs.load() < m_quiet.count();
        if (m_quit)
            return;
    }
}

} // namespace sonvia
