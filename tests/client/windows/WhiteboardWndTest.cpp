// The whiteboard window: adding and switching boards, what it tells the main
// window, strokes drawn with the mouse, boards rebuilt from the annotation
// store, the drawing lock and the keys it keeps.
#include "client/classroom/PaintObjStore.h"
#include "client/controls/PaintControlUI.h"
#include "client/windows/WhiteboardWnd.h"
#include "tests/client/windows/PaintEntryBuilders.h"
#include "tests/client/windows/RecordingMainWindow.h"
#include "tests/client/windows/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace DuiLib;
using wintest::CRecordingMainWindow;
using Commands = CRecordingMainWindow::Commands;

constexpr uint32_t kOwnUser = 7;
constexpr uint32_t kPeer = 8;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kPenGreen = 0xFF33BB44; // colour 3 of the pen table
constexpr int kWidth = 730;
constexpr int kHeight = 520;

// A received paint entry as the protocol posts it.
std::unique_ptr<PaintEntryRecord> PenEntry(uint32_t user, uint8_t colourIndex, uint8_t width, uint32_t sequence)
{
    return windowstest::MakePenEntry(user, PaintPenRecord{colourIndex, width, 0, sequence});
}

std::unique_ptr<PaintEntryRecord> StrokeEntry(uint8_t kind, uint32_t user, uint64_t docId, uint16_t page,
                                              uint32_t sequence, std::vector<PaintPoint> points)
{
    return windowstest::MakeStrokeEntry(kind, user, docId, page, sequence, 1000, 1000, std::move(points));
}

class WhiteboardWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::UseSourceSkins();
        CSessionContext::GetInstance()->m_self.m_userId = kOwnUser;
        CPaintObjStore::GetInstance().Clear();
        ASSERT_TRUE(m_main.Open(0, 0, kWidth, kHeight));
        OpenBoards();
    }

    // A fresh whiteboard window in place of the last one.
    void OpenBoards()
    {
        if (m_hwnd && IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        m_wnd = new CWhiteboardWnd; // deletes itself
        m_hwnd = m_wnd->CreateWhiteboardWindow(m_main.GetHWND(), L"WhiteboardLive");
        ASSERT_NE(m_hwnd, nullptr);
    }

    void TearDown() override
    {
        if (m_hwnd && IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        DestroyWindow(m_main.GetHWND());
        CPaintObjStore::GetInstance().Clear();
        wintest::ReleaseWatched();
    }

    // Shown over the whole main window, laid out, as on the main screen.
    void Show()
    {
        MoveWindow(m_hwnd, 0, 0, kWidth, kHeight, TRUE);
        ShowWindow(m_hwnd, SW_SHOW);
        UpdateWindow(m_hwnd);
    }

    CControlUI* Find(const std::wstring& name)
    {
        CControlUI* control = m_wnd->GetPaintManager()->FindControl(name.c_str());
        EXPECT_NE(control, nullptr) << std::string(name.begin(), name.end());
        return control;
    }
    COptionUI* Tab(int n) { return static_cast<COptionUI*>(Find(L"Tab" + std::to_wstring(n))->GetInterface(L"Option")); }
    CPaintControlUI* Board(int n)
    {
        return static_cast<CPaintControlUI*>(Find(L"Wb" + std::to_wstring(n))->GetInterface(L"PaintControl"));
    }
    int CurrentBoard() { return static_cast<CTabLayoutUI*>(Find(L"SwitchWhiteboardTabs"))->GetCurSel() + 1; }
    // Tabs shown, as "1100"; the selected one as its number.
    std::string ShownTabs()
    {
        std::string shown;
        for (int n = 1; n <= 4; ++n)
            shown += Tab(n)->IsVisible() ? '1' : '0';
        return shown;
    }
    int SelectedTab()
    {
        for (int n = 1; n <= 4; ++n)
            if (Tab(n)->IsSelected())
                return n;
        return 0;
    }

    LRESULT Command(WPARAM code, LPARAM value) { return SendMessageW(m_hwnd, WM_CLASSROOM_COMMAND, code, value); }
    void PostPage(uint64_t docId, uint16_t value, PageNotifyRecord** watched = nullptr)
    {
        auto* record = new PageNotifyRecord{docId, value};
        wintest::Watch(record);
        if (watched)
            *watched = record;
        ASSERT_TRUE(PostMessageW(m_hwnd, WM_CLASSROOM_COMMAND, UI_PAINT_CHANGED, reinterpret_cast<LPARAM>(record)));
    }
    void Mouse(int action, int x, int y) { platform::ui::InjectMouse(m_hwnd, action, false, x, y); }

    uitest::Watchdog m_watchdog{60};
    CRecordingMainWindow m_main;
    CWhiteboardWnd* m_wnd = nullptr;
    HWND m_hwnd = nullptr;
};

TEST_F(WhiteboardWndTest, MadeAsAHiddenChildWithOneBoard)
{
    EXPECT_EQ(GetParent(m_hwnd), m_main.GetHWND());
    EXPECT_FALSE(IsWindowVisible(m_hwnd));
    EXPECT_EQ(GetWindowStyle(m_hwnd) & ~WS_VISIBLE, 0x56000000u & ~WS_VISIBLE);
    EXPECT_EQ(GetClassNameW(m_hwnd), L"__KiravoWhiteboardWnd__");
    EXPECT_EQ(GetWindowTextW(m_hwnd), L"WhiteboardLive");
    EXPECT_EQ(m_wnd->GetVisibleTabs(), 1);
    EXPECT_EQ(ShownTabs(), "1000");
    EXPECT_EQ(SelectedTab(), 1);
    EXPECT_EQ(CurrentBoard(), 1);
    for (int n = 1; n <= 4; ++n)
        EXPECT_STREQ(Board(n)->GetClass(), L"PaintControlUI");
    EXPECT_TRUE(Find(L"AddTabBtn")->IsEnabled());
    EXPECT_TRUE(m_main.TakeCommands().empty());
}

// Each click on the add button shows and selects the next board and tells
// the main window; after the fourth board shows, the button is disabled.
TEST_F(WhiteboardWndTest, ThreeClicksOnAddShowBoardsTwoToFourAndDisableTheButton)
{
    Show();
    const struct
    {
        std::string shown;
        int board;
        bool addEnabled;
    } afterClick[] = {{"1100", 2, true}, {"1110", 3, true}, {"1111", 4, false}};
    for (const auto& expected : afterClick) {
        SCOPED_TRACE(expected.board);
        UpdateWindow(m_hwnd); // lays out what the last click showed
        uitest::Click(m_hwnd, Find(L"AddTabBtn"));
        EXPECT_EQ(ShownTabs(), expected.shown);
        EXPECT_EQ(SelectedTab(), expected.board);
        EXPECT_EQ(CurrentBoard(), expected.board);
        EXPECT_EQ(m_wnd->GetVisibleTabs(), expected.board);
        EXPECT_EQ(Find(L"AddTabBtn")->IsEnabled(), expected.addEnabled);
        EXPECT_EQ(m_main.TakeCommands(), (Commands{{UI_WBTAB_CHANGED, expected.board}}));
    }

    // A click on a tab switches back; a fourth click on the disabled button does nothing.
    UpdateWindow(m_hwnd);
    uitest::Click(m_hwnd, Tab(2));
    EXPECT_EQ(CurrentBoard(), 2);
    EXPECT_EQ(m_main.TakeCommands(), (Commands{{UI_WBTAB_CHANGED, 2}}));
    uitest::Click(m_hwnd, Find(L"AddTabBtn"));
    EXPECT_EQ(m_wnd->GetVisibleTabs(), 4);
    EXPECT_EQ(CurrentBoard(), 2);
    EXPECT_TRUE(m_main.TakeCommands().empty());
}

// UI_WBTAB_CHANGED from the main window, with one or two boards shown.
TEST_F(WhiteboardWndTest, BoardSwitchesFromTheMainWindow)
{
    const struct
    {
        const char* what;
        int shownBefore;
        LPARAM board;
        std::string shown;
        int selected;
        Commands told;
    } cases[] = {
        {"the next hidden board is shown", 2, 3, "1110", 3, {{UI_WBTAB_CHANGED, 3}}},
        {"a board further on is selected, still hidden", 1, 3, "1000", 3, {{UI_WBTAB_CHANGED, 3}}},
        {"a shown board", 2, 1, "1100", 1, {{UI_WBTAB_CHANGED, 1}}},
        {"the board already shown", 2, 2, "1100", 2, {}},
        {"board 5", 1, 5, "1000", 1, {}},
        {"board 0", 2, 0, "1100", 2, {}},
        {"board -1", 1, -1, "1000", 1, {}},
        {"a board number past 32 bits", 1, static_cast<LPARAM>(0x100000003LL), "1000", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenBoards();
        if (c.shownBefore == 2)
            Command(UI_WBTAB_CHANGED, 2);
        m_main.TakeCommands();
        EXPECT_EQ(Command(UI_WBTAB_CHANGED, c.board), 0);
        EXPECT_EQ(ShownTabs(), c.shown);
        EXPECT_EQ(SelectedTab(), c.selected);
        EXPECT_EQ(CurrentBoard(), c.selected);
        EXPECT_EQ(m_main.TakeCommands(), c.told);
    }
}

TEST_F(WhiteboardWndTest, AStrokeOnBoardTwoReachesTheMainWindowAsAChangeOfBoardTwo)
{
    Show();
    Command(UI_WBTAB_CHANGED, 2);
    UpdateWindow(m_hwnd);
    m_main.TakeCommands();
    const RECT area = Board(2)->GetPos();
    ASSERT_GT(area.right - area.left, 400);
    ASSERT_GT(area.bottom - area.top, 300);

    // Right, right again, then down: the middle point is dropped, the corner kept.
    Mouse(3, 100, 100);
    Mouse(0, 100, 100);
    Mouse(3, 200, 100);
    Mouse(3, 300, 100);
    Mouse(3, 300, 200);
    Mouse(1, 300, 200);

    auto changes = m_main.TakeChanges();
    ASSERT_EQ(changes.size(), 1u);
    const PaintChangeRecord& c = *changes[0];
    EXPECT_EQ(c.m_target, 2);
    EXPECT_EQ(c.m_operation, 1);
    EXPECT_EQ(c.m_page, 2);
    EXPECT_EQ(c.m_docId, 0u);
    EXPECT_EQ(c.m_width, area.right - area.left);
    EXPECT_EQ(c.m_height, area.bottom - area.top);
    const float w = static_cast<float>(c.m_width), h = static_cast<float>(c.m_height);
    const std::vector<std::pair<float, float>> expected = {
        {(100 - area.left) / w, (100 - area.top) / h},
        {(300 - area.left) / w, (100 - area.top) / h},
        {(300 - area.left) / w, (200 - area.top) / h},
    };
    ASSERT_EQ(c.m_stroke.m_points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(c.m_stroke.m_points[i].x, expected[i].first) << i;
        EXPECT_FLOAT_EQ(c.m_stroke.m_points[i].y, expected[i].second) << i;
    }
    // The board keeps the stroke as drawn; the other boards stay empty.
    ASSERT_EQ(Board(2)->GetDrawRecords().size(), 1u);
    EXPECT_EQ(Board(2)->GetDrawRecords()[0]->m_stroke->m_points.size(), 4u);
    EXPECT_TRUE(Board(1)->GetDrawRecords().empty());
}

// A stroke whose sender is no board of this window goes nowhere but is freed.
TEST_F(WhiteboardWndTest, StrokesFromOtherSendersAreOnlyFreed)
{
    Show();
    CControlUI* tab = Find(L"Tab1");
    CControlUI* board = Find(L"Wb1");
    const struct
    {
        const char* what;
        CControlUI* sender;
        bool withStroke;
    } cases[] = {
        {"a tab", tab, true},
        {"a board without stroke", board, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StrokeRecord* stroke = nullptr;
        if (c.withStroke) {
            stroke = new StrokeRecord;
            stroke->m_points = {{0.1f, 0.1f}, {0.2f, 0.2f}};
            wintest::Watch(stroke);
        }
        m_wnd->GetPaintManager()->SendNotify(c.sender, L"painobjchanged", 1, reinterpret_cast<LPARAM>(stroke));
        if (stroke) {
            EXPECT_EQ(wintest::Deletes(stroke), 1);
        }
        EXPECT_TRUE(m_main.TakeChanges().empty());
    }
}

// UI_PAINT_CHANGED rebuilds one whiteboard board from the store; one meant
// for a document (or a board outside 1..4) changes nothing; the record is
// freed in every case. UI_PAINT_REFRESH rebuilds all four.
TEST_F(WhiteboardWndTest, BoardsAreRebuiltFromTheStoreOnlyForTheWhiteboard)
{
    CPaintObjStore& store = CPaintObjStore::GetInstance();
    store.Add(PenEntry(kPeer, 3, 6, 1).get());
    store.Add(StrokeEntry(2, kPeer, 0, 2, 2, {{100, 500}, {900, 500}}).get());
    store.Add(StrokeEntry(3, kPeer, 9, 2, 3, {{500, 100}, {500, 900}}).get()); // a document page
    store.Add(StrokeEntry(2, kPeer, 0, 3, 4, {{100, 100}, {900, 900}}).get());

    // Strokes per board after each step (the pen counts as a record).
    const struct
    {
        const char* what;
        uint64_t docId;
        uint16_t value;
        std::vector<size_t> records; // boards 1..4
    } steps[] = {
        {"document 9 page 2", 9, 2, {0, 0, 0, 0}},
        {"board 5", 0, 5, {0, 0, 0, 0}},
        {"board 0", 0, 0, {0, 0, 0, 0}},
        {"board 2", 0, 2, {0, 2, 0, 0}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        PageNotifyRecord* record = nullptr;
        PostPage(s.docId, s.value, &record);
        m_main.Flush();
        EXPECT_EQ(wintest::Deletes(record), 1);
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(Board(n)->GetDrawRecords().size(), s.records[n - 1]) << "board " << n;
    }
    const auto& kept = Board(2)->GetDrawRecords();
    EXPECT_EQ(kept[0]->m_type, DrawRecord::kPen);
    EXPECT_EQ(kept[0]->m_pen->m_colour, kPenGreen);
    EXPECT_EQ(kept[1]->m_type, DrawRecord::kStroke);
    EXPECT_EQ(kept[1]->m_userId, kPeer);

    Command(UI_PAINT_REFRESH, 0);
    EXPECT_EQ(Board(1)->GetDrawRecords().size(), 1u); // the pen only
    EXPECT_EQ(Board(2)->GetDrawRecords().size(), 2u);
    EXPECT_EQ(Board(3)->GetDrawRecords().size(), 2u);
    EXPECT_EQ(Board(4)->GetDrawRecords().size(), 1u);

    // An emptied store empties the board.
    store.Clear();
    PostPage(0, 2);
    m_main.Flush();
    EXPECT_TRUE(Board(2)->GetDrawRecords().empty());
}

// A peer's stroke from the store, drawn on the shown board where it was drawn.
TEST_F(WhiteboardWndTest, ARebuiltBoardShowsTheStrokeAtItsPlace)
{
    CPaintObjStore& store = CPaintObjStore::GetInstance();
    store.Add(PenEntry(kPeer, 3, 6, 1).get());
    store.Add(StrokeEntry(2, kPeer, 0, 1, 2, {{100, 500}, {900, 500}}).get());
    store.Add(StrokeEntry(2, kPeer, 0, 1, 3, {{500, 100}, {500, 900}}).get());
    store.Add(StrokeEntry(2, kOwnUser, 0, 1, 4, {{100, 100}, {300, 300}}).get());
    Show();
    Command(UI_WBTAB_CHANGED, 2); // a second tab in the picture, board 1 shown
    Command(UI_WBTAB_CHANGED, 1);
    PostPage(0, 1);
    m_main.Flush();
    UpdateWindow(m_hwnd);
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, KIRAVO_TEST_OUTPUT "/WhiteboardWnd.png"));

    const RECT a = Board(1)->GetPos();
    const int w = a.right - a.left, h = a.bottom - a.top;
    auto at = [&](double fx, double fy) {
        return platform::ui::GetWindowPixel(m_hwnd, a.left + static_cast<int>(fx * w), a.top + static_cast<int>(fy * h));
    };
    const struct
    {
        const char* what;
        double x, y;
        uint32_t colour;
    } probes[] = {
        {"the peer's green line across", 0.3, 0.5, kPenGreen},
        {"and down", 0.5, 0.7, kPenGreen},
        {"the own stroke in the default pen", 0.2, 0.2, kBlack},
        {"the board around them", 0.7, 0.25, kWhite},
        {"beside the line", 0.3, 0.45, kWhite},
    };
    for (const auto& p : probes) {
        const uint32_t px = at(p.x, p.y);
        EXPECT_TRUE(uitest::Near(px, p.colour)) << p.what << ": " << std::hex << px;
    }
    // Below the board: the tab strip.
    EXPECT_GT(kHeight - a.bottom, 30);
}

// UI_PAINT_LOCK 0 takes the pen away from every board; a stroke being drawn
// at that moment is ended, kept and sent.
TEST_F(WhiteboardWndTest, LockingTheBoardsEndsTheStrokeInProgress)
{
    Show();
    Mouse(3, 100, 100);
    Mouse(0, 100, 100);
    Mouse(3, 300, 100);
    ASSERT_TRUE(Board(1)->IsStrokeInProgress());

    Command(UI_PAINT_LOCK, 0);
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(Board(n)->IsDrawEnabled()) << n;
    EXPECT_FALSE(Board(1)->IsStrokeInProgress());
    auto changes = m_main.TakeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]->m_page, 1);
    EXPECT_EQ(changes[0]->m_stroke.m_points.size(), 2u);
    EXPECT_EQ(Board(1)->GetDrawRecords().size(), 1u);

    // Locked, the mouse draws nothing.
    Mouse(3, 300, 200);
    Mouse(1, 300, 200);
    Mouse(0, 100, 300);
    Mouse(3, 300, 300);
    Mouse(1, 300, 300);
    EXPECT_TRUE(m_main.TakeChanges().empty());

    Command(UI_PAINT_LOCK, 1);
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(Board(n)->IsDrawEnabled()) << n;
}

TEST_F(WhiteboardWndTest, TabAreaFollowsTheMainWindowAndKeysDoNotCloseTheWindow)
{
    Show();
    Command(UI_WB_TABAREA, 0);
    EXPECT_FALSE(Find(L"TabArea")->IsVisible());
    Command(UI_WB_TABAREA, 1);
    EXPECT_TRUE(Find(L"TabArea")->IsVisible());

    // Other sub-codes are taken and dropped.
    EXPECT_EQ(Command(UI_SWAP_SCREEN, 1), 0);

    for (WPARAM key : {VK_ESCAPE, VK_RETURN})
        SendMessageW(m_hwnd, WM_KEYDOWN, key, 0);
    uitest::PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(IsWindow(m_hwnd));
}

} // namespace
