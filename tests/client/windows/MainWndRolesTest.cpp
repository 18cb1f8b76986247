// The main window's roles, microphone queue, conversation slots and
// audio/video session: role transitions for oneself and for others as
// teacher and as student, room-mode changes, the apply button, the slot map,
// the queue window's and the conversation windows' commands, and the
// arguments the window hands to Sonvia (recorded, not made).
#include "tests/client/windows/MainWndFixture.h"

#include "client/controls/ActSliderUI.h"
#include "client/controls/MidEllipsisLabelUI.h"
#include "client/controls/StudentList.h"
#include "client/controls/TextFlashBtnUI.h"
#include "client/controls/WinContainerUI.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/windows/SpeakWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIContainer.h"

#include <algorithm>
#include <map>
#include <optional>

namespace {

using namespace wintest;

using RoleSends = std::vector<std::pair<uint32_t, uint8_t>>;
using Peers = std::map<int, uint32_t>;

class RolesTest : public MainWndTest
{
protected:
    void Users(std::initializer_list<ParticipantRecord> users)
    {
        auto* list = new ParticipantList;
        for (const ParticipantRecord& r : users)
            list->push_back(std::make_unique<ParticipantRecord>(r));
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_ROOM_USERS, 1, reinterpret_cast<LPARAM>(list)));
    }
    // The server's role change, its record watched: freed exactly once.
    void Role(uint32_t user, uint8_t role)
    {
        auto* record = new RoleChangeRecord{user, role, kRoom};
        Watch(record);
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_ROLE_CHANGED, 0, reinterpret_cast<LPARAM>(record)));
        EXPECT_EQ(Deletes(record), 1);
        ReleaseWatched();
    }
    // The role changes sent since the last call.
    RoleSends TakeSent()
    {
        std::lock_guard guard(m_log.lock);
        RoleSends sent;
        sent.swap(m_log.roleChanges);
        return sent;
    }
    std::wstring TextOf(const wchar_t* name) { return Find(name)->GetText(); }
    // The bulletin as shown: the nickname, then the text.
    std::wstring Bulletin()
    {
        auto* label = dynamic_cast<CMidEllipsisLabelUI*>(Find(L"BulletinLabel"));
        return label ? label->GetPrefix() + label->GetText() : L"<none>";
    }
    void Click(const wchar_t* name) { m_wnd->GetPaintManager()->SendNotify(Find(name), L"click"); }
    // Every slot's container hosts its conversation's window; free ones host none.
    void ExpectContainersMatch(const char* what)
    {
        const Peers peers = m_wnd->ConversationPeers();
        for (int slot = 0; slot < m_wnd->ConversationSlots(); ++slot) {
            auto* container = dynamic_cast<CWinContainerUI*>(Find((L"Conversation" + std::to_wstring(slot)).c_str()));
            ASSERT_NE(container, nullptr);
            auto it = peers.find(slot);
            CSpeakWnd* wnd = it == peers.end() ? nullptr : m_wnd->FindConversation(it->second);
            EXPECT_EQ(container->GetWindow(), wnd ? wnd->GetHWND() : nullptr) << what << " slot " << slot;
        }
    }
};

// One step of a role transition table: the server's change and what the
// window shows afterwards. Nothing here is sent back to the server.
struct RoleStep
{
    const char* what;
    uint32_t user;
    uint8_t role;
    Peers peers;                       // slot -> peer of each conversation
    std::optional<int32_t> peerRole;   // the changed user's conversation role, when one is expected
    const wchar_t* applyText;          // null: not checked
    std::wstring bulletin;             // empty: not checked
    const wchar_t* queue;              // "MicNumLabel" (students) or "MicListBtn" (teacher)
    uint8_t ownRole;
};

constexpr uint32_t kMia = 21;
constexpr uint32_t kBo = 22;

TEST_F(RolesTest, RoleTransitionsAsStudentForOneselfAndForOthers)
{
    Join(1, 1, 3);
    Users({Person(20, 3, L"Wang"), Person(kSelf, 1, L"self"), Person(kMia, 1, L"Mia")});
    const RoleStep kSteps[] = {
        {"the own application comes back", kSelf, 130, {}, {}, L"Apply MIc", L"", L"1", 130},
        {"the own invitation takes the teacher's slot", kSelf, 131, {{0, kSelf}}, 131, L"Apply MIc", L"", L"1", 131},
        {"the own voice turn", kSelf, 2, {{0, kSelf}}, 2, nullptr, L"self(speaking)", L"1", 2},
        {"the own turn switched to video", kSelf, 133, {{0, kSelf}}, 133, nullptr, L"self(speaking)", L"1", 133},
        {"another student speaks", kMia, 2, {{0, kSelf}, {1, kMia}}, 2, nullptr, L"Mia(speaking)", L"2", 133},
        {"the own turn ends", kSelf, 1, {{1, kMia}}, {}, L"Apply MIc", L"self(stopped speaking)", L"1", 1},
        {"the other's turn ends", kMia, 1, {}, {}, nullptr, L"Mia(stopped speaking)", L"0", 1},
        {"invited straight from the audience", kSelf, 131, {{0, kSelf}}, 131, L"Cancel Apply", L"", L"1", 131},
        {"the invitation declined", kSelf, 1, {}, {}, L"Apply MIc", L"Mia(stopped speaking)", L"0", 1},
    };
    // The roster panel folded away: a conversation that opens unfolds it.
    Click(L"LeftCtrlBtn");
    ASSERT_FALSE(Find(L"LeftPart")->IsVisible());
    HWND ownTurn = nullptr;
    for (const RoleStep& s : kSteps) {
        Role(s.user, s.role);
        EXPECT_EQ(Find(L"LeftPart")->IsVisible(), s.user != kSelf || s.role != 130) << s.what;
        EXPECT_EQ(m_wnd->ConversationPeers(), s.peers) << s.what;
        CSpeakWnd* wnd = m_wnd->FindConversation(s.user);
        EXPECT_EQ(wnd != nullptr, s.peerRole.has_value()) << s.what;
        if (wnd && s.peerRole) {
            EXPECT_EQ(wnd->GetConversationRole(), *s.peerRole) << s.what;
            // The own conversation is opened by the invitation; another's with the own role.
            EXPECT_EQ(wnd->GetViewerRole(), s.user == kSelf ? 131 : Ctx()->GetRole()) << s.what;
        }
        if (s.user == kSelf && s.role == 2)
            ownTurn = wnd ? wnd->GetHWND() : nullptr;
        if (s.applyText) {
            EXPECT_EQ(TextOf(L"ApplyMicBtn"), s.applyText) << s.what;
        }
        if (!s.bulletin.empty()) {
            EXPECT_EQ(Bulletin(), s.bulletin) << s.what;
        }
        EXPECT_EQ(TextOf(L"MicNumLabel"), s.queue) << s.what;
        EXPECT_EQ(Ctx()->GetRole(), s.ownRole) << s.what;
        ExpectContainersMatch(s.what);
    }
    EXPECT_EQ(TakeSent(), RoleSends{});
    // A closed conversation's window is gone once the loop has run.
    ASSERT_NE(ownTurn, nullptr);
    EXPECT_TRUE(uitest::PumpUntil([&] { return !IsWindow(ownTurn); }, 3000));
    // An opened conversation shows the conversation page of the left part.
    EXPECT_EQ(dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"LeftTab"))->GetCurSel(), 1);
    EXPECT_TRUE(dynamic_cast<DuiLib::COptionUI*>(Find(L"ConversationOp"))->IsSelected());
}

TEST_F(RolesTest, RoleTransitionsAsTeacher)
{
    Join(3, 2, 3);
    Users({Person(kSelf, 3, L"self"), Person(kMia, 1, L"Mia"), Person(kBo, 1, L"Bo")});
    const RoleStep kSteps[] = {
        {"a student applies", kMia, 130, {}, {}, nullptr, L"", L"1", 3},
        {"the teacher's invitation comes back", kMia, 131, {}, {}, nullptr, L"", L"1", 3},
        {"the invitation declined", kMia, 1, {}, {}, nullptr, L"MiaCancel Apply", L"0", 3},
        {"a student becomes a video speaker", kBo, 133, {{0, kBo}}, 133, nullptr, L"Bo(speaking)", L"1", 3},
        {"switched to voice", kBo, 2, {{0, kBo}}, 2, nullptr, L"Bo(speaking)", L"1", 3},
        {"the turn ends", kBo, 1, {}, {}, nullptr, L"Bo(stopped speaking)", L"0", 3},
    };
    auto* queue = dynamic_cast<CTextFlashBtnUI*>(Find(L"MicListBtn"));
    ASSERT_NE(queue, nullptr);
    for (const RoleStep& s : kSteps) {
        Role(s.user, s.role);
        EXPECT_EQ(m_wnd->ConversationPeers(), s.peers) << s.what;
        CSpeakWnd* wnd = m_wnd->FindConversation(s.user);
        EXPECT_EQ(wnd != nullptr, s.peerRole.has_value()) << s.what;
        if (wnd && s.peerRole) {
            EXPECT_EQ(wnd->GetConversationRole(), *s.peerRole) << s.what;
            EXPECT_EQ(wnd->GetViewerRole(), 3) << s.what;
        }
        if (!s.bulletin.empty()) {
            EXPECT_EQ(Bulletin(), s.bulletin) << s.what;
        }
        EXPECT_EQ(queue->GetText(), s.queue) << s.what;
        EXPECT_EQ(queue->IsEnabled(), std::wstring(s.queue) != L"0") << s.what;
        ExpectContainersMatch(s.what);
    }
    EXPECT_EQ(TakeSent(), RoleSends{});
}

// The teacher reads who applies in the chat, and the queue button stands out
// (accent tint) while anybody waits; its count alone was easy to miss.
TEST_F(RolesTest, TheTeacherSeesWhoAppliesAndAHighlightedQueueButton)
{
    UseEnglish();
    Join(3, 2, 3);
    Users({Person(kSelf, 3, L"self"), Person(kMia, 1, L"Mia"), Person(kBo, 1, L"Bo")});
    const size_t before = OutputLines(m_wnd).size();
    struct Step
    {
        const char* what;
        uint32_t user;
        uint8_t role;
        std::vector<std::wstring> newLines;
        uint32_t queueFill;
    };
    const Step kSteps[] = {
        {"Mia applies", kMia, 130, {L"Mia(applies to speak)"}, 0xFFDBE6FD},
        {"Bo applies", kBo, 130, {L"Bo(applies to speak)"}, 0xFFDBE6FD},
        {"Mia is invited", kMia, 131, {}, 0xFFDBE6FD},
        {"Mia declines", kMia, 1, {}, 0xFFDBE6FD},
        {"Bo withdraws", kBo, 1, {}, 0xFFFFFFFF},
    };
    std::vector<std::wstring> expected = OutputLines(m_wnd);
    for (const Step& s : kSteps) {
        Role(s.user, s.role);
        expected.insert(expected.end(), s.newLines.begin(), s.newLines.end());
        EXPECT_EQ(OutputLines(m_wnd), expected) << s.what;
        UpdateWindow(m_hwnd);
        uitest::Picture p = uitest::Grab(m_hwnd);
        const RECT& btn = Find(L"MicListBtn")->GetPos();
        // Right of the count, inside the border and the rounded corners.
        EXPECT_TRUE(uitest::Near(p.At(btn.right - 5, (btn.top + btn.bottom) / 2), s.queueFill)) << s.what;
    }
    EXPECT_GT(OutputLines(m_wnd).size(), before);
}

TEST_F(RolesTest, StrangersAndRepeatedRoles)
{
    Join(1, 1, 3);
    Users({Person(20, 3, L"Wang"), Person(kMia, 2, L"Mia")});
    // Mia spoke already: her conversation was opened with the room's users.
    EXPECT_EQ(m_wnd->ConversationPeers(), (Peers{{0, kMia}}));
    EXPECT_EQ(Bulletin(), L"Mia(speaking)");
    // The same role again: nothing is closed, the conversation stays.
    Role(kMia, 2);
    EXPECT_EQ(m_wnd->ConversationPeers(), (Peers{{0, kMia}}));
    EXPECT_EQ(m_wnd->FindConversation(kMia)->GetConversationRole(), 2);
    // Someone the roster does not list: no conversation.
    Role(99, 2);
    EXPECT_EQ(m_wnd->ConversationPeers(), (Peers{{0, kMia}}));
    // Oneself while not listed: the own role follows, no conversation.
    Role(kSelf, 131);
    EXPECT_EQ(Ctx()->GetRole(), 131);
    EXPECT_EQ(m_wnd->ConversationPeers(), (Peers{{0, kMia}}));
    // A speaker who goes offline loses the conversation.
    ParticipantRecord gone = Person(kMia, 2, L"Mia");
    ASSERT_TRUE(m_wnd->Dispatch(WM_USER_PRESENCE, 806, reinterpret_cast<LPARAM>(new PresenceRecord{0, gone, kRoom})));
    EXPECT_EQ(m_wnd->ConversationPeers(), Peers{});
    EXPECT_EQ(TakeSent(), RoleSends{});
}

// A lost connection ends every speaker's conversation; the user list after
// the reconnection opens them again.
TEST_F(RolesTest, OfflineClosesTheSpeakersConversationsAndTheRejoinReopensThem)
{
    Join(1, 1, 3);
    Users({Person(20, 3, L"Wang"), Person(kMia, 2, L"Mia"), Person(kBo, 133, L"Bo")});
    EXPECT_EQ(m_wnd->ConversationPeers(), (Peers{{0, kMia}, {1, kBo}}));
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_OFFLINE, 0, 0));
    EXPECT_EQ(m_wnd->ConversationPeers(), Peers{});
    ExpectContainersMatch("offline");
    Join(1, 1, 3);
    Users({Person(20, 3, L"Wang"), Person(kBo, 133, L"Bo")});
    EXPECT_EQ(m_wnd->ConversationPeers(), (Peers{{0, kBo}}));
    EXPECT_EQ(m_wnd->FindConversation(kBo)->GetConversationRole(), 133);
    EXPECT_EQ(Sonvia().joins, 1); // the session stays joined across the reconnection
}

// The room's microphone applications switched off reach every student:
// whoever is on the way to the microphone sends its own way back.
TEST_F(RolesTest, ApplicationsSwitchedOffSendEveryWaitingStudentBack)
{
    struct Case
    {
        uint8_t ownRole;
        RoleSends sent;
        int tipAfter; // the line once applications are on again
    };
    const Case kCases[] = {
        {1, {}, 68}, {130, {{kSelf, 1}}, 162}, {131, {{kSelf, 1}}, 140}, {2, {{kSelf, 1}}, 161}, {133, {{kSelf, 1}}, 161},
    };
    Join(1, 1, 3);
    EXPECT_EQ(TextOf(L"MicAllowTip"), Text(68));
    for (const Case& c : kCases) {
        Ctx()->m_self.m_role = c.ownRole;
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_CLASS_STATE, 0, reinterpret_cast<LPARAM>(new ClassStateRecord{1, 2, kRoom})));
        EXPECT_EQ(TakeSent(), c.sent) << int(c.ownRole);
        EXPECT_EQ(TextOf(L"MicAllowTip"), Text(69)) << int(c.ownRole);
        EXPECT_EQ(TextOf(L"MicNumLabel"), L"0") << int(c.ownRole);
        EXPECT_FALSE(Find(L"ApplyMicBtn")->IsEnabled()) << int(c.ownRole);
        // Switched on again: the button opens, nothing is sent; the line
        // says where the student stands until the server's role comes.
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_CLASS_STATE, 0, reinterpret_cast<LPARAM>(new ClassStateRecord{1, 3, kRoom})));
        EXPECT_EQ(TakeSent(), RoleSends{}) << int(c.ownRole);
        EXPECT_EQ(TextOf(L"MicAllowTip"), Text(c.tipAfter)) << int(c.ownRole);
        EXPECT_TRUE(Find(L"ApplyMicBtn")->IsEnabled()) << int(c.ownRole);
        EXPECT_EQ(TextOf(L"ApplyMicBtn"), Text(70)) << int(c.ownRole);
    }
}

// The student's line above the apply button follows the own role and the
// class: it does not invite an application while one speaks, has applied,
// or after the class has ended.
TEST_F(RolesTest, TheApplyLineFollowsTheStudentsRoleAndTheClass)
{
    Join(1, 2, 3);
    Users({Person(20, 3, L"Wang"), Person(kSelf, 1, L"self")});
    EXPECT_EQ(TextOf(L"MicAllowTip"), Text(68));
    const struct
    {
        const char* what;
        uint8_t role;   // the own role from the server; 0: the class ends instead
        int tip;
    } kSteps[] = {
        {"applied", 130, 162},
        {"invited", 131, 140},
        {"speaking by voice", 2, 161},
        {"speaking with video", 133, 161},
        {"back in the audience", 1, 68},
        {"speaking again", 2, 161},
        {"the class ends", 0, 160},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.what);
        if (step.role)
            Role(kSelf, step.role);
        else
            ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_CLASS_STATE, 0,
                                        reinterpret_cast<LPARAM>(new ClassStateRecord{4, 3, kRoom})));
        EXPECT_EQ(TextOf(L"MicAllowTip"), Text(step.tip));
        EXPECT_FALSE(Text(step.tip).empty());
        EXPECT_EQ(Find(L"ApplyMicBtn")->IsEnabled(), step.role != 0); // nothing to apply for after the class
    }
}

TEST_F(RolesTest, TeacherSwitchingApplicationsOffEmptiesTheQueueButton)
{
    Join(3, 2, 3);
    auto* queue = dynamic_cast<CTextFlashBtnUI*>(Find(L"MicListBtn"));
    ASSERT_NE(queue, nullptr);
    EXPECT_FALSE(queue->IsEnabled()); // nobody waits yet
    Users({Person(kSelf, 3, L"self"), Person(30, 130, L"a"), Person(31, 130, L"b"), Person(32, 130, L"c")});
    EXPECT_EQ(queue->GetText(), L"3");
    EXPECT_TRUE(queue->IsEnabled());
    EXPECT_TRUE(queue->IsFlashing());
    // The teacher's queue button and the applications choice side by side: MainWnd_teacher_queue.png.
    uitest::PumpUntil([] { return false; }, 100);
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/MainWnd_teacher_queue.png"));
    uitest::Picture shot = uitest::Grab(m_hwnd);
    EXPECT_GT(uitest::CountInk(uitest::InkOf(shot, queue->GetPos(), 0xFFFFFFFF)), 60); // icon and count
    EXPECT_GT(uitest::CountInk(uitest::InkOf(shot, Find(L"ModelChoose")->GetPos(), 0xFFFFFFFF)), 100);
    dynamic_cast<DuiLib::CComboUI*>(Find(L"ModelChoose"))->SelectItem(1);
    EXPECT_EQ(queue->GetText(), L"0");
    EXPECT_FALSE(queue->IsEnabled());
    ASSERT_EQ(Sent(811), 1);
    {
        std::lock_guard guard(m_log.lock);
        EXPECT_EQ(m_log.commands.back().payload[0], 2); // bit 0 cleared, discussion kept
    }
    // The students send their own way back; the teacher's client sends none.
    EXPECT_EQ(TakeSent(), RoleSends{});
    // Their changes come back and the queue stays empty.
    for (uint32_t id : {30u, 31u, 32u})
        Role(id, 1);
    EXPECT_EQ(queue->GetText(), L"0");
    EXPECT_FALSE(queue->IsEnabled());
    // A queue button with nobody waiting opens nothing.
    Click(L"MicListBtn");
    EXPECT_FALSE(queue->IsEnabled());
}

// The apply button decides by its own text, whatever the own role; an
// application first asks for a microphone and a speaker.
TEST_F(RolesTest, ApplyButtonChecksDevicesAndFollowsItsText)
{
    Join(1, 1, 3);
    struct Case
    {
        const char* what;
        uint8_t ownRole;
        const wchar_t* shownBefore;
        long mics, speakers;
        std::optional<int> box; // language id of the box, when one opens
        RoleSends sent;
        const wchar_t* shownAfter;
    };
    const Case kCases[] = {
        {"no devices at all", 1, L"Apply MIc", 0, 0, 77, {}, L"Apply MIc"},
        {"no microphone", 1, L"Apply MIc", 0, 2, 75, {}, L"Apply MIc"},
        {"no speaker", 1, L"Apply MIc", 3, 0, 76, {}, L"Apply MIc"},
        {"both: the application goes out", 1, L"Apply MIc", 1, 1, {}, {{kSelf, 130}}, L"Cancel Apply"},
        {"applying: withdrawn", 130, L"Cancel Apply", 1, 1, {}, {{kSelf, 1}}, L"Apply MIc"},
        {"invited: withdrawn", 131, L"cancel apply", 0, 0, {}, {{kSelf, 1}}, L"Apply MIc"},
        {"audience while the button says withdraw: withdrawn", 1, L"Cancel Apply", 1, 1, {}, {{kSelf, 1}}, L"Apply MIc"},
        {"any other text: nothing", 1, L"Wait", 1, 1, {}, {}, L"Wait"},
        {"a teacher: nothing", 3, L"Apply MIc", 1, 1, {}, {}, L"Apply MIc"},
    };
    for (const Case& c : kCases) {
        Ctx()->m_self.m_role = c.ownRole;
        Find(L"ApplyMicBtn")->SetText(c.shownBefore);
        Sonvia().micDevices = c.mics;
        Sonvia().speakerDevices = c.speakers;
        std::vector<std::wstring> boxes;
        if (c.box)
            CloseNextBoxKeepingText(&boxes);
        Click(L"ApplyMicBtn");
        if (c.box) {
            EXPECT_TRUE(uitest::PumpUntil([&] { return boxes.size() == 1; }, 3000)) << c.what;
            EXPECT_EQ(boxes, std::vector<std::wstring>{Text(*c.box)}) << c.what;
        }
        EXPECT_EQ(TakeSent(), c.sent) << c.what;
        EXPECT_EQ(TextOf(L"ApplyMicBtn"), c.shownAfter) << c.what;
        EXPECT_EQ(Ctx()->GetRole(), c.ownRole) << c.what; // the server's answer changes it, not the click
    }
}

// A student applies and, before the server answers, clicks again: the second
// click withdraws, and a third applies again.
TEST_F(RolesTest, ApplyThenWithdrawBeforeTheServerAnswers)
{
    Join(1, 1, 3);
    Sonvia().micDevices = 1;
    Sonvia().speakerDevices = 1;
    struct Step
    {
        RoleSends sent;
        std::wstring shown;
    };
    const Step kSteps[] = {
        {{{kSelf, 130}}, Text(74)},
        {{{kSelf, 1}}, Text(70)},
        {{{kSelf, 130}}, Text(74)},
    };
    ASSERT_EQ(TextOf(L"ApplyMicBtn"), Text(70));
    int step = 0;
    for (const Step& s : kSteps) {
        Click(L"ApplyMicBtn");
        EXPECT_EQ(TakeSent(), s.sent) << "click " << step;
        EXPECT_EQ(TextOf(L"ApplyMicBtn"), s.shown) << "click " << step;
        EXPECT_EQ(Ctx()->GetRole(), 1) << "click " << step;
        ++step;
    }
}

// Slot 0 is the teacher's: the own invitation takes it and moves its
// occupant to the first free slot; with every slot taken nothing opens.
TEST_F(RolesTest, ConversationSlotTable)
{
    struct Step
    {
        const char* what;
        uint32_t user;
        uint8_t role;
        Peers peers;
    };
    const Step kFirstFree[] = {
        {"a speaker takes slot 0", kMia, 2, {{0, kMia}}},
        {"the own invitation moves it to slot 1", kSelf, 131, {{0, kSelf}, {1, kMia}}},
    };
    const Step kFull[] = {
        {"a speaker takes slot 0", kMia, 2, {{0, kMia}}},
        {"the next slot 1", kBo, 133, {{0, kMia}, {1, kBo}}},
        {"the own invitation moves slot 0's speaker to slot 2", kSelf, 131, {{0, kSelf}, {1, kBo}, {2, kMia}}},
        {"all full: nothing", 23, 2, {{0, kSelf}, {1, kBo}, {2, kMia}}},
        {"closing frees slot 1", kBo, 1, {{0, kSelf}, {2, kMia}}},
        {"the freed slot is taken again", 23, 133, {{0, kSelf}, {1, 23}, {2, kMia}}},
        {"the own turn ends", kSelf, 1, {{1, 23}, {2, kMia}}},
        {"a new speaker takes the free slot 0", kBo, 2, {{0, kBo}, {1, 23}, {2, kMia}}},
    };
    Join(1, 1, 3);
    ASSERT_EQ(m_wnd->ConversationSlots(), 3);
    for (const auto& steps : {std::vector<Step>(std::begin(kFirstFree), std::end(kFirstFree)),
                              std::vector<Step>(std::begin(kFull), std::end(kFull))}) {
        // A fresh room for each sequence: the offline path closes every speaker's conversation.
        Users({Person(20, 3, L"Wang"), Person(kSelf, 1, L"self"), Person(kMia, 1, L"Mia"), Person(kBo, 1, L"Bo"),
               Person(23, 1, L"Lin")});
        Ctx()->m_self.m_role = 1;
        for (const Step& s : steps) {
            Role(s.user, s.role);
            EXPECT_EQ(m_wnd->ConversationPeers(), s.peers) << s.what;
            ExpectContainersMatch(s.what);
        }
        for (const auto& [slot, peer] : m_wnd->ConversationPeers())
            Role(peer, 1);
        EXPECT_EQ(m_wnd->ConversationPeers(), Peers{});
        ExpectContainersMatch("all closed");
    }
}

// A stand-in for the queue window (its own window class): it keeps what the
// main window posts and frees it.
class CQueueWindowProbe : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoMicSeqWnd__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_CLASSROOM_MIC_QUEUE) {
            std::unique_ptr<std::vector<ParticipantRecord>> queue(reinterpret_cast<std::vector<ParticipantRecord>*>(lParam));
            std::vector<uint32_t> ids;
            for (const ParticipantRecord& r : *queue)
                ids.push_back(r.m_userId);
            m_queues.push_back(ids);
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
    std::vector<std::vector<uint32_t>> m_queues;
};

TEST_F(RolesTest, AnOpenQueueWindowGetsEveryNewQueueAndStaysAboveItsButton)
{
    Join(3, 2, 3);
    CQueueWindowProbe queueWnd;
    ASSERT_NE(queueWnd.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 200, 300), nullptr);
    Users({Person(kSelf, 3, L"self"), Person(kMia, 130, L"Mia"), Person(kBo, 1, L"Bo")});
    Role(kBo, 130);
    ShowWindow(queueWnd.GetHWND(), SW_HIDE); // a hidden queue window gets nothing
    Role(kMia, 2);
    EXPECT_TRUE(uitest::PumpUntil([&] { return queueWnd.m_queues.size() >= 2; }, 3000));
    uitest::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(queueWnd.m_queues, (std::vector<std::vector<uint32_t>>{{kMia}, {kMia, kBo}}));
    // It moves with "TeacherModel", staying just above the queue button, its size kept.
    ShowWindow(queueWnd.GetHWND(), SW_SHOW);
    m_wnd->GetPaintManager()->SendNotify(Find(L"TeacherModel"), L"poschange");
    POINT corner{Find(L"MicListBtn")->GetPos().left, Find(L"MicListBtn")->GetPos().top};
    ClientToScreen(m_hwnd, &corner);
    RECT rc{};
    GetWindowRect(queueWnd.GetHWND(), &rc);
    EXPECT_EQ(rc.left, corner.x);
    EXPECT_EQ(rc.bottom, corner.y - 4);
    EXPECT_EQ(rc.right - rc.left, 200);
    EXPECT_EQ(rc.bottom - rc.top, 300);
    DestroyWindow(queueWnd.GetHWND());
}

TEST_F(RolesTest, QueueWindowInvitesUntilTheSlotsAreFull)
{
    Join(3, 2, 3);
    Users({Person(kSelf, 3, L"self"), Person(kMia, 2, L"Mia"), Person(kBo, 133, L"Bo"), Person(23, 130, L"Lin"),
           Person(24, 130, L"Tom")});
    // Two speakers in three slots: the invitation goes out.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_MIC_STATE, 1, 23));
    EXPECT_EQ(TakeSent(), (RoleSends{{23, 131}}));
    Role(23, 131);
    // Two speakers and one invited fill them: the box, nothing sent.
    std::vector<std::wstring> boxes;
    CloseNextBoxKeepingText(&boxes);
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_MIC_STATE, 1, 24));
    EXPECT_TRUE(uitest::PumpUntil([&] { return boxes.size() == 1; }, 3000));
    EXPECT_EQ(boxes, std::vector<std::wstring>{Text(83)});
    EXPECT_EQ(TakeSent(), RoleSends{});
    // Stopping a speaker, and a command the window does not know.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_MIC_STATE, 2, kMia));
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_MIC_STATE, 7, kMia));
    EXPECT_EQ(TakeSent(), (RoleSends{{kMia, 1}}));
}

TEST_F(RolesTest, SpeakCommandsByOwnRole)
{
    struct Case
    {
        const char* what;
        uint8_t ownRole;
        WPARAM command;
        uint32_t peer;
        RoleSends sent;
    };
    const Case kCases[] = {
        {"invited cancels", 131, 1, kSelf, {{kSelf, 1}}},
        {"applying cancels", 130, 1, kSelf, {{kSelf, 1}}},
        {"a cancel from the audience never applies", 1, 1, kSelf, {}},
        {"a speaker ends the own turn", 2, 2, kSelf, {{kSelf, 1}}},
        {"a video speaker ends the own turn", 133, 2, kSelf, {{kSelf, 1}}},
        {"the teacher ends a student's turn", 3, 2, kMia, {{kMia, 1}}},
        {"the host ends a student's turn", 128, 2, kMia, {{kMia, 1}}},
        {"the audience cannot end a turn", 1, 2, kMia, {}},
        {"accepted as voice", 131, 3, kSelf, {{kSelf, 2}}},
        {"accepted as video", 131, 4, kSelf, {{kSelf, 133}}},
        {"an unknown command", 3, 9, kMia, {}},
    };
    Join(1, 1, 3);
    for (const Case& c : kCases) {
        Ctx()->m_self.m_role = c.ownRole;
        EXPECT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_SPEAK_COMMAND, c.command, c.peer)) << c.what;
        EXPECT_EQ(TakeSent(), c.sent) << c.what;
    }
}

// The student's window while a classmate speaks: the conversation page of the
// left part with the classmate's tile, the queue count, the tip and the
// apply button; written to MainWnd_conversations.png and checked at points.
TEST_F(RolesTest, StudentWindowShowsTheConversationPage)
{
    Join(1, 2, 3);
    Users({Person(20, 3, L"Wang"), Person(kSelf, 1, L"self"), Person(kMia, 2, L"Mia"), Person(kBo, 130, L"Bo")});
    uitest::PumpUntil([] { return false; }, 100);
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/MainWnd_conversations.png"));
    uitest::Picture shot = uitest::Grab(m_hwnd);
    auto inside = [](CControlUI* c, int dx, int dy) {
        RECT rc = c->GetPos();
        return std::pair<double, double>{rc.left + dx, rc.top + dy};
    };
    // The selected page option in the accent tint; the page's strip between the tiles.
    auto [ox, oy] = inside(Find(L"ConversationOp"), 3, 3);
    EXPECT_EQ(shot.At(ox, oy), 0xFFDBE6FDu);
    auto [lx, ly] = inside(Find(L"conversationslist"), 3, 3);
    EXPECT_EQ(shot.At(lx, ly), 0xFF1F2937u);
    // The tile of the free slot 1 is the stage colour; slot 0 hosts Mia's window.
    auto [tx, ty] = inside(Find(L"Conversation1"), 40, 40);
    EXPECT_EQ(shot.At(tx, ty), 0xFF111827u);
    EXPECT_EQ(m_wnd->ConversationPeers(), (Peers{{0, kMia}}));
    // Speaker and applicant in the queue; the apply button in the accent colour.
    EXPECT_EQ(TextOf(L"MicNumLabel"), L"2");
    EXPECT_EQ(TextOf(L"MicAllowTip"), Text(68));
    auto [ax, ay] = inside(Find(L"ApplyMicBtn"), 4, 4);
    EXPECT_EQ(shot.At(ax, ay), 0xFF2563EBu);
    RECT tip = Find(L"MicAllowTip")->GetPos();
    EXPECT_GT(uitest::CountInk(uitest::InkOf(shot, tip, 0xFFFFFFFF)), 50);
}

// The roster's participant menu skin holds what the roster and the main
// window ask of it: "OperatorTab", the speaking choice and the removal.
TEST(StudentListMenuSkin, NamesItsChoices)
{
    uitest::UseSourceSkins();
    struct Menu : DuiLib::WindowImplBase
    {
        LPCTSTR GetWindowClassName() const override { return L"__KiravoMenuSkinProbe__"; }
        DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
        DuiLib::CDuiString GetSkinFile() override { return L"StudentListMenu.xml"; }
        void OnFinalMessage(HWND hwnd) override { WindowImplBase::OnFinalMessage(hwnd); }
    } menu;
    uitest::Watchdog watchdog{10};
    ASSERT_NE(menu.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    DuiLib::CPaintManagerUI* pm = menu.GetPaintManager();
    auto* speak = dynamic_cast<DuiLib::CTabLayoutUI*>(pm->FindControl(L"SpeakTab"));
    ASSERT_NE(dynamic_cast<DuiLib::CTabLayoutUI*>(pm->FindControl(L"OperatorTab")), nullptr);
    ASSERT_NE(speak, nullptr);
    EXPECT_EQ(speak->GetCount(), 2);
    for (const wchar_t* name : {L"InviteSpeakBtn", L"CancelSpeakBtn", L"ThrowOutBtn"})
        EXPECT_NE(pm->FindControl(name), nullptr) << name;
    uitest::PumpUntil([] { return false; }, 50);
    ASSERT_TRUE(platform::ui::SaveWindowPng(menu.GetHWND(), std::string(KIRAVO_TEST_OUTPUT) + "/StudentListMenu.png"));
    // A white panel in a 1-pixel border, and no black, the menus' transparent colour key.
    uitest::Picture shot = uitest::Grab(menu.GetHWND());
    EXPECT_EQ(shot.At(90, 3), 0xFFFFFFFFu);
    EXPECT_EQ(shot.At(0, 40), 0xFFD5DAE1u);
    EXPECT_EQ(std::count(shot.argb.begin(), shot.argb.end(), 0xFF000000u), 0);
    DestroyWindow(menu.GetHWND());
}

// ---------------------------------------------------------------------------
// The audio/video session as the main window drives it

struct JoinCase
{
    const char* what;
    uint8_t role;
    uint8_t classState;
    int32_t iniBitrate;
    uint8_t avRole;
    bool notifiesVideoLive; // students get the notices in "VideoLive"
    int kbps;
    std::vector<std::string> sendStates;
};

void PrintTo(const JoinCase& c, std::ostream* os)
{
    *os << c.what;
}

class AvJoinTest : public MainWndTest, public ::testing::WithParamInterface<JoinCase>
{
};

TEST_P(AvJoinTest, FirstJoinBuildsTheSessionArgumentsByRole)
{
    const JoinCase& c = GetParam();
    Ctx()->m_videoBitrate = c.iniBitrate;
    Ctx()->m_streamNode.m_ip = 0x0100007F;
    Ctx()->m_streamNode.m_port = 7000;
    Ctx()->m_streamNode.m_id = 12;
    Ctx()->m_avSettings.m_micIndex = 1;
    Ctx()->m_avSettings.m_speakerIndex = 2;
    EXPECT_EQ(m_wnd->GetAvSession(), nullptr);
    Join(c.role, c.classState, 3);
    ASSERT_NE(m_wnd->GetAvSession(), nullptr);
    const SonviaRecord& s = Sonvia();
    HWND videoLive = m_wnd->GetVideoLiveWindow();
    ASSERT_NE(videoLive, nullptr);
    EXPECT_EQ(s.creates, 1);
    EXPECT_EQ(s.joins, 1);
    EXPECT_EQ(s.avRole, c.avRole);
    EXPECT_EQ(s.userId, kSelf);
    EXPECT_EQ(s.roomId, kRoom);
    EXPECT_EQ(s.ip, 0x0100007Fu);
    EXPECT_EQ(s.port, 7000);
    EXPECT_EQ(s.serverId, 12);
    EXPECT_EQ(s.camera, -1); // the camera is off at the join
    EXPECT_EQ(s.video, videoLive);
    EXPECT_EQ(s.notify, c.notifiesVideoLive ? videoLive : nullptr);
    EXPECT_EQ(SonviaCalls("notify"), std::vector<std::string>{"notify " + HandleText(s.notify) + " 1168"});
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(s.fps, 15);
    EXPECT_EQ(s.kbps, c.kbps);
    EXPECT_EQ(s.main, m_hwnd);
    EXPECT_EQ(SonviaCalls("send"), c.sendStates);
    // The window closes the handle once and frees the session.
    SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(m_hwnd));
    EXPECT_EQ(Sonvia().closes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Roles, AvJoinTest,
    ::testing::Values(
        JoinCase{"teacher before the class: no notices, send state 5, bit rate unset", 3, 1, 0, 2, false, 240, {"send 5"}},
        JoinCase{"host in a begun class: bit rate from the file", 128, 2, 500, 2, false, 500, {}},
        JoinCase{"student: notices in VideoLive, bit rate missing", 1, 1, -1, 4, true, 240, {}},
        JoinCase{"speaker role at the join", 2, 2, 320, 3, true, 320, {}}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(RolesTest, VolumesLevelsSettingsAndNoticesReachTheSession)
{
    Join(1, 1, 3);
    // The settings as the settings window leaves them (the join read them from the store).
    Ctx()->m_avSettings.m_micIndex = 3;
    Ctx()->m_avSettings.m_speakerIndex = 4;
    Ctx()->m_avSettings.m_cameraIndex = 0;
    Sonvia().calls.clear();
    // Volumes: clamped to 0-100 and passed doubled.
    EXPECT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_SET_VOLUME, 1, 150));
    EXPECT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_SET_VOLUME, 2, -5));
    EXPECT_FALSE(m_wnd->Dispatch(WM_CLASSROOM_SET_VOLUME, 3, 50));
    auto* mic = dynamic_cast<CActSliderUI*>(Find(L"MicActSlider"));
    auto* sound = dynamic_cast<CActSliderUI*>(Find(L"SoundActSlider"));
    ASSERT_TRUE(mic && sound);
    mic->SetValue(30);
    m_wnd->GetPaintManager()->SendNotify(mic, L"valuechanged");
    sound->SetValue(70);
    m_wnd->GetPaintManager()->SendNotify(sound, L"valuechanged");
    EXPECT_EQ(Sonvia().calls, (std::vector<std::string>{"spkvol 200", "micvol 0", "micvol 60", "spkvol 140"}));
    EXPECT_EQ(m_wnd->GetSpeakerVolume(), 70);
    EXPECT_EQ(m_wnd->GetMicrophoneVolume(), 30);
    // Levels 0-9 shown as level x 100 / 9: the microphone's, and for the
    // speaker the loudest of those who send (presenter and speakers, never
    // the own user nor the audience).
    for (const auto& [level, shown] : {std::pair{9L, 100}, std::pair{4L, 44}, std::pair{0L, 0}}) {
        Sonvia().level = level;
        SendMessageW(m_hwnd, WM_TIMER, CMainWnd::kTimerMeters, 0);
        EXPECT_EQ(mic->GetActValue(), shown) << level;
        EXPECT_EQ(sound->GetActValue(), 0) << "no one in the roster sends";
    }
    Users({Person(20, 3, L"Wang"), Person(kSelf, 2, L"self"), Person(21, 2, L"Mia"), Person(22, 1, L"Bo")});
    const struct
    {
        const char* what;
        std::map<uint32_t, long> levels;
        int shown;
    } soundCases[] = {
        {"the presenter alone", {{20, 4}, {21, 0}}, 44},
        {"a speaker louder than the presenter", {{20, 2}, {21, 5}}, 55},
        {"nobody sends", {{20, 0}, {21, 0}}, 0},
        {"the own voice and the audience are not played", {{kSelf, 9}, {22, 9}, {20, 0}, {21, 0}}, 0},
    };
    Sonvia().level = 0;
    for (const auto& c : soundCases) {
        Sonvia().userLevels = c.levels;
        SendMessageW(m_hwnd, WM_TIMER, CMainWnd::kTimerMeters, 0);
        EXPECT_EQ(sound->GetActValue(), c.shown) << c.what;
    }
    Sonvia().userLevels.clear();
    // Settings changes 1-4.
    Sonvia().calls.clear();
    for (WPARAM which : {1, 2, 3, 4, 5})
        EXPECT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_SETTINGS_CHANGED, which, 0));
    EXPECT_EQ(Sonvia().calls, (std::vector<std::string>{"camera 0", "mic 3", "speaker 4", "audio 3"}));
    // The size notice of "VideoLive" reaches the main window by value.
    Sonvia().calls.clear();
    HWND videoLive = m_wnd->GetVideoLiveWindow();
    ASSERT_TRUE(PostMessageW(videoLive, WM_CLASSROOM_AV_NOTIFY, kSonviaNoticeVideoSize, MAKELPARAM(352, 288)));
    EXPECT_TRUE(uitest::PumpUntil([&] { return Ctx()->m_smallVideoWidth == 352; }, 3000));
    EXPECT_EQ(Ctx()->m_smallVideoHeight, 288);
    EXPECT_EQ(Sonvia().calls, std::vector<std::string>{"screen 4711 0 " + HandleText(videoLive)});
    SendMessageW(m_hwnd, WM_TIMER, CMainWnd::kTimerScreenWindow, 0);
    EXPECT_EQ(Sonvia().calls.size(), 2u);
    // A server-list refresh joins again with the same handle.
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_SERVER_REFRESH, 1, 1));
    EXPECT_EQ(Sonvia().joins, 1);
    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_SERVER_REFRESH, 1, 2));
    EXPECT_EQ(Sonvia().joins, 2);
    EXPECT_EQ(Sonvia().creates, 1);
}

TEST_F(RolesTest, StreamServerSwitchOnlyWhileTheClassRuns)
{
    Join(3, 1, 3);
    Ctx()->m_streamNode.m_id = 12;
    {
        std::lock_guard guard(m_log.lock);
        m_log.otherStream.m_ip = 0x0200007F;
        m_log.otherStream.m_port = 7100;
        m_log.otherStream.m_id = 13;
        m_log.otherStreamResult = 1;
    }
    Sonvia().calls.clear();
    Click(L"SwitchNetworkBtn"); // before the class: nothing
    EXPECT_EQ(SonviaCalls("server"), std::vector<std::string>{});
    Ctx()->m_room.m_state = 2;
    Click(L"SwitchNetworkBtn");
    EXPECT_EQ(SonviaCalls("server"), std::vector<std::string>{"server 7100 13"});
    EXPECT_EQ(Ctx()->GetStreamServerNode().m_id, 13);
    // Now the offered server is the session's own: nothing more.
    Click(L"SwitchNetworkBtn");
    EXPECT_EQ(SonviaCalls("server").size(), 1u);
}

// The login after a dropped link may choose another stream node: the
// session moves there, or joins there when it cannot move.
TEST_F(RolesTest, ReconnectionMovesTheSessionToTheNewStreamNode)
{
    const struct
    {
        const char* what;
        uint16_t port, id;
        long moveResult;
        std::vector<std::string> calls;
    } cases[] = {
        {"the same node: nothing", 7000, 12, 1, {}},
        {"another port", 7200, 12, 1, {"server 7200 12"}},
        {"another node", 7300, 14, 1, {"server 7300 14"}},
        {"the move fails: a join on the new node", 7400, 15, -3, {"server 7400 15", "join"}},
    };
    Ctx()->m_streamNode.m_ip = 0x0100007F;
    Ctx()->m_streamNode.m_port = 7000;
    Ctx()->m_streamNode.m_id = 12;
    Join(3, 2, 3);
    for (const auto& c : cases) {
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_OFFLINE, 0, 0));
        Ctx()->m_streamNode.m_port = c.port;
        Ctx()->m_streamNode.m_id = c.id;
        Sonvia().streamServerResult = c.moveResult;
        Sonvia().calls.clear();
        Join(3, 2, 3);
        std::vector<std::string> calls;
        for (const std::string& call : Sonvia().calls)
            if (call.rfind("server", 0) == 0 || call == "join")
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(Sonvia().port, c.moveResult > 0 ? 7000 : c.port) << c.what; // the join's node
        // A second login to the same node changes nothing.
        Sonvia().calls.clear();
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_OFFLINE, 0, 0));
        Join(3, 2, 3);
        EXPECT_EQ(SonviaCalls("server"), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(RolesTest, ClosingEndsTheConversationsThenClosesTheSessionOnce)
{
    Join(1, 1, 3);
    Users({Person(20, 3, L"Wang"), Person(kMia, 2, L"Mia")});
    CSpeakWnd* wnd = m_wnd->FindConversation(kMia);
    ASSERT_NE(wnd, nullptr);
    HWND conversation = wnd->GetHWND();
    SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(conversation));
    EXPECT_FALSE(IsWindow(m_hwnd));
    EXPECT_EQ(Sonvia().closes, 1);
}

} // namespace
