// The main window tests' fixture: a main window with a recording link and a
// recording Sonvia, the session of user 7 in room 4711, and the helpers that
// join it, count what was sent and close the message boxes it opens.
#pragma once

#include "tests/client/windows/WindowsTestSupport.h"

#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/windows/LoginWnd.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/WindowApi.h"
#include "platform/ui/WindowImplBase.h"

#include <gtest/gtest.h>

namespace wintest {

using DuiLib::CControlUI;

constexpr uint32_t kRoom = 4711;
constexpr uint32_t kSelf = 7;

inline ParticipantRecord Person(uint32_t id, uint8_t role, const wchar_t* nick)
{
    ParticipantRecord r;
    r.m_serverId = 1;
    r.m_userId = id;
    r.m_userName = nick;
    r.m_nickName = nick;
    r.m_role = role;
    return r;
}

class MainWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::UseSourceSkins();
        UseLanguage(m_languageType);
        CSessionContext* ctx = CSessionContext::GetInstance();
        ctx->m_room.m_roomId = kRoom;
        ctx->m_self = Person(kSelf, 1, L"self");
        Sonvia() = SonviaRecord();
        // Sonvia's calls are recorded, not made.
        m_wnd = new CProbeMainWnd(std::make_unique<CRecordingLink>(&m_log), &RecordingSonviaApi()); // deletes itself
        m_wnd->SetUpdaterPath(L"/nonexistent/Update");
        m_hwnd = m_wnd->Create(nullptr, L"", 0x10CF0000, 0x60000, 0, 0, 0, 0);
        ASSERT_NE(m_hwnd, nullptr);
        ctx->m_mainWnd = m_hwnd;
        ASSERT_TRUE(m_driver.Create(nullptr, L"driver", 0, 0));
    }
    void TearDown() override
    {
        if (HWND login = FindWindowW(CLoginWnd::kClassName, nullptr))
            DestroyWindow(login);
        if (IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        PumpUntilClosed(m_hwnd);
        ReleaseWatched();
    }

    int m_languageType = 1; // the window is built in English unless a test says otherwise

    CSessionContext* Ctx() { return CSessionContext::GetInstance(); }
    CControlUI* Find(const wchar_t* name) { return m_wnd->GetPaintManager()->FindControl(name); }

    // A join reply of the room as the server sends it.
    void Join(uint8_t role, uint8_t state, uint16_t mode)
    {
        Ctx()->m_self.m_role = role;
        auto reply = std::make_unique<JoinRoomReply>();
        *reply = JoinRoomReply{};
        reply->m_room.m_roomId = kRoom;
        reply->m_room.m_classState = state;
        reply->m_room.m_mode = mode;
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_JOIN_ROOM_RESULT, 1, reinterpret_cast<LPARAM>(reply.release())));
    }
    int Sent(uint16_t type)
    {
        std::lock_guard guard(m_log.lock);
        int n = 0;
        for (const SentCommand& c : m_log.commands)
            n += c.type == type ? 1 : 0;
        return n;
    }
    // Waits on the loop for the next message box, keeps its text and closes it.
    void CloseNextBoxKeepingText(std::vector<std::wstring>* texts)
    {
        m_driver.Run([this, texts]() {
            HWND box = FindWindowW(L"__KRMessageBox__", nullptr);
            auto* wnd = box ? dynamic_cast<DuiLib::WindowImplBase*>(platform::ui::WindowFromHandle(box)) : nullptr;
            if (!wnd) {
                CloseNextBoxKeepingText(texts);
                return;
            }
            CControlUI* text = wnd->GetPaintManager()->FindControl(L"MessageText");
            texts->push_back(text ? text->GetText() : L"<no text>");
            PostMessageW(box, WM_CLOSE, 0, 0);
        });
    }
    // Waits on the loop for the next message box, counts it and closes it.
    void CloseNextBox(int* boxes)
    {
        m_driver.Run([this, boxes]() {
            HWND box = FindWindowW(L"__KRMessageBox__", nullptr);
            if (!box) {
                CloseNextBox(boxes);
                return;
            }
            ++*boxes;
            PostMessageW(box, WM_CLOSE, 0, 0);
        });
    }
    // Removal from the room and a login elsewhere: the session ends and the client closes.
    void RemovalEndsTheSession(UINT msg)
    {
        Join(3, 2, 3);
        int boxes = 0;
        CloseNextBox(&boxes);
        int stopsBefore = m_log.stops;
        ASSERT_TRUE(m_wnd->Dispatch(msg, 0, 0));
        EXPECT_EQ(boxes, 1);
        EXPECT_TRUE(m_wnd->IsSessionEnded());
        EXPECT_GT(m_log.stops, stopsBefore);
        EXPECT_FALSE(Find(L"ClassOverBtn")->IsVisible());
        EXPECT_TRUE(Find(L"ClassBeginBtn")->IsVisible());
        EXPECT_FALSE(Find(L"ClassBeginBtn")->IsEnabled());
        EXPECT_FALSE(Find(L"InputEdit")->IsEnabled());
        EXPECT_EQ(Find(L"StudentCountLab")->GetText(), L"0 participants");
        // The posted close ends the client.
        EXPECT_TRUE(uitest::PumpUntil([this] { return !IsWindow(m_hwnd); }, 3000));
    }

    uitest::Watchdog m_watchdog{30};
    CRecordingLink::Log m_log; // outlives the window, whose end stops the link
    uitest::DriverWindow m_driver;
    CProbeMainWnd* m_wnd = nullptr;
    HWND m_hwnd = nullptr;
};

} // namespace wintest
