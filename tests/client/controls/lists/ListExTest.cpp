// CListExUI and CListElementExUI: row height, refused rows and the border
// painted in the colour of the row's state.
#include "ListsTestWindow.h"

#include "client/controls/ListElementExUI.h"
#include "client/controls/ListExUI.h"

namespace {

using namespace DuiLib;

// Colours are written as alpha, red, green, blue from the high byte down. These four must match
// the skin text below, since the pixels are compared with them.
constexpr DWORD kBack = 0xFFFFFFFF;
constexpr DWORD kNormal = 0xFFFF0000;
constexpr DWORD kHot = 0xFF00FF00;
constexpr DWORD kSelected = 0xFF0000FF;

// The background is white in the normal, hot and selected state, so only the border can reveal the
// state. The size is inserted as text, because it may be one number or four separated by commas.
std::wstring SkinWithBorder(const wchar_t* size)
{
    return std::wstring(L"<Window size=\"300,200\"><VerticalLayout>"
                        L"<KRListEx name=\"list\" height=\"150\" itemheight=\"30\" itembkcolor=\"#FFFFFFFF\" "
                        L"itemselectedbkcolor=\"#FFFFFFFF\" itemhotbkcolor=\"#FFFFFFFF\" "
                        L"itembordercolor=\"#FFFF0000\" itemhotbordercolor=\"#FF00FF00\" "
                        L"itemselectedbordercolor=\"FF0000FF\" itembordersize=\"") +
           size + L"\" /><Control /></VerticalLayout></Window>";
}

class ListExTest : public ::testing::Test
{
protected:
    // Each test calls this itself because the border size is part of the skin and has to be known
    // before the window is built.
    void Open(const wchar_t* borderSize)
    {
        m_wnd = std::make_unique<liststest::SkinWindow>(SkinWithBorder(borderSize));
        m_hwnd = liststest::Open(*m_wnd);
        ASSERT_NE(m_hwnd, nullptr);
        m_list = static_cast<CListExUI*>(m_wnd->Find(L"list"));
        ASSERT_NE(m_list, nullptr);
        for (int i = 0; i < 3; ++i) {
            auto* row = new CListElementExUI();
            row->SetName(L"row" + std::to_wstring(i));
            row->SetFixedHeight(50); // the list's height wins
            // The rows are created with new and never deleted here; once added they are left to
            // the list.
            ASSERT_TRUE(m_list->Add(row));
        }
        UpdateWindow(m_hwnd);
    }
    void TearDown() override
    {
        // The handle is null if opening failed. The window is destroyed here, before the
        // SkinWindow object that serves it goes away with the fixture.
        if (m_hwnd)
            DestroyWindow(m_hwnd);
    }
    uint32_t Pixel(int x, int y) { return platform::ui::GetWindowPixel(m_hwnd, x, y); }
    const RECT& RowPos(int i) { return m_list->GetItemAt(i)->GetPos(); }

    uitest::Watchdog m_watchdog{30};
    std::unique_ptr<liststest::SkinWindow> m_wnd;
    HWND m_hwnd = nullptr;
    CListExUI* m_list = nullptr;
};

TEST_F(ListExTest, RowsTakeTheListHeightAndANullRowIsRefused)
{
    Open(L"2");
    EXPECT_STREQ(m_list->GetClass(), L"ListExUI");
    EXPECT_STREQ(CListElementExUI().GetClass(), L"ListElementExUI");
    EXPECT_EQ(m_list->GetItemAt(0)->GetFixedHeight(), 30);
    EXPECT_EQ(RowPos(1).bottom - RowPos(1).top, 30);
    // A refused null row must leave the count at 3, both when appending and when inserting.
    EXPECT_FALSE(m_list->Add(nullptr));
    EXPECT_FALSE(m_list->AddAt(nullptr, 0));
    EXPECT_EQ(m_list->GetCount(), 3);
    // Inserting has to set the list's row height just as appending does; this row has no height of
    // its own.
    auto* first = new CListElementExUI();
    ASSERT_TRUE(m_list->AddAt(first, 0));
    EXPECT_EQ(first->GetFixedHeight(), 30);
    EXPECT_EQ(m_list->GetItemIndex(first), 0);
}

TEST_F(ListExTest, SingleBorderSizePaintsAllFourSidesInTheStateColour)
{
    Open(L"2");
    const RECT rc = RowPos(1);
    const int midY = (rc.top + rc.bottom) / 2;
    const int midX = (rc.left + rc.right) / 2;
    // Each row: a point of the normal row, the colour there.
    struct Probe
    {
        int x, y;
        DWORD color;
    };
    // The right and bottom edges of a rectangle lie just outside it. With a border of 2, the
    // columns right - 1 and right - 2 are border and right - 3 is background; the left side starts
    // at the edge itself, so left + 2 is the first background column.
    const Probe probes[] = {
        {rc.left, midY, kNormal},      {rc.left + 1, midY, kNormal},   {rc.left + 2, midY, kBack},
        {midX, rc.top + 1, kNormal},   {midX, rc.top + 2, kBack},      {rc.right - 1, midY, kNormal},
        {rc.right - 3, midY, kBack},   {midX, rc.bottom - 2, kNormal}, {midX, rc.bottom - 3, kBack},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_TRUE(uitest::Near(Pixel(p.x, p.y), p.color)) << std::hex << Pixel(p.x, p.y);
    }

    // Hovered: the hot colour; selected as well: the selected colour wins.
    liststest::MoveTo(m_hwnd, POINT{midX, midY});
    UpdateWindow(m_hwnd);
    EXPECT_TRUE(uitest::Near(Pixel(rc.left, midY), kHot));
    // The click leaves the pointer on the row, which is now both hovered and selected, so this
    // shows which of the two colours wins.
    uitest::Click(m_hwnd, m_list->GetItemAt(1));
    UpdateWindow(m_hwnd);
    EXPECT_EQ(m_list->GetCurSel(), 1);
    EXPECT_TRUE(uitest::Near(Pixel(rc.left, midY), kSelected));
    // The neighbouring row keeps the normal colour, so the state belongs to the row and not to the
    // list.
    EXPECT_TRUE(uitest::Near(Pixel(RowPos(2).left, (RowPos(2).top + RowPos(2).bottom) / 2), kNormal));
}

TEST_F(ListExTest, FourBorderSizesGiveABottomLineOnly)
{
    // The four sizes stand for left, top, right and bottom. Only the last one is set, so the line
    // takes up the single pixel row bottom - 1 and the other edges show the background.
    Open(L"0,0,0,1");
    const RECT rc = RowPos(0);
    const int midY = (rc.top + rc.bottom) / 2;
    const int midX = (rc.left + rc.right) / 2;
    EXPECT_TRUE(uitest::Near(Pixel(midX, rc.bottom - 1), kNormal));
    EXPECT_TRUE(uitest::Near(Pixel(midX, rc.bottom - 2), kBack));
    EXPECT_TRUE(uitest::Near(Pixel(rc.left, midY), kBack));
    EXPECT_TRUE(uitest::Near(Pixel(midX, rc.top), kBack));
    EXPECT_TRUE(uitest::Near(Pixel(rc.right - 1, midY), kBack));
}

} // namespace
