// The main window's frame: built from "MainWnd.xml" with the names the
// classroom uses, drawn in the skin's colours with its icons, the roster
// showing Chinese, Japanese, Korean and Latin names in real glyphs, texts from
// the language table, and its close button ending the message loop.
#include "UiTestSupport.h"

#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/core/SessionContext.h"
#include "client/windows/MainWnd.h"

namespace {

using namespace DuiLib;

// Points the session's language table at the source tree's files of `type`.
void UseLanguage(int type)
{
    CLanguageTable* language = CSessionContext::GetInstance()->GetLanguage();
    ASSERT_NE(language, nullptr);
    *language = CLanguageTable(std::wstring(KIRAVO_SOURCE_DIR) + L"Language/");
    language->SetType(type);
    language->Load();
}

HWND OpenFrame(CMainWnd** out)
{
    auto* frame = new CMainWnd; // deletes itself when its window is gone
    HWND hwnd = frame->Create(nullptr, L"", 0x10CF0000, 0x60000, 0, 0, 0, 0);
    if (hwnd)
        frame->CenterWindow();
    *out = frame;
    return hwnd;
}

ParticipantRecord Person(uint32_t id, uint8_t role, const wchar_t* nick)
{
    ParticipantRecord r;
    r.m_serverId = 1;
    r.m_userId = id;
    r.m_nickName = nick;
    r.m_userName = nick;
    r.m_role = role;
    return r;
}

TEST(MainFrameTest, TextsComeFromTheLanguageTableOfTheChosenFile)
{
    uitest::Watchdog watchdog(30);
    uitest::UseSourceSkins();
    struct Case
    {
        int type;
        const wchar_t* apply;
        const wchar_t* count;
    };
    const Case kCases[] = {
        {1, L"Apply MIc", L"0 participants"},
        {0, L"申请发言", L"0 人"},
    };
    for (const Case& c : kCases) {
        UseLanguage(c.type);
        CMainWnd* frame = nullptr;
        HWND hwnd = OpenFrame(&frame);
        ASSERT_NE(hwnd, nullptr);
        CPaintManagerUI* pm = frame->GetPaintManager();
        EXPECT_EQ(pm->FindControl(L"ApplyMicBtn")->GetText(), c.apply);
        EXPECT_EQ(pm->FindControl(L"StudentCountLab")->GetText(), c.count);
        DestroyWindow(hwnd); // ends the session and posts the quit, as closing does
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, true)) {
            if (msg.message != WM_QUIT)
                DispatchMessageW(&msg);
        }
        CSessionContext::DestroyInstance(CSessionContext::AfterDestroy::kRecreateOnUse);
    }
}

TEST(MainFrameTest, FrameDrawsItsSkinAndRosterWithRealGlyphsAndItsCloseButtonEndsTheLoop)
{
    uitest::Watchdog watchdog(30);
    uitest::UseSourceSkins();
    UseLanguage(0);
    CMainWnd* frame = nullptr;
    HWND hwnd = OpenFrame(&frame);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(FindWindowW(L"__KRMeetingMainWnd__", nullptr), hwnd);

    CPaintManagerUI* pm = frame->GetPaintManager();
    for (const wchar_t* name :
         {L"LeftCtrlBtn", L"LeftPart", L"RightCtrlBtn", L"RightPart", L"ViceScreenArea", L"SendTextBtn",
          L"OptionBtn", L"SearchStudentBtn", L"StopSearchStudentBtn", L"SearchStudentInput", L"SearchStudentTab",
          L"StudentListTab", L"StudentList", L"SearchedStudentList", L"ClassBeginBtn", L"ClassOverBtn", L"closebtn",
          L"maxbtn", L"restorebtn", L"MicListBtn", L"ApplyMicBtn", L"SwitchNetworkBtn", L"LiveArea", L"CenterArea",
          L"TeacherModel", L"conversationslist", L"Conversation0", L"Conversation1", L"Conversation2",
          L"BoldCheck", L"ItaliCheck", L"UnderLineCheck", L"TimeLabel", L"BulletinLabel", L"TimeCountDownLabel", L"InputEdit", L"OutputEdit", L"ModelChoose", L"AllowDiscuss", L"ClassOverLayout",
          L"StuQuestionBtn", L"MicCheck", L"SoundCheck"}) {
        EXPECT_NE(pm->FindControl(name), nullptr) << std::string(name, name + wcslen(name));
    }
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 640);

    // A joined room as the classroom shows it: room, teacher, and a roster of
    // Chinese, Japanese, Korean and Latin names.
    pm->FindControl(L"ClassNameLabel")->SetText(L"802316");
    pm->FindControl(L"TeacherName")->SetText(L"老师 : 王丽华");
    pm->FindControl(L"TimeLabel")->SetText(L"00:12:45");
    auto* roster = dynamic_cast<CStudentList*>(pm->FindControl(L"StudentList"));
    ASSERT_NE(roster, nullptr);
    const ParticipantRecord kPeople[] = {
        Person(1, 3, L"王丽华"),         Person(2, 5, L"Anna Schmidt"), Person(3, 1, L"李明"),
        Person(4, 1, L"佐藤 花子"),      Person(5, 1, L"김민준"),       Person(6, 130, L"陈思远"),
        Person(7, 1, L"Lucas Moreau"), Person(8, 1, L"赵一鸣"),
    };
    for (const ParticipantRecord& r : kPeople)
        ASSERT_TRUE(roster->AddParticipant(r));
    frame->UpdateStudentCount();
    EXPECT_EQ(pm->FindControl(L"StudentCountLab")->GetText(), L"8 人");
    EXPECT_EQ(pm->FindControl(L"ApplyMicBtn")->GetText(), L"申请发言");
    ASSERT_TRUE(platform::ui::SaveWindowPng(hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/MainWnd.png"));
    ASSERT_TRUE(platform::ui::SaveWindowPng(hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/MainWnd@2x.png", 2.0));
    uitest::Picture shot = uitest::Grab(hwnd);

    // Surfaces, at a corner of each area where no text or icon lies.
    struct Spot
    {
        const wchar_t* control;
        uint32_t color;
    };
    const Spot kSpots[] = {
        {L"CaptionArea", 0xFF1F2937},   {L"LeftPart", 0xFFFFFFFF},          {L"LiveArea", 0xFF111827},
        {L"conversationslist", 0xFF1F2937}, {L"OutputArea", 0xFFFFFFFF},  {L"TeacherModel", 0xFFFFFFFF},
        {L"ApplyMicBtn", 0xFF2563EB},   {L"SendTextBtn", 0xFF2563EB},       {L"ClassBeginBtn", 0xFF2563EB},
        {L"LeftCtrlBtn", 0xFFF3F5F8},
    };
    for (const Spot& s : kSpots) {
        CControlUI* c = pm->FindControl(s.control);
        ASSERT_NE(c, nullptr);
        const RECT& rc = c->GetPos();
        uint32_t pixel = shot.At(rc.left + 5, rc.top + (rc.bottom - rc.top) / 2 + 8);
        EXPECT_TRUE(uitest::Near(pixel, s.color)) << std::string(s.control, s.control + wcslen(s.control)) << " "
                                                  << std::hex << pixel;
    }

    // Caption icons are drawn glyphs in the caption's light tone, no letters:
    // the close button's cross has ink on its centre and on both diagonals.
    const RECT& close = pm->FindControl(L"closebtn")->GetPos();
    const int cx = close.left + 23, cy = close.top + 20;
    for (POINT pt : {POINT{cx, cy}, POINT{cx - 2, cy - 2}, POINT{cx + 2, cy - 2}, POINT{cx - 2, cy + 2}}) {
        EXPECT_FALSE(uitest::Near(shot.At(pt.x, pt.y), 0xFF1F2937, 30)) << std::hex << shot.At(pt.x, pt.y);
    }
    EXPECT_TRUE(uitest::Near(shot.At(cx, cy - 5), 0xFF1F2937, 20)); // between the arms
    // The maximise square (16 pixels at 15,12 of the button): ink on its left
    // edge, caption colour inside.
    const RECT& max = pm->FindControl(L"maxbtn")->GetPos();
    EXPECT_FALSE(uitest::Near(shot.At(max.left + 18, max.top + 20), 0xFF1F2937, 40));
    EXPECT_TRUE(uitest::Near(shot.At(max.left + 23, max.top + 20), 0xFF1F2937, 10));

    // Every roster name is drawn in real glyphs: it has ink, and its ink
    // differs from the same number of missing-glyph boxes.
    for (int i = 0; i < roster->GetCount(); ++i) {
        auto* row = dynamic_cast<CStudentListElement*>(roster->GetItemAt(i));
        ASSERT_NE(row, nullptr);
        ParticipantRecord record;
        ASSERT_TRUE(roster->FindParticipant(kPeople[i].m_userId, record));
        const RECT rc = row->GetNameLabel()->GetPos();
        std::vector<bool> real = uitest::InkOf(uitest::Grab(hwnd), rc, 0xFFFFFFFF);
        ParticipantRecord boxes = record;
        boxes.m_nickName = std::wstring(record.m_nickName.size(), uitest::kNoGlyph);
        ASSERT_TRUE(roster->UpdateParticipant(boxes));
        std::vector<bool> tofu = uitest::InkOf(uitest::Grab(hwnd), rc, 0xFFFFFFFF);
        ASSERT_TRUE(roster->UpdateParticipant(record));
        EXPECT_GT(uitest::CountInk(real), 20) << i;
        EXPECT_GT(uitest::CountInk(tofu), 20) << i; // the boxes are drawn, so a name of boxes would match them
        EXPECT_GT(uitest::InkDifference(real, tofu), uitest::CountInk(real) / 3) << i;
    }
    // The teacher's row carries the accent-coloured cap, the others grey icons.
    auto* teacherRow = dynamic_cast<CStudentListElement*>(roster->GetItemAt(0));
    ASSERT_NE(teacherRow, nullptr);
    RECT icon = teacherRow->GetIcon()->GetPos();
    bool accent = false;
    for (int y = icon.top; y < icon.bottom; ++y)
        for (int x = icon.left; x < icon.right; ++x)
            accent = accent || uitest::Near(shot.At(x, y), 0xFF2563EB, 40);
    EXPECT_TRUE(accent);

    // A click on the caption background drags; on its buttons it does not.
    POINT caption{pm->FindControl(L"ClassNameLabel")->GetPos().left + 2, 20};
    ClientToScreen(hwnd, &caption);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION);
    POINT button = uitest::CenterOf(pm->FindControl(L"OptionBtn"));
    ClientToScreen(hwnd, &button);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(button.x, button.y)), HTCLIENT);

    // The close button ends the window, the session and the loop.
    uitest::Click(hwnd, pm->FindControl(L"closebtn"));
    int exitCode = CPaintManagerUI::MessageLoop();
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(CSessionContext::GetInstance(), nullptr);
}

} // namespace
