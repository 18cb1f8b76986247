// The small controls: hint edit, activity slider, mid-ellipsis label,
// flashing button, one-click button, layouts that report their moves, the
// sideways scrolling layout and the shape list item.
#include "MiscTestSupport.h"

#include "client/controls/ActSliderUI.h"
#include "client/controls/HintEditUI.h"
#include "client/controls/MidEllipsisLabelUI.h"
#include "client/controls/OneClickBtnUI.h"
#include "client/controls/PosHorLayoutUI.h"
#include "client/controls/PosVerLayoutUI.h"
#include "client/controls/ScrollHorLayoutUI.h"
#include "client/controls/ShapeElementUI.h"
#include "client/controls/TextFlashBtnUI.h"
#include "tests/support/PumpUntil.h"

#include <algorithm>

namespace {

using namespace DuiLib;
using misctest::MakeEvent;

// Drives the small controls inside one real window and checks what they draw, report and store.
// The fixture opens a fresh window from the skin markup for each of its tests; a test finds its
// control by name, changes it through setters, clicks or hand-made events, repaints, and then
// reads pixels or recorded notes. A picture shows only what has been painted, so a repaint has to
// come before the pixels are read. The shape attribute test needs no window and works on bare
// elements. These colours repeat the ones written in the markup and must change with them.
constexpr DWORD kRed = 0xFFFF0000;
constexpr DWORD kBlue = 0xFF0000FF;
constexpr DWORD kGreen = 0xFF00C000;

class SmallControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so tests can use m_hwnd
        // unchecked.
        m_hwnd = misctest::Open(m_wnd);
        ASSERT_NE(m_hwnd, nullptr);
    }
    void TearDown() override { DestroyWindow(m_hwnd); }
    void Repaint()
    {
        // Invalidates the whole client area and paints it before returning, so the next pixel read
        // sees the current state.
        InvalidateRect(m_hwnd, nullptr, FALSE);
        UpdateWindow(m_hwnd);
    }
    // Takes a new snapshot on each call and counts with the default tolerance of 40, so blended
    // glyph edges may be missed. Text checks therefore ask for more than 10 pixels, not an exact
    // number.
    int Count(CControlUI* control, uint32_t color) { return misctest::CountNear(m_hwnd, control->GetPos(), color); }
    // Runs the loop a while, so the window paints only what was invalidated.
    static void PaintWhatIsDue() { testsupport::PumpUntil([] { return false; }, 40); }

    // Declared before the window, so it is constructed first and destroyed last.
    uitest::Watchdog m_watchdog{30};
    // Tests depend on these sizes. The slider has 200 pixels for levels 0 to 100, so one level is
    // 2 pixels; the label's 160 pixels leave room beside "(Tail)"; the scroller's two children of
    // 150 overflow its 100. The space before the slider's actcolor must not spoil the parsed
    // colour.
    misctest::SkinWindow m_wnd{
        L"<Font id=\"0\" name=\"DejaVu Sans\" size=\"16\" bold=\"true\" default=\"true\" />"
        L"<VerticalLayout bkcolor=\"#FFFFFFFF\">"
        L"<KRHintEdit name=\"hint\" height=\"30\" hinttext=\"Search\" hinttextcolor=\"#FFFF0000\" />"
        L"<ActSlider name=\"slider\" height=\"30\" width=\"200\" min=\"0\" max=\"100\" value=\"50\" "
        L"actcolor=\" #FF00C000\" />"
        L"<MidEllipsisLabel name=\"label\" height=\"30\" width=\"160\" text=\"(Tail)\" textcolor=\"#FF0000FF\" />"
        L"<TipFlashBtn name=\"flash\" height=\"30\" text=\"Hand up\" flashtextcolor1=\"#FFFF0000\" "
        L"flashtextcolor2=\"#FF0000FF\" />"
        L"<OneClickBtn name=\"once\" height=\"30\" text=\"Apply\" clickelapse=\"3000\" />"
        L"<PosHorLayout name=\"poshor\" height=\"20\"><Control name=\"phchild\" /></PosHorLayout>"
        L"<PosVerLayout name=\"posver\" height=\"20\"><Control name=\"pvchild\" /></PosVerLayout>"
        L"<ScrollHorLayout name=\"scroller\" height=\"40\" width=\"100\" hscrollbar=\"true\">"
        L"<Control width=\"150\" /><Control width=\"150\" /></ScrollHorLayout>"
        L"<List name=\"shapes\" height=\"40\" itembkcolor=\"#FFEEEEEE\">"
        L"<ShapeElement name=\"solid\" height=\"20\" bkcolor=\"#FF0000FF\" insideshape=\"solidrect\" "
        L"insidewidth=\"10\" insideheight=\"10\" />"
        L"<ShapeElement name=\"circle\" height=\"20\" bkcolor=\"#FF0000FF\" insideshape=\"circle\" "
        L"insidewidth=\"10\" insideheight=\"10\" /></List>"
        L"<Control /></VerticalLayout>",
        400, 420};
    HWND m_hwnd = nullptr;
};

TEST_F(SmallControlsTest, HintShowsOnlyWhileTheEditIsEmptyAndUnfocused)
{
    auto* edit = m_wnd.Find<CHintEditUI>(L"hint");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetHintText(), L"Search");
    Repaint();
    EXPECT_GT(Count(edit, kRed), 10);
    edit->SetText(L"abc");
    Repaint();
    EXPECT_EQ(Count(edit, kRed), 0);
    edit->SetText(L"");
    // The text is empty again, so focus alone must hide the hint here.
    edit->SetFocus();
    Repaint();
    EXPECT_EQ(Count(edit, kRed), 0);
    m_wnd.GetPaintManager()->SetFocus(nullptr);
    Repaint();
    EXPECT_GT(Count(edit, kRed), 10);
}

TEST_F(SmallControlsTest, ActivityBarStopsAtTheThumbAndAnEmptyRangeIsWidened)
{
    auto* slider = m_wnd.Find<CActSliderUI>(L"slider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetActColor(), kGreen);
    // Out-of-range values are refused.
    for (int refused : {-1, 101}) {
        // One step outside the range on either side; the level stays at its initial 0.
        slider->SetActValue(refused);
        EXPECT_EQ(slider->GetActValue(), 0);
    }
    slider->SetActValue(80); // above the thumb at 50
    RECT rc = slider->GetPos();
    // The bar ends at the thumb: 50 of 100 on 200 pixels is 100. It starts 1 pixel in and leaves 8
    // free above and below, so row 15 of the 30 runs through it, and columns 50 and 150 lie on
    // either side of its end.
    RECT bar = slider->GetActRect();
    EXPECT_EQ(slider->GetActValue(), 50);
    EXPECT_EQ((std::vector<int>{bar.left, bar.top, bar.right, bar.bottom}),
              (std::vector<int>{rc.left + 1, rc.top + 8, rc.left + 100, rc.bottom - 8}));
    Repaint();
    EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, rc.left + 50, rc.top + 15), kGreen));
    EXPECT_FALSE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, rc.left + 150, rc.top + 15), kGreen));

    slider->SetActValue(20);
    bar = slider->GetActRect();
    // 20 levels at 2 pixels each end the bar at 40.
    EXPECT_EQ(bar.right, rc.left + 40);

    // A slider whose maximum equals its minimum paints with maximum = minimum + 1.
    slider->SetMaxValue(5);
    slider->SetValue(3);
    slider->SetActValue(3);
    // The maximum now equals the minimum of 0. It is raised to 1 during painting, so the repaint
    // must come before the maximum is read.
    slider->SetMaxValue(0);
    Repaint();
    EXPECT_EQ(slider->GetMaxValue(), 1);
}

// A meter is told the level five times a second; a level that would show
// the same bar again (above the thumb, cut to it) must not repaint the window.
TEST_F(SmallControlsTest, ALevelThatShowsTheSameBarDoesNotRepaint)
{
    auto* slider = m_wnd.Find<CActSliderUI>(L"slider");
    ASSERT_NE(slider, nullptr);
    const struct
    {
        const char* name;
        int first, again; // levels; the thumb is at 50
        bool repaints;
    } cases[] = {
        {"same level below the thumb", 20, 20, false},
        {"same level above the thumb", 80, 80, false},
        {"another level above the thumb", 80, 90, false},
        {"from above the thumb to below it", 80, 30, true},
        {"from below the thumb to above it", 30, 80, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the level left by the previous case, so each case starts from the same state.
        slider->SetActValue(0);
        slider->SetActValue(c.first);
        // Paints what the set-up calls invalidated before the count is taken; otherwise that paint
        // would be charged to the ticks.
        PaintWhatIsDue();
        const int before = m_wnd.paints;
        // The loop runs after each tick so that separate repaints can't merge into one. Even when
        // the bar changes, only the first tick may paint, hence 1 and not 3.
        for (int tick = 0; tick < 3; ++tick) {
            slider->SetActValue(c.again);
            PaintWhatIsDue();
        }
        EXPECT_EQ(m_wnd.paints - before, c.repaints ? 1 : 0);
        const RECT rc = slider->GetPos();
        // A level above the thumb shows as 50. Level 90 puts the edge at 100, probed at 96 and
        // 104; level 30 puts it at 60, probed at 56 and 64.
        const int shown = std::min(c.again, 50);
        // This forced paint comes after the count has been compared, so it doesn't disturb it.
        Repaint();
        EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, rc.left + 2 * shown - 4, rc.top + 15), kGreen));
        EXPECT_FALSE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, rc.left + 2 * shown + 4, rc.top + 15), kGreen));
    }
}

TEST_F(SmallControlsTest, MidEllipsisKeepsTheTextWholeAndShortensThePrefix)
{
    auto* label = m_wnd.Find<CMidEllipsisLabelUI>(L"label");
    ASSERT_NE(label, nullptr);
    const RECT rc = label->GetPos();
    // Lists the columns holding at least one blue pixel, in rising order, so front and back are
    // the edges of the text. Each column is added once, and the wide tolerance of 90 lets in
    // blended glyph edges. One snapshot serves the whole scan.
    auto columnsWithText = [&]() {
        misctest::Snapshot shot(m_hwnd);
        std::vector<int> xs;
        for (int x = rc.left; x < rc.right; ++x) {
            for (int y = rc.top; y < rc.bottom; ++y) {
                if (uitest::Near(shot.At(x, y), kBlue, 90)) {
                    xs.push_back(x);
                    break;
                }
            }
        }
        return xs;
    };
    // Without a prefix: a plain label, left-aligned.
    Repaint();
    std::vector<int> plain = columnsWithText();
    ASSERT_FALSE(plain.empty());
    // The text alone ends over 40 pixels short of the right edge, so reaching that edge later must
    // come from the prefix.
    EXPECT_LT(plain.back(), rc.right - 40);

    // A long prefix: shortened on the left, the text whole at the right edge.
    label->SetPrefix(L"A participant with a very long name ");
    Repaint();
    std::vector<int> both = columnsWithText();
    ASSERT_FALSE(both.empty());
    EXPECT_LT(both.front(), rc.left + 10);
    EXPECT_GT(both.back(), rc.right - 6);
    // At least 20 more inked columns show that part of the prefix is really drawn, not just the
    // text moved to the right.
    EXPECT_GE(static_cast<int>(both.size()), static_cast<int>(plain.size()) + 20);

    // A short prefix fits: both drawn together from the left.
    label->SetPrefix(L"A ");
    Repaint();
    std::vector<int> together = columnsWithText();
    ASSERT_FALSE(together.empty());
    // The text follows the short prefix directly; were it held at the right edge, the last column
    // would lie within these 30 pixels.
    EXPECT_LT(together.back(), rc.right - 30);
}

TEST_F(SmallControlsTest, FlashRunsTwentyOneTicksAlternatingColoursAndAClickOrDisablingEndsIt)
{
    auto* btn = m_wnd.Find<CTextFlashBtnUI>(L"flash");
    ASSERT_NE(btn, nullptr);
    btn->StartFlash();
    ASSERT_TRUE(btn->IsFlashing());
    // The parity of the ticks left picks the colour: 20 is even and gives the second colour, 19
    // after one tick is odd and gives the first.
    EXPECT_EQ(btn->GetTicksLeft(), 20);
    EXPECT_EQ(btn->CurrentTextColor(), kBlue); // even
    Repaint();
    EXPECT_GT(Count(btn, kBlue), 10);
    // Timer events are handed to the button directly, so the test sets the pace of the ticks.
    TEventUI tick = MakeEvent(btn, UIEVENT_TIMER, CTextFlashBtnUI::kFlashTimer);
    btn->DoEvent(tick);
    EXPECT_EQ(btn->CurrentTextColor(), kRed); // odd
    Repaint();
    EXPECT_GT(Count(btn, kRed), 10);
    // Nineteen more ticks bring the count from 19 to 0. Zero still counts as flashing, and the
    // next tick ends it: 1 + 19 + 1 = 21.
    for (int i = 0; i < 19; ++i)
        btn->DoEvent(tick);
    EXPECT_EQ(btn->GetTicksLeft(), 0);
    EXPECT_TRUE(btn->IsFlashing());
    btn->DoEvent(tick); // the 21st tick ends it
    EXPECT_FALSE(btn->IsFlashing());

    // A click inside ends the flashing at once.
    btn->StartFlash();
    uitest::Click(m_hwnd, btn);
    EXPECT_FALSE(btn->IsFlashing());

    // StopFlash; and a disabled button stops when it paints.
    btn->StartFlash();
    btn->StopFlash();
    EXPECT_FALSE(btn->IsFlashing());
    btn->StartFlash();
    btn->SetEnabled(false);
    btn->StopFlash(); // refused while disabled
    EXPECT_TRUE(btn->IsFlashing());
    // Painting is what ends the flashing of a disabled button, so the state changes only after
    // this call.
    Repaint();
    EXPECT_FALSE(btn->IsFlashing());
}

TEST_F(SmallControlsTest, OneClickButtonPausesAfterAClickUntilItsTimerOrBeingShownAgain)
{
    auto* btn = m_wnd.Find<COneClickBtnUI>(L"once");
    ASSERT_NE(btn, nullptr);
    EXPECT_EQ(btn->GetClickElapse(), 3000u);
    // Counts only clicks sent by this button, since the window records other notes as well.
    auto clicks = [&]() {
        int n = 0;
        for (const misctest::Note& note : m_wnd.notes)
            n += note.type == L"click" && note.sender == L"once";
        return n;
    };
    m_wnd.notes.clear();
    uitest::Click(m_hwnd, btn);
    EXPECT_EQ(clicks(), 1);
    EXPECT_FALSE(btn->IsEnabled());
    uitest::Click(m_hwnd, btn); // within the pause
    EXPECT_EQ(clicks(), 1);
    // Delivers the end of the pause by hand instead of waiting 3000 milliseconds.
    TEventUI tick = MakeEvent(btn, UIEVENT_TIMER, COneClickBtnUI::kPauseTimer);
    btn->DoEvent(tick);
    EXPECT_TRUE(btn->IsEnabled());
    uitest::Click(m_hwnd, btn);
    EXPECT_EQ(clicks(), 2);
    EXPECT_FALSE(btn->IsEnabled());
    // The button was never hidden; the call to show it is enough to end the pause.
    btn->SetVisible(true);
    EXPECT_TRUE(btn->IsEnabled());

    // Without a pause it is a plain button.
    btn->SetClickElapse(0);
    // Both clicks count, taking the total from 2 to 4, because no pause follows the first.
    uitest::Click(m_hwnd, btn);
    uitest::Click(m_hwnd, btn);
    EXPECT_EQ(clicks(), 4);
    EXPECT_TRUE(btn->IsEnabled());
}

TEST_F(SmallControlsTest, PositionLayoutsReportEachMoveAfterPlacingTheirChildren)
{
    for (const wchar_t* name : {L"poshor", L"posver"}) {
        auto* layout = dynamic_cast<CContainerUI*>(m_wnd.GetPaintManager()->FindControl(name));
        ASSERT_NE(layout, nullptr);
        CControlUI* child = layout->GetItemAt(0);
        RECT childAtNote{};
        m_wnd.notes.clear();
        // The hook runs inside the notification, while SetPos is still at work, so it catches
        // where the child stands at that moment. Reading the child after SetPos returned could not
        // prove the order.
        m_wnd.onNote = [&](TNotifyUI& msg) {
            if (msg.sType == L"poschange")
                childAtNote = child->GetPos();
        };
        RECT rc = layout->GetPos();
        // Only the left edge moves, so the layout also becomes 7 pixels narrower.
        rc.left += 7;
        layout->SetPos(rc);
        EXPECT_EQ(m_wnd.NoteTexts(), (std::vector<std::wstring>{std::wstring(L"poschange:") + name}));
        EXPECT_EQ(childAtNote.left, rc.left) << "children are placed before the note";
        // The hook refers to locals of this pass and must not outlive them.
        m_wnd.onNote = nullptr;
    }
}

TEST_F(SmallControlsTest, SidewaysLayoutScrollsWithKeysAndWheelOnlyWhileItsBarShows)
{
    auto* scroller = m_wnd.Find<CScrollHorLayoutUI>(L"scroller");
    ASSERT_NE(scroller, nullptr);
    CScrollBarUI* bar = scroller->GetHorizontalScrollBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->IsVisible());
    int range = scroller->GetScrollRange().cx;
    ASSERT_GT(range, 0);
    // Sends one key straight to the layout and returns the resulting offset. The offset carries
    // over, so each check below starts where the previous one stopped and their order matters.
    auto key = [&](wchar_t vk) {
        TEventUI event = MakeEvent(scroller, UIEVENT_KEYDOWN, vk);
        scroller->DoEvent(event);
        return scroller->GetScrollPos().cx;
    };
    EXPECT_EQ(key(0x23), range);   // End
    EXPECT_EQ(key(0x24), 0);       // Home
    EXPECT_GT(key(0x28), 0);       // Down: one line right
    EXPECT_EQ(key(0x26), 0);       // Up: one line left
    int page = key(0x27);          // Right: a page
    EXPECT_GT(page, 8);
    // Scrolling stops at the range. With a range of 150 and a page of 100, the second page stops
    // at 150, and Page Up then goes back to 50.
    EXPECT_EQ(key(0x22), std::min(range, 2 * page)); // Page Down
    EXPECT_EQ(key(0x21), std::max(0, std::min(range, 2 * page) - page)); // Page Up
    EXPECT_EQ(key(0x25), 0);       // Left
    // A wParam of 1 scrolls right and 0 scrolls left.
    TEventUI wheelDown = MakeEvent(scroller, UIEVENT_SCROLLWHEEL, 1);
    scroller->DoEvent(wheelDown);
    EXPECT_GT(scroller->GetScrollPos().cx, 0);
    TEventUI wheelUp = MakeEvent(scroller, UIEVENT_SCROLLWHEEL, 0);
    scroller->DoEvent(wheelUp);
    EXPECT_EQ(scroller->GetScrollPos().cx, 0);

    // Children that fit: no bar, and the keys do nothing here.
    scroller->RemoveAll();
    auto* small = new CControlUI;
    small->SetFixedWidth(50);
    scroller->Add(small);
    // Setting the same position again lays the children out anew, which is when the bar is hidden
    // for the 50-pixel child.
    scroller->SetPos(scroller->GetPos());
    EXPECT_FALSE(bar->IsVisible());
    EXPECT_EQ(key(0x23), 0);
}

TEST(ShapeElement, AttributesPickTheFirstKnownWordAndTheShapeIsPlacedByItsAlignment)
{
    const struct
    {
        const wchar_t* shape;
        // "solidrect" must not be taken for the "rect" inside it. In "circle solidrect" the result
        // is 2, so the order in which words are tried decides, not their order in the text. An
        // unknown word gives 0.
        int expected;
    } shapes[] = {{L"solidrect", 2}, {L"rect", 1}, {L"solidcircle", 4}, {L"circle", 3},
                  {L"circle solidrect", 2}, {L"square", 0}};
    for (const auto& c : shapes) {
        CShapeElementUI element;
        element.SetAttribute(L"insideshape", c.shape);
        EXPECT_EQ(element.GetShape(), c.expected) << std::string(c.shape, c.shape + wcslen(c.shape));
    }
    const struct
    {
        const wchar_t* align;
        std::vector<int> rect; // of a 10x6 shape in the item (0,0)-(40,20)
    } aligns[] = {
        {L"center", {15, 7, 25, 13}}, {L"left", {0, 0, 10, 6}},      {L"right", {30, 0, 40, 6}},
        {L"top", {0, 0, 10, 6}},      {L"bottom", {0, 14, 10, 20}},  {L"middle", {15, 7, 25, 13}},
    };
    // Centring halves the free space: (40 - 10) / 2 = 15 and (20 - 6) / 2 = 7. The side words move
    // one axis only and leave the other at 0, so "right" starts at 30, 0 and "bottom" at 0, 14.
    for (const auto& c : aligns) {
        CShapeElementUI element;
        element.SetAttribute(L"shapealign", c.align);
        element.SetAttribute(L"insidewidth", L"10");
        element.SetAttribute(L"insideheight", L"6");
        element.SetPos(RECT{0, 0, 40, 20}, false);
        RECT r = element.ShapeRect();
        EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), c.rect)
            << std::string(c.align, c.align + wcslen(c.align));
    }
    // A zero inside size becomes the item's, for good.
    CShapeElementUI element;
    element.SetPos(RECT{0, 0, 40, 20}, false);
    // Called for its effect on the stored size; the item needs its position first, as that
    // supplies the 40 by 20.
    element.ShapeRect();
    EXPECT_EQ(element.GetInsideSize().cx, 40);
    EXPECT_EQ(element.GetInsideSize().cy, 20);
}

TEST_F(SmallControlsTest, OnlyTheSolidRectangleShapeIsPainted)
{
    auto* solid = m_wnd.Find<CShapeElementUI>(L"solid");
    auto* circle = m_wnd.Find<CShapeElementUI>(L"circle");
    ASSERT_NE(solid, nullptr);
    ASSERT_NE(circle, nullptr);
    Repaint();
    POINT s = uitest::CenterOf(solid);
    POINT c = uitest::CenterOf(circle);
    EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, s.x, s.y), kBlue));
    // Exactly 10 by 10 pixels: the element's bkcolor fills the shape alone, not the whole item.
    EXPECT_EQ(Count(solid, kBlue), 100);
    // The circle's item shows just the list's item colour, even at its centre.
    EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, c.x, c.y), 0xFFEEEEEE, 4));
    EXPECT_EQ(Count(circle, kBlue), 0);
}

} // namespace
