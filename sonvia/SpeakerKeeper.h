// CSpeakerKeeper: runs the speaker only while somebody is heard. The first
// sound opens it; a couple of seconds without any closes it again, so a
// quiet room plays no silence. Open and close run on a thread of its own,
// which sleeps without a timeout while the speaker is closed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace sonvia {

class CSpeakerKeeper
{
public:
    CSpeakerKeeper() = default;
    ~CSpeakerKeeper(); // stops
    CSpeakerKeeper(const CSpeakerKeeper&) = delete;
    CSpeakerKeeper& operator=(const CSpeakerKeeper&) = delete;

    // Stops an earlier run, then waits for sound. open is called when sound
    // comes while closed; close after quietMs without any.
    void Start(std::function<void()> open, std::function<void()> close, int quietMs);
    // Ends the thread (joined), closing the speaker first when open.
    void Stop();
    // Sound to be played has arrived; cheap while the speaker is open.
    void Heard();
    bool IsOpen() const { return m_open.load(); }

private:
    void Run();

    std::function<void()> m_openSpeaker;
    std::function<void()> m_closeSpeaker;
    std::chrono::milliseconds m_quiet{2000};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_wanted = false; // sound came while closed
    std::atomic<bool> m_open{false};
    std::atomic<int64_t> m_lastHeardMs{0};
    std::thread m_thread;
};

} // namespace sonvia
