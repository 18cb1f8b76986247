// CStudentList and CStudentListElement: row order, refusals, counters and
// speaker order, look-ups, row preparation from the skin, and the operations
// menu's hold on its row.
#include "ListsTestWindow.h"

#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/core/SessionContext.h"

#include <list>
#include <memory>

namespace {

using namespace DuiLib;

// Makes a record whose names follow from the id: Person(12, 1) is "user12" with the nickname
// "Nick12". An empty nick selects that default, so a record with no nickname cannot be made here.
// nick must not be null, as its first character is read.
ParticipantRecord Person(uint32_t userId, uint8_t role, const wchar_t* nick = L"", uint16_t serverId = 1)
{
    ParticipantRecord r;
    r.m_userId = userId;
    r.m_role = role;
    r.m_serverId = serverId;
    r.m_userName = L"user" + std::to_wstring(userId);
    r.m_nickName = *nick ? std::wstring(nick) : L"Nick" + std::to_wstring(userId);
    return r;
}

// Reads the rows from top to bottom. Every row must be a roster row with a record, because neither
// pointer is checked.
std::vector<uint32_t> RowIds(const CStudentList& list)
{
    std::vector<uint32_t> ids;
    for (int i = 0; i < list.GetCount(); ++i) {
        // GetInterface gives an untyped pointer, so the cast is right only for the type that this
        // interface name stands for.
        auto* row = static_cast<CStudentListElement*>(list.GetItemAt(i)->GetInterface(L"KRStudentListElement"));
        ids.push_back(row->GetParticipant()->m_userId);
    }
    return ids;
}

// Copies the ids into a vector, in the order the roster reports them, so that they compare
// directly with an expected list.
std::vector<uint32_t> Speakers(const CStudentList& list)
{
    std::list<uint32_t> ids;
    list.GetSpeakerIds(ids);
    return std::vector<uint32_t>(ids.begin(), ids.end());
}

TEST(StudentListModel, PresentersGoOnTopOthersAreAppendedAndOnlyKnownRolesAreShown)
{
    CStudentList list;
    EXPECT_STREQ(list.GetClass(), L"CKRStudentList");
    EXPECT_EQ(list.GetInterface(L"KRStudentList"), &list);
    for (uint32_t id : {11u, 12u, 13u})
        ASSERT_TRUE(list.AddParticipant(Person(id, 1)));
    // Roles 3 and 128 are inserted at the top, so the presenter who came last stands first: 3 goes
    // above 11, then 128 goes above 3.
    ASSERT_TRUE(list.AddParticipant(Person(3, 3)));
    EXPECT_EQ(RowIds(list), (std::vector<uint32_t>{3, 11, 12, 13}));
    ASSERT_TRUE(list.AddParticipant(Person(128, 128)));
    EXPECT_EQ(RowIds(list), (std::vector<uint32_t>{128, 3, 11, 12, 13}));
    // The assistant is listed like any attendee; unknown roles are not.
    EXPECT_TRUE(list.AddParticipant(Person(5, 5)));
    // These values lie next to or far from the accepted roles. Each gets an id of its own (900 +
    // role), so a refusal cannot come from a repeated user. The cast to int prints the role as a
    // number, not as a character.
    for (uint8_t role : {0, 4, 6, 127, 134, 255})
        EXPECT_FALSE(list.AddParticipant(Person(900 + role, role))) << int(role);
    EXPECT_EQ(RowIds(list), (std::vector<uint32_t>{128, 3, 11, 12, 13, 5}));

    ParticipantRecord teacher;
    // Two presenters are listed here; the one in the top row is the answer.
    ASSERT_TRUE(list.FindTeacher(teacher));
    EXPECT_EQ(teacher.m_userId, 128u);
    ParticipantRecord found;
    ASSERT_TRUE(list.FindParticipant(12, found));
    EXPECT_EQ(found.m_nickName, L"Nick12");
    EXPECT_FALSE(list.FindParticipant(99, found));
    EXPECT_FALSE(CStudentList().FindTeacher(found));
}

TEST(StudentListModel, CountersAndSpeakerOrderFollowEveryChange)
{
    CStudentList list;
    // A duplicate changes nothing.
    ASSERT_TRUE(list.AddParticipant(Person(1, 130)));
    // The refused record has another role (131) than the row (130). Had it been counted before the
    // check for a duplicate, the invited counter would read 1.
    EXPECT_FALSE(list.AddParticipant(Person(1, 131)));
    EXPECT_EQ(list.GetApplyingCount(), 1);
    EXPECT_EQ(list.GetInvitedCount(), 0);

    ASSERT_TRUE(list.AddParticipant(Person(2, 131)));
    ASSERT_TRUE(list.AddParticipant(Person(3, 2)));
    ASSERT_TRUE(list.AddParticipant(Person(4, 133)));
    ASSERT_TRUE(list.AddParticipant(Person(5, 1)));
    // Of the roles added so far, 2 and 133 count as speaking. 130 counts as applying, 131 as
    // invited and 1 as none of these.
    EXPECT_EQ(Speakers(list), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(list.GetInvitedCount(), 1);

    // Starts at a value that no call here writes, so the 0 expected after the refused change must
    // come from the call.
    uint8_t old = 99;
    EXPECT_FALSE(list.SetParticipantRole(3, 2, old)); // already that role
    EXPECT_EQ(old, 0);
    EXPECT_FALSE(list.SetParticipantRole(77, 2, old));
    // A speaker who changes speaking role goes to the end of the order.
    ASSERT_TRUE(list.SetParticipantRole(3, 132, old));
    EXPECT_EQ(old, 2);
    EXPECT_EQ(Speakers(list), (std::vector<uint32_t>{4, 3}));
    // The applicant is invited, then speaks.
    ASSERT_TRUE(list.SetParticipantRole(1, 131, old));
    EXPECT_EQ(list.GetApplyingCount(), 0);
    EXPECT_EQ(list.GetInvitedCount(), 2);
    // A whole record can change the role too: 131 becomes 2, so user 1 leaves the invited count
    // and joins the end of the speakers.
    ASSERT_TRUE(list.UpdateParticipant(Person(1, 2, L"Renamed")));
    EXPECT_EQ(list.GetInvitedCount(), 1);
    EXPECT_EQ(Speakers(list), (std::vector<uint32_t>{4, 3, 1}));
    ParticipantRecord r;
    list.FindParticipant(1, r);
    EXPECT_EQ(r.m_nickName, L"Renamed");
    EXPECT_FALSE(list.UpdateParticipant(Person(77, 1)));

    std::vector<ParticipantRecord> queue;
    // The queue holds users 1 to 4 with the roles 2, 131, 132 and 133; user 5 with role 1 stays
    // out. It follows the rows, not the speaker order, which is 4, 3, 1 at this point.
    list.CollectMicQueue(queue);
    ASSERT_EQ(queue.size(), 4u);
    EXPECT_EQ(queue[0].m_userId, 1u);
    EXPECT_EQ(queue[3].m_userId, 4u);

    // A different server id is another user.
    EXPECT_FALSE(list.RemoveParticipant(Person(2, 131, L"", 9)));
    EXPECT_EQ(list.GetCount(), 5);
    // The caller's copy may be stale: the row's own role decides the counters.
    ASSERT_TRUE(list.RemoveParticipant(Person(2, 1)));
    EXPECT_EQ(list.GetInvitedCount(), 0);
    ASSERT_TRUE(list.RemoveParticipant(Person(3, 1)));
    EXPECT_EQ(Speakers(list), (std::vector<uint32_t>{4, 1}));
    EXPECT_FALSE(list.RemoveParticipant(Person(3, 1)));
}

TEST(StudentListModel, ReplaceAllSkipsBadAndRepeatedRecordsAndKeepsTheRest)
{
    CStudentList list;
    // An applicant from before the replacement. Neither the row nor its share of the applying
    // count may survive.
    list.AddParticipant(Person(50, 130));
    ParticipantRecord a = Person(1, 1), dup = Person(1, 130), bad = Person(2, 7), b = Person(3, 130),
                      c = Person(4, 3), d = Person(6, 2);
    std::vector<ParticipantRecord*> records{&a, nullptr, &dup, &bad, &b, &c, &d};
    // False reports that something was skipped, here the null, the repeat of user 1 and role 7.
    // The other four records are still taken.
    EXPECT_FALSE(list.ReplaceAll(records));
    EXPECT_EQ(RowIds(list), (std::vector<uint32_t>{4, 1, 3, 6}));
    // Only user 3 is counted: user 50 was replaced, and the skipped repeat of user 1 had role 130
    // as well.
    EXPECT_EQ(list.GetApplyingCount(), 1);
    EXPECT_EQ(Speakers(list), (std::vector<uint32_t>{6}));

    std::vector<ParticipantRecord*> clean{&a, &b};
    EXPECT_TRUE(list.ReplaceAll(clean));
    EXPECT_EQ(RowIds(list), (std::vector<uint32_t>{1, 3}));
    EXPECT_TRUE(Speakers(list).empty());
    // An empty roster is a valid one: nothing is skipped, so the result is true and the list is
    // cleared.
    EXPECT_TRUE(list.ReplaceAll({}));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetApplyingCount(), 0);
}

// ReplaceAll fills a whole room at once; the roster must come out exactly as
// adding the records one by one would make it.
TEST(StudentListModel, ReplaceAllGivesTheRowsCountersAndIndexesOfAddingOneByOne)
{
    std::vector<ParticipantRecord> room;
    for (uint32_t id = 1; id <= 40; ++id) {
        // The first matching divisor wins. 13, 26 and 39 get role 3, 11, 22 and 33 get 128, and
        // multiples of 7 get 130. Multiples of 5 get 2, except 35, which 7 has already taken. The
        // rest get 1.
        uint8_t role = id % 13 == 0 ? 3 : (id % 11 == 0 ? 128 : (id % 7 == 0 ? 130 : (id % 5 == 0 ? 2 : 1)));
        room.push_back(Person(id, role));
    }
    room.push_back(Person(13, 1));   // a repeat of a presenter
    room.push_back(Person(7, 131));  // a repeat of an applicant
    room.push_back(Person(99, 6));   // a role the roster does not show
    // User 99 was refused with role 6, so this record is no repeat and has to be added.
    room.push_back(Person(99, 129)); // the same user with a shown role
    std::vector<ParticipantRecord*> records;
    // Pointers are taken only once the room is complete, since a growing vector may move its
    // elements and leave earlier pointers dangling.
    for (ParticipantRecord& r : room)
        records.push_back(&r);

    CStudentList oneByOne;
    bool allAdded = true;
    // The call stands before "&& allAdded", so each record is still added after the first refusal.
    // The other way round, the short circuit would skip all later ones.
    for (const ParticipantRecord* r : records)
        allAdded = oneByOne.AddParticipant(*r) && allAdded;
    CStudentList whole;
    whole.AddParticipant(Person(500, 1)); // replaced
    EXPECT_EQ(whole.ReplaceAll(records), allAdded);
    EXPECT_FALSE(allAdded);

    EXPECT_EQ(RowIds(whole), RowIds(oneByOne));
    EXPECT_EQ(RowIds(whole).front(), 39u); // the last presenter on top
    EXPECT_EQ(whole.GetApplyingCount(), oneByOne.GetApplyingCount());
    EXPECT_EQ(whole.GetInvitedCount(), oneByOne.GetInvitedCount());
    EXPECT_EQ(Speakers(whole), Speakers(oneByOne));
    for (int i = 0; i < whole.GetCount(); ++i) {
        // Asks for the list item interface by name, because the index is read through that type
        // and not through the control.
        auto* item = static_cast<IListItemUI*>(whole.GetItemAt(i)->GetInterface(L"ListItem"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetIndex(), i);
    }
    // Rows inserted on top and removed from the middle keep every index right.
    ASSERT_TRUE(whole.AddParticipant(Person(600, 3)));
    // The id finds the row; the role 0 in this copy is not one the roster shows and does not
    // matter for removal.
    ASSERT_TRUE(whole.RemoveParticipant(Person(20, 0)));
    for (int i = 0; i < whole.GetCount(); ++i)
        EXPECT_EQ(static_cast<IListItemUI*>(whole.GetItemAt(i)->GetInterface(L"ListItem"))->GetIndex(), i);
}

TEST(StudentListModel, SearchIgnoresCaseAndAnEmptyTextKeepsThePreviousResults)
{
    CStudentList list;
    list.AddParticipant(Person(1, 1, L"alice Smith"));
    list.AddParticipant(Person(2, 1, L"Bob"));
    list.AddParticipant(Person(3, 3, L"SMITHERS"));
    std::vector<ParticipantRecord> found;
    list.SearchByName(L"SMITH", found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].m_userId, 3u); // row order: the teacher is on top
    EXPECT_EQ(found[1].m_userId, 1u);
    // The results are passed in again on purpose: an empty text must leave the vector as it is,
    // while a search without a match empties it.
    list.SearchByName(L"", found);
    EXPECT_EQ(found.size(), 2u);
    list.SearchByName(L"zzz", found);
    EXPECT_TRUE(found.empty());
}

TEST(StudentListModel, OnlyRosterRowsAreAccepted)
{
    CStudentList list;
    // A refused control stays with the caller, so the label is held by a unique_ptr. The row below
    // is accepted and belongs to the list from then on, so the test does not delete it.
    auto label = std::make_unique<CListLabelElementUI>();
    EXPECT_FALSE(list.Add(label.get()));
    EXPECT_FALSE(list.AddAt(nullptr, 0));
    auto* row = new CStudentListElement();
    EXPECT_TRUE(list.Add(row)); // a row without a record is still a row
    ParticipantRecord r;
    EXPECT_FALSE(list.FindTeacher(r));
    // The row has no record, so it must not be taken for a user with id 0.
    EXPECT_FALSE(list.RemoveParticipant(Person(0, 1)));
    EXPECT_STREQ(row->GetClass(), L"CKRStudentListElement");
}

// ---- in a window --------------------------------------------------------------

const wchar_t kSkin[] =
    L"<Window size=\"300,300\"><VerticalLayout>"
    L"<KRStudentList name=\"roster\" height=\"250\" itemheight=\"28\" itembordercolor=\"#FFFF0000\" "
    L"itembordersize=\"1\" teacheridbtnattr=\"name='teacherIcon' width='20'\" "
    L"assistantidbtnattr=\"name='assistantIcon' width='21'\" studentidbtnattr=\"name='studentIcon' width='22'\" "
    L"namebtnattr=\"textcolor='#FF000000'\" />"
    L"<Control /></VerticalLayout></Window>";

// Takes the place of the code that opens the operations menu and records each request. The opener
// is set on the class, not on a row, so it serves all rows and just one recorder can be in use at
// a time. It returns menuWnd, which is null unless a test supplies a window.
class MenuRecorder
{
public:
    struct Call
    {
        // Holding the link keeps the link alive but not the row; GetRow gives null once the row
        // has gone.
        std::shared_ptr<CStudentRowLink> target;
        int page;
        POINT anchor;
        HWND owner;
    };
    MenuRecorder()
    {
        // The lambda captures this, so the recorder must stay at its address while it is
        // installed, and the destructor has to take the opener out again.
        CStudentListElement::SetMenuOpener([this](const std::shared_ptr<CStudentRowLink>& target, int page,
                                                  POINT anchor, HWND owner) -> HWND {
            calls.push_back(Call{target, page, anchor, owner});
            return menuWnd;
        });
    }
    ~MenuRecorder() { CStudentListElement::SetMenuOpener(nullptr); }
    std::vector<Call> calls;
    HWND menuWnd = nullptr;
};

// Stands in for the menu window: counts the WM_CLOSE it receives.
class FakeMenu : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoFakeMenu__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Not passing the message on keeps the window from being destroyed, so the count can still
        // be read and the test destroys the window itself.
        if (msg == WM_CLOSE) {
            ++closes;
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
    int closes = 0;
};

class StudentListWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_hwnd = liststest::Open(m_wnd);
        ASSERT_NE(m_hwnd, nullptr);
        m_list = static_cast<CStudentList*>(m_wnd.Find(L"roster"));
        ASSERT_NE(m_list, nullptr);
        CSessionContext* context = CSessionContext::GetInstance();
        ASSERT_NE(context, nullptr);
        // The context is one shared object that outlives the test. Both fields are set each time
        // because a test may change them. With id 1 and role 3 the user is a presenter, and row 0
        // is his own.
        context->m_self.m_userId = 1;
        context->m_self.m_role = 3;
        m_list->AddParticipant(Person(1, 3, L"Teacher"));
        m_list->AddParticipant(Person(2, 5, L"Helper"));
        m_list->AddParticipant(Person(3, 1, L"Pupil"));
        // Lays out and paints the rows, so their positions are valid before a test clicks on them.
        UpdateWindow(m_hwnd);
    }
    void TearDown() override { DestroyWindow(m_hwnd); }
    // The pointer is good only until the row leaves the list; fetch it again after a removal or a
    // replacement. The index must be in range.
    CStudentListElement* Row(int i)
    {
        return static_cast<CStudentListElement*>(m_list->GetItemAt(i)->GetInterface(L"KRStudentListElement"));
    }

    uitest::Watchdog m_watchdog{30};
    liststest::SkinWindow m_wnd{kSkin};
    HWND m_hwnd = nullptr;
    CStudentList* m_list = nullptr;
};

TEST_F(StudentListWindowTest, RowsArePreparedFromTheSkinAndShowTheirRecord)
{
    EXPECT_EQ(m_list->GetItemStyle().m_itemHeight, 28);
    // Each row: its index, the icon the role chooses.
    const std::pair<int, const wchar_t*> icons[] = {{0, L"teacherIcon"}, {1, L"assistantIcon"}, {2, L"studentIcon"}};
    for (const auto& [index, name] : icons) {
        SCOPED_TRACE(index);
        EXPECT_EQ(Row(index)->GetIcon()->GetName(), name);
        EXPECT_EQ(Row(index)->GetFixedHeight(), 28);
        EXPECT_EQ(Row(index)->GetItemStyle().m_color, 0xFFFF0000u);
    }
    // The tag carries the address of the row's own record, which ties the control to its
    // participant.
    EXPECT_EQ(Row(0)->GetTag(), reinterpret_cast<UINT_PTR>(Row(0)->GetParticipant()));
    // Painting brings the label in line with the record.
    EXPECT_EQ(Row(2)->GetNameLabel()->GetText(), L"Pupil");
    EXPECT_EQ(Row(2)->GetNameLabel()->GetToolTip(), L"user3");
    m_list->UpdateParticipant(Person(3, 1, L"Pupil Two"));
    // The update changes the record; the label takes the new text when the row is painted.
    UpdateWindow(m_hwnd);
    EXPECT_EQ(Row(2)->GetNameLabel()->GetText(), L"Pupil Two");
    // The row's border in the list's colour.
    const RECT& rc = Row(1)->GetPos();
    EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, rc.left, (rc.top + rc.bottom) / 2), 0xFFFF0000));
    // A click selects the row with "itemclick" (the inner parts do not take the mouse).
    m_wnd.notes.clear();
    liststest::ClickAt(m_hwnd, uitest::CenterOf(Row(1)));
    EXPECT_EQ(m_list->GetCurSel(), 1);
    // Searching backwards from position 0 tests for a prefix, so the rest of the note is left
    // open. It must be the first note after the click.
    EXPECT_EQ(m_wnd.notes.front().rfind(L"itemclick:", 0), 0u);
}

TEST_F(StudentListWindowTest, RowsThatMoveShowTheirPartsWhereAFreshRosterPutsThem)
{
    // The teacher leaves (the others move up), another comes (they move down).
    ASSERT_TRUE(m_list->RemoveParticipant(Person(1, 3)));
    // The rows have to be laid out in the upper position first. Without this step the two moves
    // would cancel out and nothing would have moved.
    UpdateWindow(m_hwnd);
    ASSERT_TRUE(m_list->AddParticipant(Person(9, 3, L"New teacher")));
    UpdateWindow(m_hwnd);

    liststest::SkinWindow freshWnd{kSkin};
    HWND fresh = liststest::Open(freshWnd);
    ASSERT_NE(fresh, nullptr);
    auto* freshList = static_cast<CStudentList*>(freshWnd.Find(L"roster"));
    // Added in the order of the final rows: the teacher goes on top and the other two are
    // appended, as in the changed list.
    for (const ParticipantRecord& r : {Person(9, 3, L"New teacher"), Person(2, 5, L"Helper"), Person(3, 1, L"Pupil")})
        ASSERT_TRUE(freshList->AddParticipant(r));
    UpdateWindow(fresh);
    ASSERT_EQ(m_list->GetCount(), 3);
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* moved = Row(i);
        auto* made = static_cast<CStudentListElement*>(freshList->GetItemAt(i)->GetInterface(L"KRStudentListElement"));
        EXPECT_TRUE(same(moved->GetPos(), made->GetPos()));
        EXPECT_TRUE(same(moved->GetIcon()->GetPos(), made->GetIcon()->GetPos()));
        EXPECT_TRUE(same(moved->GetNameLabel()->GetPos(), made->GetNameLabel()->GetPos()));
        EXPECT_EQ(moved->GetNameLabel()->GetText(), made->GetNameLabel()->GetText());
    }
    // The mouse finds the moved row.
    liststest::ClickAt(m_hwnd, uitest::CenterOf(Row(2)->GetNameLabel()));
    EXPECT_EQ(m_list->GetCurSel(), 2);
    DestroyWindow(fresh);
}

TEST_F(StudentListWindowTest, OnlyAPresenterGetsTheMenuAndNeverForHisOwnRow)
{
    MenuRecorder menus;
    const RECT pupil = Row(2)->GetPos();
    POINT at{pupil.left + 15, (pupil.top + pupil.bottom) / 2};
    liststest::ClickAt(m_hwnd, at, true);
    ASSERT_EQ(menus.calls.size(), 1u);
    EXPECT_EQ(menus.calls[0].target->GetRow(), Row(2));
    EXPECT_EQ(menus.calls[0].page, 0);
    EXPECT_EQ(menus.calls[0].anchor.x, at.x);
    // The anchor takes x from the click and y from the row's lower edge, so it does not depend on
    // how high in the row the click lands.
    EXPECT_EQ(menus.calls[0].anchor.y, pupil.bottom);
    EXPECT_EQ(menus.calls[0].owner, m_hwnd);

    liststest::ClickAt(m_hwnd, uitest::CenterOf(Row(0)), true); // his own row
    EXPECT_EQ(menus.calls.size(), 1u);
    // The role is changed without touching the rows, so it has to be read at the time of the
    // click.
    CSessionContext::GetInstance()->m_self.m_role = 1; // a student never
    liststest::ClickAt(m_hwnd, at, true);
    EXPECT_EQ(menus.calls.size(), 1u);
}

// A row that goes closes its menu, whether the menu is showing or not (a
// hidden menu still holds the row's link and may be shown again).
TEST_F(StudentListWindowTest, ARowThatGoesClosesItsMenuAndTheMenuFindsNoRowAfterwards)
{
    const struct
    {
        const char* what;
        bool visible;
        bool replaceAll; // the row goes with a new roster rather than alone
    } cases[] = {
        {"shown menu, row removed", true, false},
        {"hidden menu, row removed", false, false},
        {"hidden menu, roster replaced", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MenuRecorder menus;
        FakeMenu menu;
        // The window must exist before the click, because the recorder hands its handle to the row
        // as the menu that was opened.
        menus.menuWnd = menu.Create(nullptr, L"menu", c.visible ? WS_VISIBLE : 0, 0);
        ASSERT_NE(menus.menuWnd, nullptr);
        ASSERT_EQ(IsWindowVisible(menus.menuWnd) != FALSE, c.visible);
        liststest::ClickAt(m_hwnd, uitest::CenterOf(Row(2)), true);
        ASSERT_EQ(menus.calls.size(), 1u);
        EXPECT_EQ(Row(2)->GetMenuWindow(), menus.menuWnd);
        // The test keeps its own hold on the link, as a menu would, so the link can still be asked
        // after the row is gone.
        std::shared_ptr<CStudentRowLink> target = menus.calls[0].target;
        menus.calls.clear();

        if (c.replaceAll) {
            ParticipantRecord teacher = Person(1, 3, L"Teacher"), helper = Person(2, 5, L"Helper");
            ASSERT_TRUE(m_list->ReplaceAll({&teacher, &helper}));
        } else {
            ASSERT_TRUE(m_list->RemoveParticipant(Person(3, 1)));
        }
        // The link is cleared by the time the removal returns, so a menu that still exists finds
        // no row even before it handles its close message.
        EXPECT_EQ(target->GetRow(), nullptr);
        // The close may come through the message queue, so messages are pumped until it has been
        // counted.
        ASSERT_TRUE(uitest::PumpUntil([&]() { return menu.closes == 1; }, 5000));
        DestroyWindow(menus.menuWnd);
        // Puts the pupil back for the next case. He is appended, so he is row 2 again whichever
        // way he left.
        m_list->AddParticipant(Person(3, 1, L"Pupil"));
        UpdateWindow(m_hwnd);
    }
}

} // namespace
