// A watchdog for tests that wait on a loop, a socket or a thread: it ends the
// run with a message instead of letting the wait hang it.
#pragma once

#include "platform/Sync.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testsupport {

class Watchdog
{
public:
    explicit Watchdog(int seconds = 20)
        : m_thread([this, seconds]() {
              if (!m_done.Wait(static_cast<uint32_t>(seconds) * 1000)) {
                  fprintf(stderr, "watchdog: test still running after %d s\n", seconds);
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        m_done.Set();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    platform::Event m_done{true, false};
    std::thread m_thread;
};

} // namespace testsupport
