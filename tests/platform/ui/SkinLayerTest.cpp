// The skinned UI layer: the skin builder, layouts, notifications (and where
// code changes must not echo them), control timers and bad skins.
#include "UiTestSupport.h"
#include "platform/TextSource.h"
#include "tests/support/TempDir.h"

#include <QColor>
#include <QImage>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <mutex>
#include <vector>

namespace {

using namespace DuiLib;
using uitest::Watchdog;

// Drives real windows built from short skins and checks what comes out: control tree, positions,
// pixels, notifications and log lines. A test hands a skin to SkinWindow, opens it through the
// fixture's Open and reaches controls by name with Find. Notifications collect in the window's
// m_notes, while log lines from the UI layer pass through CaptureLog into one list shared by the
// process, which this mutex guards. Work that the layer puts off arrives only while messages are
// pumped, so such tests pump before they check, and pump a little longer to show that nothing more
// comes.
std::mutex g_logLock;
// Lines logged since the last clear. SetUp empties it, and tests that look for a particular line
// empty it again just before they open their window.
std::vector<std::wstring> g_log;

// Installed as the log sink by SetUp. It takes g_logLock itself, and the mutex is not recursive,
// so code that may log must not run while a test holds the lock.
void CaptureLog(const std::wstring& line)
{
    std::lock_guard guard(g_logLock);
    g_log.push_back(line);
}

// Matches any part of a line, so the expected texts can leave out whatever prefix or detail the
// log puts around them.
bool LogHas(const std::wstring& part)
{
    std::lock_guard guard(g_logLock);
    for (const auto& line : g_log) {
        if (line.find(part) != std::wstring::npos)
            return true;
    }
    return false;
}

// Reports a class name of its own, so the tree test can tell a control made by the CreateControl
// callback from a plain ControlUI.
class CMyControlUI : public CControlUI
{
public:
    LPCTSTR GetClass() const override { return L"MyControlUI"; }
};

// A window whose skin is given as text or as a file name.
class SkinWindow : public WindowImplBase
{
public:
    explicit SkinWindow(std::wstring skin) : m_skin(std::move(skin)) {}
    LPCTSTR GetWindowClassName() const override { return L"__KiravoSkinTest__"; }
    // Records the notification as "type:name" before the base class handles it, so the order in
    // m_notes is the order of arrival even if handling one sends another.
    void Notify(TNotifyUI& msg) override
    {
        // A notification without a sender has no name to record; it still goes on to the base
        // class.
        if (msg.pSender)
            m_notes.push_back(msg.sType + L":" + msg.pSender->GetName());
        WindowImplBase::Notify(msg);
    }
    // Callback for element names the builder does not know itself. It returns a new control that
    // this class keeps no pointer to.
    CControlUI* CreateControl(LPCTSTR className) override
    {
        // The comparison ignores case: the tree skin spells the element MYCONTROL and still gets
        // this control.
        if (EqualsNoCase(className, L"MyControl"))
            return new CMyControlUI;
        // Null means the name is unknown here as well; the <Gizmo> case of the bad skins relies on
        // this to get its log line.
        return nullptr;
    }
    CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }

    // Public so that tests can clear it between steps and compare only what the next step caused.
    std::vector<std::wstring> m_notes;

protected:
    CDuiString GetSkinFolder() override { return L"skin\\"; }
    CDuiString GetSkinFile() override { return m_skin; }

private:
    std::wstring m_skin;
};

class SkinLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::UseSourceSkins();
        SetUiLogSink(CaptureLog);
        // Taken after the sink is installed, not before, because a line logged during that call
        // would block on this same lock.
        std::lock_guard guard(g_logLock);
        g_log.clear();
    }
    // The sink is process-wide, so it is taken out again and later tests start without it.
    void TearDown() override { SetUiLogSink(nullptr); }

    // Creates and shows the window so that it is laid out.
    HWND Open(SkinWindow& wnd)
    {
        // No size is passed here; the tests expect the client area to match the size attribute of
        // the skin, such as 300 by 200. A failed creation gives null, which callers assert on
        // before they use the window.
        HWND hwnd = wnd.Create(nullptr, L"skin test", WS_POPUP, 0);
        if (hwnd)
            ::ShowWindow(hwnd, SW_SHOWNORMAL);
        return hwnd;
    }

    // A member of the fixture, so it is made anew for each test and a hanging test cannot use up
    // the time of the next.
    Watchdog m_watchdog{30};
};

// The values are chosen to be told apart: four different insets, colours with different alpha, a
// tab page other than the first, and a button without height or text colour of its own so that
// both must come from <Default>.
const wchar_t* const kTreeSkin = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200" caption="0,0,0,24" mininfo="200,100" maxinfo="600,400">
  <Font id="0" name="DejaVu Sans" size="12" default="true" />
  <Default name="Button" value="textcolor=&quot;#FF112233&quot; height=&quot;30&quot;" />
  <VerticalLayout name="root" bkcolor="#FF445566" inset="2,3,4,5">
    <Label name="title" text="Hello" textcolor="#80FF0000" align="center" />
    <Button name="ok" text="OK" />
    <MYCONTROL name="mine" width="40" />
    <TabLayout name="tabs" selectedid="1">
      <Control name="page0" />
      <Control name="page1" />
    </TabLayout>
  </VerticalLayout>
</Window>)";

TEST_F(SkinLayerTest, BuilderMakesTheTreeWithClassesAttributesDefaultsAndCallbackControls)
{
    SkinWindow wnd(kTreeSkin);
    ASSERT_NE(Open(wnd), nullptr);
    struct Expect
    {
        const wchar_t* name;
        const wchar_t* cls;
        const wchar_t* parent;
    };
    // A null parent means the parent is not checked; it is used for the root alone.
    const Expect kTree[] = {
        {L"root", L"VerticalLayoutUI", nullptr}, {L"title", L"LabelUI", L"root"},
        {L"ok", L"ButtonUI", L"root"},           {L"mine", L"MyControlUI", L"root"},
        {L"tabs", L"TabLayoutUI", L"root"},      {L"page0", L"ControlUI", L"tabs"},
        {L"page1", L"ControlUI", L"tabs"},
    };
    for (const Expect& e : kTree) {
        CControlUI* c = wnd.Find(e.name);
        ASSERT_NE(c, nullptr) << e.name;
        // Comparing the class name first is what makes the static casts further down valid.
        EXPECT_STREQ(c->GetClass(), e.cls) << e.name;
        if (e.parent) {
            EXPECT_EQ(c->GetParent(), wnd.Find(e.parent)) << e.name;
        }
    }
    auto* title = static_cast<CLabelUI*>(wnd.Find(L"title"));
    EXPECT_EQ(title->GetText(), L"Hello");
    // The alpha byte 0x80 must survive parsing, not just the red, green and blue parts.
    EXPECT_EQ(title->GetTextColor(), 0x80FF0000u);
    // The style is a set of bits, so only the centring bit is tested and the others may be
    // anything.
    EXPECT_TRUE(title->GetTextStyle() & DT_CENTER);
    auto* ok = static_cast<CButtonUI*>(wnd.Find(L"ok"));
    EXPECT_EQ(ok->GetTextColor(), 0xFF112233u); // from <Default>
    EXPECT_EQ(ok->GetFixedHeight(), 30);
    EXPECT_EQ(wnd.Find(L"root")->GetBkColor(), 0xFF445566u);
    auto* tabs = static_cast<CTabLayoutUI*>(wnd.Find(L"tabs"));
    EXPECT_EQ(tabs->GetCurSel(), 1);
    // Selecting page 1 in the skin must also hide page 0, so both the index and the visibility are
    // checked.
    EXPECT_FALSE(wnd.Find(L"page0")->IsVisible());
    EXPECT_TRUE(wnd.Find(L"page1")->IsVisible());
    EXPECT_EQ(wnd.GetPaintManager()->GetInitSize().cx, 300);
    EXPECT_EQ(wnd.GetPaintManager()->GetMaxInfo().cy, 400);
    RECT client;
    GetClientRect(wnd, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
    // Inset 2,3,4,5 inside 300x200; the title is the first row.
    const RECT& rc = wnd.Find(L"title")->GetPos();
    EXPECT_EQ(rc.left, 2);
    // The right edge is the width less the third inset, 300 - 4 = 296, which shows that the label
    // fills the row.
    EXPECT_EQ(rc.top, 3);
    EXPECT_EQ(rc.right, 296);
    DestroyWindow(wnd);
}

struct LayoutCase
{
    const char* what;
    const wchar_t* container; // the layout element with its attributes
    const wchar_t* children;  // children c0.. c2
    // Left, top, right and bottom in client coordinates of a 200 by 200 window, in the order c0,
    // c1, c2.
    RECT expected[3];
};

TEST_F(SkinLayerTest, LayoutsPlaceChildrenByFixedSizesPaddingAndShares)
{
    // Fixed sizes, insets and gaps are taken off first and the rest is shared. In the second case
    // 200 - 20 inset - 10 gaps - 50 fixed leaves 120 for c1, from 35 to 155. In the fourth, 149 is
    // split into 74 and 75, the last child taking the odd pixel. In the fifth, 160 is left for
    // two, c1 insists on 150 and c0 gets 10.
    const LayoutCase kCases[] = {
        {"vertical: fixed, then two shares",
         L"<VerticalLayout>",
         L"<Control name=\"c0\" height=\"40\" /><Control name=\"c1\" /><Control name=\"c2\" />",
         {{0, 0, 200, 40}, {0, 40, 200, 120}, {0, 120, 200, 200}}},
        {"vertical: inset and child padding",
         L"<VerticalLayout inset=\"10,10,10,10\" childpadding=\"5\">",
         L"<Control name=\"c0\" height=\"20\" /><Control name=\"c1\" /><Control name=\"c2\" height=\"30\" />",
         {{10, 10, 190, 30}, {10, 35, 190, 155}, {10, 160, 190, 190}}},
        {"vertical: child padding and fixed width",
         L"<VerticalLayout>",
         L"<Control name=\"c0\" height=\"20\" padding=\"5,5,0,5\" width=\"50\" /><Control name=\"c1\" />"
         L"<Control name=\"c2\" height=\"10\" />",
         {{5, 5, 55, 25}, {0, 30, 200, 190}, {0, 190, 200, 200}}},
        {"horizontal: fixed and shares, odd rest to the last",
         L"<HorizontalLayout>",
         L"<Control name=\"c0\" width=\"51\" /><Control name=\"c1\" /><Control name=\"c2\" />",
         {{0, 0, 51, 200}, {51, 0, 125, 200}, {125, 0, 200, 200}}},
        {"horizontal: min width beats the share",
         L"<HorizontalLayout childpadding=\"10\">",
         L"<Control name=\"c0\" /><Control name=\"c1\" minwidth=\"150\" /><Control name=\"c2\" width=\"20\" />",
         {{0, 0, 10, 200}, {20, 0, 170, 200}, {180, 0, 200, 200}}},
        {"floating child keeps its pos; the others ignore it",
         L"<VerticalLayout>",
         L"<Control name=\"c0\" float=\"true\" pos=\"10,20,60,50\" /><Control name=\"c1\" />"
         L"<Control name=\"c2\" height=\"50\" />",
         {{10, 20, 60, 50}, {0, 0, 200, 150}, {0, 150, 200, 200}}},
        {"tab: the selected page fills, hidden pages are not placed",
         L"<TabLayout selectedid=\"2\" inset=\"1,1,1,1\">",
         L"<Control name=\"c0\" /><Control name=\"c1\" /><Control name=\"c2\" />",
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 199, 199}}},
    };
    for (const LayoutCase& c : kCases) {
        // Cuts the element name out of the opening tag to build the closing one: it starts after
        // "<" and ends before the first space or ">", so a tag with attributes and one without
        // both give "VerticalLayout".
        std::wstring close = std::wstring(c.container).substr(1, std::wstring(c.container).find_first_of(L" >") - 1);
        std::wstring skin = L"<Window size=\"200,200\">" + std::wstring(c.container) + c.children + L"</" + close +
                            L"></Window>";
        SkinWindow wnd(skin);
        ASSERT_NE(Open(wnd), nullptr) << c.what;
        for (int i = 0; i < 3; ++i) {
            std::wstring name = L"c" + std::to_wstring(i);
            CControlUI* ctl = wnd.Find(name.c_str());
            ASSERT_NE(ctl, nullptr) << c.what;
            const RECT& r = ctl->GetPos();
            const RECT& e = c.expected[i];
            // Compares the edges in one expectation so that a failure prints the whole rectangle
            // and not one edge of it.
            EXPECT_TRUE(r.left == e.left && r.top == e.top && r.right == e.right && r.bottom == e.bottom)
                << c.what << ": c" << i << " at " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
        DestroyWindow(wnd);
    }
}

// Shared by several tests. optA starts selected, the slider runs from 0 to 100 so that its middle
// is 50, and the tabs start on page 0; the expected values below depend on these.
const wchar_t* const kNotifySkin = LR"(<Window size="300,200">
  <VerticalLayout>
    <Button name="btn" height="30" text="Go" />
    <HorizontalLayout height="30">
      <Option name="optA" group="g" selected="true" />
      <Option name="optB" group="g" />
    </HorizontalLayout>
    <Edit name="edit" height="24" />
    <Slider name="slider" height="20" min="0" max="100" />
    <TabLayout name="tabs"><Control name="p0" /><Control name="p1" /></TabLayout>
  </VerticalLayout>
</Window>)";

TEST_F(SkinLayerTest, UserActionsNotifyAndCodeChangesDoNotEcho)
{
    SkinWindow wnd(kNotifySkin);
    HWND hwnd = Open(wnd);
    ASSERT_NE(hwnd, nullptr);
    // Drops whatever opening the window sent, so that only the code changes below are judged.
    wnd.m_notes.clear();

    auto* optA = static_cast<COptionUI*>(wnd.Find(L"optA"));
    auto* optB = static_cast<COptionUI*>(wnd.Find(L"optB"));
    auto* edit = static_cast<CEditUI*>(wnd.Find(L"edit"));
    auto* slider = static_cast<CSliderUI*>(wnd.Find(L"slider"));
    auto* tabs = static_cast<CTabLayoutUI*>(wnd.Find(L"tabs"));

    // Code changes: no notifications of the kinds windows react to.
    optB->Selected(true, false);
    // The slider moves to 40 here and not to 50, so the click on its middle later is a real change
    // of value.
    edit->SetText(L"typed by code");
    slider->SetValue(40);
    tabs->SelectItem(0); // already selected
    for (const auto& note : wnd.m_notes) {
        // rfind with start 0 matches only at the beginning of the note, so it tests the type in
        // front of the colon and never the control's name. Other types are allowed to appear.
        EXPECT_TRUE(note.rfind(L"selectchanged", 0) != 0 && note.rfind(L"textchanged", 0) != 0 &&
                    note.rfind(L"valuechanged", 0) != 0 && note.rfind(L"tabselect", 0) != 0)
            << std::string(note.begin(), note.end());
    }
    EXPECT_TRUE(optB->IsSelected());
    EXPECT_FALSE(optA->IsSelected()); // the group still holds one selection
    wnd.m_notes.clear();

    // User actions through the input path, in this order.
    uitest::Click(hwnd, wnd.Find(L"btn"));
    uitest::Click(hwnd, optA);
    POINT sl = uitest::CenterOf(slider);
    // Action 0 presses and action 1 releases, the same codes Click uses after its move with action
    // 3. The value notification is expected once for the pair.
    platform::ui::InjectMouse(hwnd, 0, false, sl.x, sl.y);
    platform::ui::InjectMouse(hwnd, 1, false, sl.x, sl.y);
    // Unlike the earlier call with the page already shown, this one changes the page, and a real
    // change does notify even when code makes it.
    tabs->SelectItem(1);
    std::vector<std::wstring> kinds;
    for (const auto& note : wnd.m_notes) {
        // Clicks move the focus as well; those notes are left out because the test is about the
        // order of the actions themselves.
        if (note.rfind(L"setfocus", 0) != 0 && note.rfind(L"killfocus", 0) != 0)
            kinds.push_back(note);
    }
    // Clicking optA first reports that optB lost the selection, then that optA gained it, and only
    // then the click. A handler of the click therefore sees the group already settled.
    const std::vector<std::wstring> expected = {
        L"click:btn",                                           // button
        L"selectchanged:optB", L"selectchanged:optA", L"click:optA", // option of a group
        L"valuechanged:slider",                                 // slider released
        L"tabselect:tabs",                                      // page change
    };
    EXPECT_EQ(kinds, expected);
    EXPECT_TRUE(optA->IsSelected());
    EXPECT_FALSE(optB->IsSelected());
    EXPECT_EQ(slider->GetValue(), 50);
    DestroyWindow(wnd);
}

// The thumb stays whole inside the slider at both ends, and a click on the
// thumb's middle keeps the value it shows.
TEST_F(SkinLayerTest, SliderThumbStaysInsideAndAClickOnItKeepsTheValue)
{
    SkinWindow wnd(kNotifySkin);
    HWND hwnd = Open(wnd);
    ASSERT_NE(hwnd, nullptr);
    auto* slider = static_cast<CSliderUI*>(wnd.Find(L"slider"));
    const RECT rc = slider->GetPos();
    // Both ends and their neighbours, where a thumb centred on the value would stick out, plus two
    // values from the middle.
    for (int value : {0, 1, 37, 50, 99, 100}) {
        slider->SetValue(value);
        const RECT thumb = slider->GetThumbRect();
        EXPECT_GE(thumb.left, rc.left) << value;
        EXPECT_LE(thumb.right, rc.right) << value;
        const int x = (thumb.left + thumb.right) / 2;
        const int y = (thumb.top + thumb.bottom) / 2;
        platform::ui::InjectMouse(hwnd, 0, false, x, y);
        platform::ui::InjectMouse(hwnd, 1, false, x, y);
        // A pixel position and a value do not map one to one, so rounding may move the value by
        // one step.
        EXPECT_NEAR(slider->GetValue(), value, 1) << value;
    }
    DestroyWindow(wnd);
}

TEST_F(SkinLayerTest, TypingIntoAnEditSendsTextchangedAndReturn)
{
    SkinWindow wnd(kNotifySkin);
    HWND hwnd = Open(wnd);
    ASSERT_NE(hwnd, nullptr);
    auto* edit = static_cast<CEditUI*>(wnd.Find(L"edit"));
    uitest::Click(hwnd, edit); // the native editor appears over the control
    wnd.m_notes.clear();
    POINT pt = uitest::CenterOf(edit);
    // The last argument asks for Return after the text. The two letters give one textchanged each,
    // followed by one return.
    ASSERT_TRUE(platform::ui::InjectTyping(hwnd, pt.x, pt.y, L"ab", true));
    std::vector<std::wstring> kinds;
    for (const auto& note : wnd.m_notes) {
        if (note.rfind(L"setfocus", 0) != 0 && note.rfind(L"killfocus", 0) != 0)
            kinds.push_back(note);
    }
    EXPECT_EQ(kinds, (std::vector<std::wstring>{L"textchanged:edit", L"textchanged:edit", L"return:edit"}));
    EXPECT_EQ(edit->GetText(), L"ab");
    // Focus elsewhere takes the native editor away and keeps the text.
    uitest::Click(hwnd, wnd.Find(L"btn"));
    // With the native editor gone there is nothing at that point to type into, so the call itself
    // must fail and the text stay "ab".
    EXPECT_FALSE(platform::ui::InjectTyping(hwnd, pt.x, pt.y, L"c", false));
    EXPECT_EQ(edit->GetText(), L"ab");
    DestroyWindow(hwnd);
}

TEST_F(SkinLayerTest, QueuedNotificationsArriveLaterInOrderAndDieWithTheirControl)
{
    SkinWindow wnd(kNotifySkin);
    ASSERT_NE(Open(wnd), nullptr);
    wnd.m_notes.clear();
    CPaintManagerUI* pm = wnd.GetPaintManager();
    // The final true queues the notification instead of delivering it inside the call, which is
    // why m_notes is still empty after the three calls.
    pm->SendNotify(wnd.Find(L"btn"), L"first", 0, 0, true);
    pm->SendNotify(wnd.Find(L"btn"), L"second", 0, 0, true);
    auto* doomed = new CControlUI;
    doomed->SetName(L"doomed");
    auto* root = static_cast<CContainerUI*>(pm->GetRoot());
    root->Add(doomed);
    pm->SendNotify(doomed, L"never", 0, 0, true);
    // The pointer is dead after this call. Had the queued "never" stayed behind, its delivery
    // would use a deleted sender.
    root->Remove(doomed); // deletes it with its queued notification
    EXPECT_TRUE(wnd.m_notes.empty());
    ASSERT_TRUE(uitest::PumpUntil([&]() { return wnd.m_notes.size() >= 2; }, 5000));
    // The condition is never true, so this pumps for the full time and gives a stray third
    // notification the chance to show up before the exact comparison.
    uitest::PumpUntil([]() { return false; }, 30);
    const std::vector<std::wstring> expected = {L"first:btn", L"second:btn"};
    EXPECT_EQ(wnd.m_notes, expected);
    DestroyWindow(wnd);
}

TEST_F(SkinLayerTest, ControlTimersFireByTheirOwnIds)
{
    SkinWindow wnd(kNotifySkin);
    ASSERT_NE(Open(wnd), nullptr);
    CPaintManagerUI* pm = wnd.GetPaintManager();
    std::vector<std::pair<std::wstring, UINT>> ticks;
    // Local listener that notes which control and which id a timer tick names.
    struct Sink : INotifyUI
    {
        std::vector<std::pair<std::wstring, UINT>>* out;
        CPaintManagerUI* pm;
        void Notify(TNotifyUI& msg) override
        {
            if (msg.sType == L"timer") {
                out->emplace_back(msg.pSender->GetName(), static_cast<UINT>(msg.wParam));
                // Stops the timer from inside its own tick, so each one fires once and the list
                // can be compared exactly.
                pm->KillTimer(msg.pSender, static_cast<UINT>(msg.wParam));
            }
        }
    } sink;
    sink.out = &ticks;
    sink.pm = pm;
    pm->AddNotifier(&sink);
    ASSERT_TRUE(pm->SetTimer(wnd.Find(L"btn"), 3, 10));
    // Uses id 3 again on purpose: ids belong to the control, so the two timers must not replace or
    // stop one another. The longer interval puts this tick second.
    ASSERT_TRUE(pm->SetTimer(wnd.Find(L"edit"), 3, 20));
    ASSERT_TRUE(uitest::PumpUntil([&]() { return ticks.size() >= 2; }, 5000));
    uitest::PumpUntil([]() { return false; }, 50);
    // The sink lives on the stack of this test and must be unhooked before it goes out of scope.
    pm->RemoveNotifier(&sink);
    const std::vector<std::pair<std::wstring, UINT>> expected = {{L"btn", 3}, {L"edit", 3}};
    EXPECT_EQ(ticks, expected);
    DestroyWindow(wnd);
}

TEST_F(SkinLayerTest, ScrollBarsAppearForContentThatDoesNotFitAndMoveIt)
{
    SkinWindow wnd(LR"(<Window size="200,100"><VerticalLayout name="v" vscrollbar="true">
        <Control name="c0" height="50" /><Control name="c1" height="50" /><Control name="c2" height="50" />
        <Control name="c3" height="50" /><Control name="c4" height="50" /></VerticalLayout></Window>)");
    HWND hwnd = Open(wnd);
    ASSERT_NE(hwnd, nullptr);
    UpdateWindow(hwnd);
    auto* v = static_cast<CVerticalLayoutUI*>(wnd.Find(L"v"));
    CScrollBarUI* bar = v->GetVerticalScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsVisible());
    // Five children of 50 make 250 in a view of 100, which leaves 150 to scroll.
    EXPECT_EQ(bar->GetScrollRange(), 150);
    EXPECT_EQ(wnd.Find(L"c0")->GetPos().right, 200 - bar->GetFixedWidth()); // room for the bar
    EXPECT_EQ(bar->GetPos().left, 200 - bar->GetFixedWidth());

    v->LineDown();
    EXPECT_EQ(v->GetScrollPos().cy, bar->GetLineSize());
    // Scrolling moves the children themselves, so the first one now starts above the view at a
    // negative position.
    EXPECT_EQ(wnd.Find(L"c0")->GetPos().top, -bar->GetLineSize());
    v->EndDown();
    EXPECT_EQ(v->GetScrollPos().cy, 150);
    // The last child ends at 250 in the content, and 250 - 150 is exactly the lower edge of the
    // view.
    EXPECT_EQ(wnd.Find(L"c4")->GetPos().bottom, 100);
    // The wheel over the content scrolls up again.
    POINT pt{50, 50};
    // The wheel message carries screen coordinates, unlike the injected mouse input below.
    ClientToScreen(hwnd, &pt);
    // The high word holds the wheel distance; 120 is one notch away from the user, and a notch is
    // worth three lines.
    SendMessageW(hwnd, WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, MAKELPARAM(pt.x, pt.y));
    EXPECT_EQ(v->GetScrollPos().cy, 150 - 3 * bar->GetLineSize());
    // Dragging the thumb to the top through the input path.
    RECT thumb = bar->GetThumbRect();
    int x = (thumb.left + thumb.right) / 2;
    int y = (thumb.top + thumb.bottom) / 2;
    platform::ui::InjectMouse(hwnd, 0, false, x, y);
    // Goes far above the window, so the position has to be held at 0 rather than run negative.
    platform::ui::InjectMouse(hwnd, 3, false, x, y - 200);
    platform::ui::InjectMouse(hwnd, 1, false, x, y - 200);
    EXPECT_EQ(v->GetScrollPos().cy, 0);
    // Content that fits again hides the bar.
    static_cast<CContainerUI*>(v)->RemoveAt(4);
    // Removing from the back keeps the remaining indexes valid. Two children are left, 2 x 50 =
    // 100, which just fits.
    static_cast<CContainerUI*>(v)->RemoveAt(3);
    static_cast<CContainerUI*>(v)->RemoveAt(2);
    // The bar is not required to vanish inside RemoveAt, so messages are pumped until the new
    // layout has been made.
    EXPECT_TRUE(uitest::PumpUntil([bar]() { return !bar->IsVisible(); }, 5000));
    EXPECT_EQ(wnd.Find(L"c0")->GetPos().right, 200);
    DestroyWindow(hwnd);
}

// Escape closes a window unless the window's own message handler keeps the key.
TEST_F(SkinLayerTest, EscapeClosesUnlessTheWindowsHandlerKeepsIt)
{
    struct KeepsKeys : SkinWindow
    {
        using SkinWindow::SkinWindow;
        LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override
        {
            if (msg == WM_KEYDOWN && wParam == VK_ESCAPE) {
                // Setting handled ends the processing of the key here, before the base class can
                // turn it into a close. Other messages still take the normal path.
                handled = true;
                return 0;
            }
            return SkinWindow::MessageHandler(msg, wParam, lParam, handled);
        }
    };
    KeepsKeys keeps(kNotifySkin);
    HWND kept = Open(keeps);
    ASSERT_NE(kept, nullptr);
    SendMessageW(kept, WM_KEYDOWN, VK_ESCAPE, 0);
    // Gives a close that was merely queued the time to happen, otherwise the window could pass as
    // alive too early.
    uitest::PumpUntil([]() { return false; }, 20);
    EXPECT_TRUE(IsWindow(kept));
    DestroyWindow(kept);

    SkinWindow plain(kNotifySkin);
    HWND hwnd = Open(plain);
    ASSERT_NE(hwnd, nullptr);
    SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(uitest::PumpUntil([hwnd]() { return !IsWindow(hwnd); }, 2000));
}

TEST_F(SkinLayerTest, DeletingTheWindowObjectFirstClosesItsWindow)
{
    auto wnd = std::make_unique<SkinWindow>(kNotifySkin);
    // Kept as a plain handle because the object is gone by the time the checks ask about the
    // window.
    HWND hwnd = Open(*wnd);
    ASSERT_NE(hwnd, nullptr);
    uitest::Click(hwnd, wnd->Find(L"edit")); // with a native editor inside
    wnd.reset();
    // Checked without pumping: the window must be gone when the destructor returns, as a later
    // message would reach a deleted object.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(PostMessageW(hwnd, WM_USER + 1, 0, 0), FALSE);
    uitest::PumpUntil([]() { return false; }, 20); // pending clean-up runs
}

TEST_F(SkinLayerTest, LayeredWindowsDropTheirColourKeyOrShowTheirOwnPixels)
{
    SkinWindow wnd(L"<Window size=\"40,20\"><HorizontalLayout><Control bkcolor=\"#FF000000\" />"
                   L"<Control bkcolor=\"#FFFF0000\" /></HorizontalLayout></Window>");
    HWND hwnd = Open(wnd);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(SetLayeredWindowAttributes(hwnd, 0, 0, LWA_COLORKEY), FALSE); // not layered yet
    ASSERT_TRUE(SetWindowExStyle(hwnd, WS_EX_LAYERED));
    ASSERT_TRUE(SetLayeredWindowAttributes(hwnd, 0x00000000, 0, LWA_COLORKEY)); // black is the key
    // The two controls share the 40 pixels, so x = 5 lies in the black half and x = 30 in the red
    // one. Only the alpha byte counts for a keyed pixel.
    EXPECT_EQ(platform::ui::GetWindowPixel(hwnd, 5, 10) >> 24, 0u);             // black: see-through
    EXPECT_EQ(platform::ui::GetWindowPixel(hwnd, 30, 10), 0xFFFF0000u);         // red stays

    // Row by row from the top, alpha in the high byte: green and clear above, blue and green
    // below.
    const uint32_t pixels[] = {0xFF00FF00, 0x00000000, 0xFF0000FF, 0xFF00FF00};
    ASSERT_TRUE(UpdateLayeredWindowBits(hwnd, 10, 10, 2, 2, pixels));
    RECT client;
    GetClientRect(hwnd, &client);
    // The window takes the size of the picture it was given, shrinking from 40 by 20 to 2 by 2.
    EXPECT_EQ(client.right, 2);
    EXPECT_EQ(client.bottom, 2);
    EXPECT_EQ(platform::ui::GetWindowPixel(hwnd, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(platform::ui::GetWindowPixel(hwnd, 1, 0) >> 24, 0u);
    EXPECT_EQ(platform::ui::GetWindowPixel(hwnd, 0, 1), 0xFF0000FFu);
    DestroyWindow(hwnd);
}

TEST_F(SkinLayerTest, ASkinPictureIsDecodedIntoTheMemoryThatKeepsIt)
{
    // A picture the skin shows is kept decoded; decoding it into a second
    // buffer and copying it over touched twice its size, and a whole class
    // starting on one machine pays that in every client.
    constexpr int kSide = 1500;
    testsupport::TempDir dir;
    const std::string file = dir.Path() + "big.png";
    QImage picture(kSide, kSide, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 0, 128)); // half-transparent red
    ASSERT_TRUE(picture.save(QString::fromStdString(file)));
    const std::wstring skin = L"<Window size=\"40,20\"><HorizontalLayout bkcolor=\"#FF0000FF\" bkimage=\"" +
                              std::wstring(file.begin(), file.end()) + L"\" /></Window>";
    SkinWindow wnd(skin);
    rusage before{};
    // Read after the picture is saved, so that the memory used to make and encode it is not
    // counted.
    getrusage(RUSAGE_SELF, &before);
    HWND hwnd = Open(wnd);
    ASSERT_NE(hwnd, nullptr);
    const uint32_t pixel = platform::ui::GetWindowPixel(hwnd, 5, 5);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Four bytes per pixel: 1500 x 1500 x 4 is 9,000,000 bytes, or 2197 pages of 4096 bytes.
    const long pages = static_cast<long>(kSide) * kSide * 4 / sysconf(_SC_PAGESIZE);
    const long touched = after.ru_minflt - before.ru_minflt;
    std::printf("a %ld-page picture: %ld pages touched\n", pages, touched);
    // Minor faults count pages touched for the first time. One decoded copy needs about 2197 and
    // two about 4394, so a limit of one and a half, 3295, separates them and leaves room for
    // opening the window.
    EXPECT_LT(touched, pages * 3 / 2);
    // Red at half strength over blue, as the picture's alpha says.
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 128, 2);
    EXPECT_EQ((pixel >> 8) & 0xFF, 0u);
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 127, 2);
    DestroyWindow(hwnd);
}

struct BadSkinCase
{
    const char* what;
    const wchar_t* skin;
    // Part of the log line that this skin must cause.
    const wchar_t* logged;
};

TEST_F(SkinLayerTest, BadSkinsLogAClearErrorAndTheWindowStillOpens)
{
    const BadSkinCase kCases[] = {
        {"missing file", L"NoSuchSkin.xml", L"cannot be opened"},
        {"malformed XML", L"<Window size=\"100,100\"><VerticalLayout></Window>", L"not well-formed XML"},
        {"unknown attribute", L"<Window><VerticalLayout name=\"r\" wobble=\"3\" /></Window>",
         L"\"wobble\"=\"3\" is unknown to VerticalLayoutUI"},
        {"unknown element", L"<Window><VerticalLayout name=\"r\"><Gizmo /></VerticalLayout></Window>",
         L"<Gizmo> (line 1) is unknown"},
        {"no control at all", L"<Window size=\"100,100\" />", L"has no control"},
    };
    for (const BadSkinCase& c : kCases) {
        {
            // The inner block releases the lock before the window opens; CaptureLog needs it while
            // the skin is parsed. Clearing per case keeps an earlier line from satisfying this
            // one.
            std::lock_guard guard(g_logLock);
            g_log.clear();
        }
        SkinWindow wnd(c.skin);
        HWND hwnd = Open(wnd);
        ASSERT_NE(hwnd, nullptr) << c.what;
        EXPECT_TRUE(IsWindowVisible(hwnd)) << c.what;
        // Even a skin that yields no control must leave a root, so code that uses it after opening
        // does not meet null.
        EXPECT_NE(wnd.GetPaintManager()->GetRoot(), nullptr) << c.what;
        EXPECT_TRUE(LogHas(c.logged)) << c.what;
        DestroyWindow(hwnd);
    }
}

TEST_F(SkinLayerTest, LanguageIdsTakeTheTableTextAndTheSkinTextStaysTheFallback)
{
    // An empty string is how the lookup says it has no text for an id, and 999 takes that way to
    // the skin's own text.
    platform::SetTextLookup([](int id) -> std::wstring {
        switch (id) {
        case 108: return L"上课";
        case 2: return L"关闭";
        default: return {};
        }
    });
    {
        std::lock_guard guard(g_logLock);
        g_log.clear();
    }
    SkinWindow wnd(LR"(<Window size="300,200"><VerticalLayout name="root">
        <Button name="known" text="Begin class" textid="108" tooltip="Close" tooltipid="2" />
        <Button name="idFirst" textid="108" text="Begin class" />
        <Label name="missing" text="Question" textid="999" />
        <Label name="typo" text="Question" textid="1o8" />
      </VerticalLayout></Window>)");
    ASSERT_NE(Open(wnd), nullptr);
    // Removed before the checks, which shows that the controls keep the text they got while the
    // skin was built. It also keeps the table from reaching later tests.
    platform::SetTextLookup(nullptr);
    const struct
    {
        const wchar_t* name;
        const wchar_t* text;
        const wchar_t* tooltip;
    } kCases[] = {
        {L"known", L"上课", L"关闭"},
        {L"idFirst", L"上课", L""},     // the id wins wherever it stands
        {L"missing", L"Question", L""}, // no text for the id: the skin's own
        {L"typo", L"Question", L""},    // no id at all: the skin's own, and a log line
    };
    for (const auto& c : kCases) {
        CControlUI* control = wnd.GetPaintManager()->FindControl(c.name);
        ASSERT_NE(control, nullptr);
        SCOPED_TRACE(testing::Message() << "case " << (&c - kCases));
        EXPECT_EQ(control->GetText(), c.text);
        EXPECT_EQ(control->GetToolTip(), c.tooltip);
    }
    // "1o8" has a letter in the middle and must be refused as a whole, not read as 1.
    EXPECT_TRUE(LogHas(L"names no language id in textid=\"1o8\""));
    // The id attributes themselves must be known to both buttons and labels.
    EXPECT_FALSE(LogHas(L"is unknown to"));
}

} // namespace
