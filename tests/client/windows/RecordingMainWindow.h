// A stand-in for the main window of the whiteboard and screen-share tests:
// it becomes the session's main window and records the commands and paint
// changes posted to it. A flush posted after an action shows that everything
// before it has arrived.
#pragma once

#include "client/core/DrawRecords.h"
#include "client/core/SessionContext.h"
#include "client/windows/WindowMessages.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <memory>
#include <utility>
#include <vector>

namespace wintest {

class CRecordingMainWindow : public CWindowWnd
{
public:
    static constexpr UINT kFlush = WM_USER + 401;
    using Commands = std::vector<std::pair<WPARAM, LPARAM>>;

    LPCTSTR GetWindowClassName() const override { return L"__KiravoBoardsTestMain__"; }

    // A visible top-level window at (x, y), the session's main window from now on.
    bool Open(int x, int y, int cx, int cy)
    {
        if (!Create(nullptr, L"main", WS_POPUP | WS_VISIBLE, 0, x, y, cx, cy))
            return false;
        CSessionContext::GetInstance()->m_mainWnd = m_hWnd;
        return true;
    }

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_CLASSROOM_COMMAND) {
            commands.emplace_back(wParam, lParam);
            return 0;
        }
        if (msg == WM_CLASSROOM_PAINT_CHANGED) {
            changes.emplace_back(reinterpret_cast<PaintChangeRecord*>(lParam));
            return 0;
        }
        if (msg == kFlush) {
            ++flushes;
            return 0;
        }
        if (msg == WM_PAINT) {
            RECT client;
            GetClientRect(m_hWnd, &client);
            DuiLib::CRenderEngine::DrawColor(reinterpret_cast<HDC>(wParam), client, colour);
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }

    // Runs the loop until everything posted so far has arrived.
    void Flush()
    {
        const int before = flushes;
        PostMessageW(m_hWnd, kFlush, 0, 0);
        EXPECT_TRUE(uitest::PumpUntil([&] { return flushes > before; }, 3000));
    }

    // What arrived since the last call.
    Commands TakeCommands()
    {
        Flush();
        return std::exchange(commands, {});
    }
    std::vector<std::unique_ptr<PaintChangeRecord>> TakeChanges()
    {
        Flush();
        return std::exchange(changes, {});
    }

    uint32_t colour = 0xFFF59E0B; // what the window shows
    Commands commands;
    std::vector<std::unique_ptr<PaintChangeRecord>> changes;
    int flushes = 0;
};

} // namespace wintest
