// A stand-in parent or owner for window tests: it records the parameters of
// every message of one kind posted to it. A flush posted after an action
// shows that everything before it has arrived.
#pragma once

#include "tests/platform/ui/UiTestSupport.h"

#include <utility>
#include <vector>

namespace wintest {

class CPostRecorder : public CWindowWnd
{
public:
    using Posts = std::vector<std::pair<WPARAM, LPARAM>>;
    static constexpr UINT kFlush = WM_USER + 400;

    explicit CPostRecorder(UINT message) : m_message(message) {}

    LPCTSTR GetWindowClassName() const override { return L"__KiravoTestPostRecorder__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == m_message) {
            posts.emplace_back(wParam, lParam);
            return 0;
        }
        if (msg == kFlush) {
            ++m_flushes;
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }

    // Runs the loop until everything posted so far has arrived; false when it did not in time.
    bool Flush()
    {
        const int before = m_flushes;
        PostMessageW(m_hWnd, kFlush, 0, 0);
        return uitest::PumpUntil([&] { return m_flushes > before; }, 3000);
    }

    // What arrived since the last call.
    Posts Take()
    {
        EXPECT_TRUE(Flush());
        return std::exchange(posts, {});
    }

    Posts posts;

private:
    UINT m_message;
    int m_flushes = 0;
};

} // namespace wintest
