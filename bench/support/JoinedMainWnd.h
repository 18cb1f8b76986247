// A main window for benchmarks that has joined a class in progress without a
// server: the session context and language are set up, the join reply is
// handled, and the end takes the window and the context down again.
#pragma once

#include "bench/support/QuietLink.h"
#include "client/core/LanguageTable.h"
#include "client/core/ParticipantRecord.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/windows/MainWnd.h"
#include "platform/ui/UIlib.h"

#include <cstdint>
#include <memory>
#include <string>

namespace benchsupport {

// The queue is handled in order until a message of this kind has been
// dispatched; the message was posted before, so the wait ends.
inline bool RunUntilDispatched(UINT message)
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        DispatchMessageW(&msg);
        if (msg.message == message)
            return true;
    }
    return false;
}

// The student the benchmarks join as.
inline ParticipantRecord StudentSelf()
{
    ParticipantRecord self;
    self.m_userId = 7;
    self.m_serverId = 1;
    self.m_nickName = L"self";
    self.m_role = kRoleAudience;
    return self;
}

class CJoinedMainWnd
{
public:
    // wnd: a main window object of the benchmark's own making (null: a plain
    // one); either way it deletes itself when destroyed.
    CJoinedMainWnd(uint32_t roomId, int languageType, const ParticipantRecord& self, CMainWnd* wnd = nullptr)
    {
        platform::ui::EnsureUiApplication();
        DuiLib::CPaintManagerUI::SetResourcePath(KIRAVO_SOURCE_DIR);
        CSessionContext* context = CSessionContext::GetInstance();
        CLanguageTable* language = context->GetLanguage();
        *language = CLanguageTable(std::wstring(KIRAVO_SOURCE_DIR) + L"Language/");
        language->SetType(languageType);
        language->Load();
        context->m_room.m_roomId = roomId;
        context->m_self = self;

        m_wnd = wnd ? wnd : new CMainWnd(std::make_unique<CQuietLink>()); // deletes itself when destroyed
        m_hwnd = m_wnd->Create(nullptr, L"KiravoM", 0x10CF0000, 0x60000, 0, 0, 0, 0);
        context->m_mainWnd = m_hwnd;
        auto reply = std::make_unique<JoinRoomReply>();
        *reply = JoinRoomReply{};
        reply->m_room.m_roomId = roomId;
        reply->m_room.m_classState = 2;
        reply->m_room.m_mode = 3;
        if (m_hwnd && PostMessageW(m_hwnd, WM_CLASSROOM_JOIN_ROOM_RESULT, 1, reinterpret_cast<LPARAM>(reply.get())))
            reply.release();
        RunUntilDispatched(WM_CLASSROOM_JOIN_ROOM_RESULT);
    }

    ~CJoinedMainWnd()
    {
        if (IsWindow(m_hwnd))
            DestroyWindow(m_hwnd); // the frame posts the quit of its loop
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, true)) {
            if (msg.message != WM_QUIT)
                DispatchMessageW(&msg);
        }
        CSessionContext::DestroyInstance(CSessionContext::AfterDestroy::kRecreateOnUse);
    }

    CJoinedMainWnd(const CJoinedMainWnd&) = delete;
    CJoinedMainWnd& operator=(const CJoinedMainWnd&) = delete;

    CMainWnd* Wnd() const { return m_wnd; }
    HWND Hwnd() const { return m_hwnd; }

private:
    CMainWnd* m_wnd = nullptr;
    HWND m_hwnd = nullptr;
};

} // namespace benchsupport
