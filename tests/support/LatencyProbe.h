// How late this process's threads wake on this machine just now: timing
// checks are judged only while the machine lets threads wake on time, and
// order, counts and data always.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace testsupport {

// Wakes every 2 ms and keeps its worst lateness while it runs.
class LatencyProbe
{
public:
    LatencyProbe()
        : m_thread([this] {
              while (!m_stop) {
                  auto t0 = std::chrono::steady_clock::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  double late =
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() - 2;
                  m_worst = std::max(m_worst.load(), late);
              }
          })
    {
    }
    ~LatencyProbe() { Stop(); }
    LatencyProbe(const LatencyProbe&) = delete;
    LatencyProbe& operator=(const LatencyProbe&) = delete;

    // True when no wake-up came more than busyMs late; stops the probe.
    bool Calm(double busyMs = 15)
    {
        Stop();
        if (m_worst > busyMs)
            std::printf("busy machine (a wake-up came %.1f ms late): timing not judged\n", m_worst.load());
        return m_worst <= busyMs;
    }

private:
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_worst{0};
    std::thread m_thread;
};

} // namespace testsupport
