// The skinned message box: pages, icons and default buttons per type, result
// codes per button, other ways of closing, sizing, the caption flash and a
// rendered picture checked at chosen points.
#include "UiTestSupport.h"

#include "client/controls/KRMBIcon.h"
#include "client/controls/KRMBText.h"
#include "client/controls/KRMessageBox.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using namespace DuiLib;
using uitest::DriverWindow;
using uitest::Watchdog;

CKRMessageBox* FindBox()
{
    return dynamic_cast<CKRMessageBox*>(platform::ui::WindowFromHandle(FindWindowW(L"__KRMessageBox__", L"KRMessageBox")));
}

template <class T>
T* Find(CKRMessageBox* box, const wchar_t* name)
{
    return dynamic_cast<T*>(box->GetPaintManager()->FindControl(name));
}

// The button `n` (from 1) of button set `set`, in whichever look it shows.
CControlUI* Button(CKRMessageBox* box, int set, int n)
{
    std::wstring tab = L"DefBtnTab" + std::to_wstring(set) + L"_" + std::to_wstring(n);
    auto* t = Find<CTabLayoutUI>(box, tab.c_str());
    return t ? t->GetItemAt(t->GetCurSel()) : nullptr;
}

// An owner with a caption row, so clicks on it are frame clicks.
class OwnerWindow : public WindowImplBase
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoBoxOwner__"; }

protected:
    CDuiString GetSkinFolder() override { return L"skin\\"; }
    CDuiString GetSkinFile() override
    {
        return L"<Window size=\"640,480\" caption=\"0,0,0,40\"><VerticalLayout bkcolor=\"#FF808080\">"
               L"<Control height=\"40\" bkcolor=\"#FF202020\" /><Control /></VerticalLayout></Window>";
    }
};

class MessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::UseSourceSkins();
        ASSERT_NE(m_driver.Create(nullptr, L"driver", 0, 0), nullptr);
    }

    // Shows a box of `type`; `inside` runs while its loop runs.
    int Show(UINT type, std::function<void(CKRMessageBox*)> inside, const std::wstring& text = L"Message text",
             const std::wstring& caption = L"Caption")
    {
        m_driver.Run([inside]() {
            CKRMessageBox* box = FindBox();
            ASSERT_NE(box, nullptr);
            inside(box);
        });
        return ShowMessageBox(m_driver, text, caption, type);
    }

    Watchdog m_watchdog{30};
    DriverWindow m_driver;
};

struct TypeCase
{
    UINT type;
    int page;            // of "MBBtnTab"
    const wchar_t* icon; // attribute whose image the icon shows; null: "MBIconTab" on page 1
    int defaultButton;   // from 1
};

TEST_F(MessageBoxTest, TypeBitsChooseButtonPageIconAndFocusedDefaultButton)
{
    const TypeCase kCases[] = {
        {0x00, 1, nullptr, 1},         {0x01, 2, nullptr, 1},          {0x02, 0, nullptr, 1},
        {0x03, 5, nullptr, 1},         {0x04, 4, nullptr, 1},          {0x05, 3, nullptr, 1},
        {0x06, 1, nullptr, 1},         {0x55, 3, L"iconerror", 1},     {0x171, 2, L"iconwarning", 2},
        {0x90, 1, nullptr, 1},         {0x10, 1, L"iconstop", 1},      {0x20, 1, L"iconquestion", 1},
        {0x30, 1, L"iconexclamation", 1}, {0x40, 1, L"iconinformation", 1}, {0x60, 1, L"iconhand", 1},
        {0x80, 1, L"iconasterisk", 1}, {0x203, 5, nullptr, 3},
    };
    for (const TypeCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "type 0x" << std::hex << c.type);
        int result = Show(c.type, [&c](CKRMessageBox* box) {
            auto* btnTab = Find<CTabLayoutUI>(box, L"MBBtnTab");
            ASSERT_NE(btnTab, nullptr);
            EXPECT_EQ(btnTab->GetCurSel(), c.page);
            auto* icon = Find<CKRMBIcon>(box, L"MessageIcon");
            auto* iconTab = Find<CTabLayoutUI>(box, L"MBIconTab");
            if (c.icon) {
                EXPECT_EQ(icon->GetBkImage(), icon->GetIconImage(c.icon));
                EXPECT_FALSE(icon->GetBkImage().empty());
                EXPECT_EQ(iconTab->GetCurSel(), 0);
            } else {
                EXPECT_TRUE(icon->GetBkImage().empty());
                EXPECT_EQ(iconTab->GetCurSel(), 1);
            }
            std::wstring defName = L"DefBtnTab" + std::to_wstring(c.page + 1) + L"_" + std::to_wstring(c.defaultButton);
            auto* defTab = Find<CTabLayoutUI>(box, defName.c_str());
            ASSERT_NE(defTab, nullptr);
            EXPECT_EQ(defTab->GetCurSel(), 1);
            EXPECT_EQ(box->GetPaintManager()->GetFocus(), defTab->GetItemAt(1));
            EXPECT_EQ(Find<CLabelUI>(box, L"CaptionTitle")->GetText(), L"Caption");
            EXPECT_EQ(Find<CKRMBText>(box, L"MessageText")->GetText(), L"Message text");
            box->Close(); // not a button: result 0
        });
        EXPECT_EQ(result, 0);
    }
}

struct ButtonCase
{
    UINT type;
    int button; // from 1; 0: the close button
    int result;
};

TEST_F(MessageBoxTest, EachButtonAnswersItsCodeAndTheCloseButtonEight)
{
    const ButtonCase kCases[] = {
        {0x00, 1, IDOK},    {0x01, 1, IDOK},     {0x01, 2, IDCANCEL}, {0x02, 1, IDABORT}, {0x02, 2, IDRETRY},
        {0x02, 3, IDIGNORE}, {0x03, 1, IDYES},   {0x03, 2, IDNO},     {0x03, 3, IDCANCEL}, {0x04, 1, IDYES},
        {0x04, 2, IDNO},    {0x55, 1, IDRETRY},  {0x55, 2, IDCANCEL}, {0x55, 0, 8},        {0x171, 2, IDCANCEL},
        {0x00, 0, 8},
    };
    for (const ButtonCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "type 0x" << std::hex << c.type << " button " << c.button);
        int result = Show(c.type, [&c](CKRMessageBox* box) {
            int set = Find<CTabLayoutUI>(box, L"MBBtnTab")->GetCurSel() + 1;
            CControlUI* target = c.button ? Button(box, set, c.button) : Find<CControlUI>(box, L"closebtn");
            ASSERT_NE(target, nullptr);
            uitest::Click(box->GetHWND(), target);
        });
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(MessageBoxTest, ButtonNamesCountOnlyByTheirBeginning)
{
    std::vector<int> seen;
    int result = Show(0x00, [&seen](CKRMessageBox* box) {
        CControlUI* ok = Button(box, 2, 1);
        ok->SetName(L"MyOkBtn");
        uitest::Click(box->GetHWND(), ok);
        seen.push_back(box->GetResult()); // neither closes nor sets a result
        EXPECT_TRUE(IsWindow(box->GetHWND()));
        ok->SetName(L"OkBtnExtra");
        uitest::Click(box->GetHWND(), ok);
        seen.push_back(box->GetResult());
    });
    EXPECT_EQ(seen, (std::vector<int>{0, IDOK}));
    EXPECT_EQ(result, IDOK);
}

TEST_F(MessageBoxTest, ClosingOtherwiseAnswersZeroAndReenablesTheOwner)
{
    int result = Show(0x01, [this](CKRMessageBox* box) {
        EXPECT_FALSE(IsWindowEnabled(m_driver));
        SendMessageW(box->GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(IsWindowEnabled(m_driver));
    EXPECT_EQ(FindBox(), nullptr);
}

TEST_F(MessageBoxTest, QuitDuringTheBoxEndsItAndIsPostedAgain)
{
    int result = Show(0x00, [](CKRMessageBox*) { PostQuitMessage(4); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(FindBox(), nullptr);
    MSG msg;
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 4u);
}

TEST_F(MessageBoxTest, TextSizesTheBoxByRatioAndWrapsAtTheMaximumWidth)
{
    // A text a few lines long: a block about as much wider than high as the
    // skin's ratio asks, within limits, and the window grows with it so none
    // of it is cut off.
    std::wstring medium;
    for (int i = 0; i < 12; ++i)
        medium += L"classroom words ";
    Show(0x40,
         [](CKRMessageBox* box) {
             auto* text = Find<CKRMBText>(box, L"MessageText");
             double w = text->GetFixedWidth();
             double h = text->GetFixedHeight();
             ASSERT_GT(h, 0);
             const double rate = text->GetTextXYRate();
             EXPECT_GT(w / h, rate * 0.5);
             EXPECT_LT(w / h, rate * 1.75);
             RECT client;
             GetClientRect(box->GetHWND(), &client);
             SIZE maxInfo = box->GetPaintManager()->GetMaxInfo();
             EXPECT_LE(client.right, maxInfo.cx);
             UpdateWindow(box->GetHWND());
             EXPECT_LE(text->GetPos().right, client.right);
             EXPECT_LE(text->GetPos().bottom, client.bottom);
             platform::ui::SaveWindowPng(box->GetHWND(), std::string(KIRAVO_TEST_OUTPUT) + "/MessageBox_text.png");
             box->Close();
         },
         medium);

    // A text far too long: the window takes its maximum width and the text wraps.
    std::wstring longText;
    for (int i = 0; i < 300; ++i)
        longText += L"overflowing ";
    Show(0x00,
         [](CKRMessageBox* box) {
             RECT client;
             GetClientRect(box->GetHWND(), &client);
             EXPECT_EQ(client.right, box->GetPaintManager()->GetMaxInfo().cx);
             auto* text = Find<CKRMBText>(box, L"MessageText");
             EXPECT_LE(text->GetWidth(), box->GetPaintManager()->GetMaxInfo().cx);
             box->Close();
         },
         longText);

    // A short text: narrower than the minimum, so the alignment controls show.
    Show(0x00,
         [](CKRMessageBox* box) {
             EXPECT_TRUE(Find<CControlUI>(box, L"LeftAlignCtrl")->IsVisible());
             EXPECT_TRUE(Find<CControlUI>(box, L"RightAlignCtrl")->IsVisible());
             RECT client;
             GetClientRect(box->GetHWND(), &client);
             EXPECT_GE(client.right, box->GetPaintManager()->GetMinInfo().cx);
             box->Close();
         },
         L"OK?");
}

// A sentence reads on one or two lines of a box sized to it, and without an
// icon the text starts at the margin where the icon would stand.
struct SentenceCase
{
    UINT type;
    const wchar_t* text;
};

TEST_F(MessageBoxTest, ASentenceTakesAtMostTwoLinesAndNoEmptyIconColumn)
{
    const SentenceCase kCases[] = {
        {0x00, L"No microphone or speaker detected. Please check your audio devices and try again."},
        {0x01, L"Are you sure you want to delete the chat records of this class?"},
        {0x00, L"未检测到麦克风或扬声器，请检查音频设备后重试。"},
        {0x30, L"No microphone or speaker detected. Please check your audio devices and try again."},
        {0x20, L"确定要清除当前页的内容吗？清除后无法恢复。"},
    };
    int n = 0;
    for (const SentenceCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "type 0x" << std::hex << c.type);
        const std::string png = std::string(KIRAVO_TEST_OUTPUT) + "/MessageBox_sentence" + std::to_string(++n) + ".png";
        Show(c.type,
             [&png](CKRMessageBox* box) {
                 HWND hwnd = box->GetHWND();
                 UpdateWindow(hwnd);
                 platform::ui::SaveWindowPng(hwnd, png);
                 RECT client;
                 GetClientRect(hwnd, &client);
                 const RECT area = Find<CControlUI>(box, L"PromptAreaHorz")->GetPos();
                 uitest::Picture shot = uitest::Grab(hwnd);
                 // The ink's height in lines: two lines span less than two line
                 // pitches (one pitch and a glyph), three lines more.
                 auto* text = Find<CKRMBText>(box, L"MessageText");
                 const int pitch = text->MeasureText(100000).cy - 6; // one line, without the top padding
                 int firstInk = client.right;
                 int top = -1;
                 int bottom = -1;
                 for (int y = area.top; y < area.bottom; ++y) {
                     for (int x = 1; x < client.right - 1; ++x) {
                         if (uitest::Near(shot.At(x, y), 0xFFFFFFFF, 60))
                             continue;
                         firstInk = std::min(firstInk, x);
                         if (x >= text->GetPos().left) { // the text's ink, not the icon's
                             top = top < 0 ? y : top;
                             bottom = y;
                         }
                     }
                 }
                 ASSERT_GE(top, 0);
                 EXPECT_LT(bottom - top + 1, 2 * pitch) << "pitch " << pitch;
                 // The last line is whole: glyphs of a fallback face (Chinese)
                 // are not cut at the text's bottom edge, where only a Latin
                 // descender may reach.
                 const RECT t = text->GetPos();
                 int edgeInk = 0;
                 for (int x = t.left; x < t.right; ++x)
                     edgeInk += !uitest::Near(shot.At(x, t.bottom - 1), 0xFFFFFFFF, 60);
                 EXPECT_LT(edgeInk, (t.right - t.left) / 10);
                 // Inside the 20-pixel margin (and the 1-pixel frame), not a column further.
                 EXPECT_LE(firstInk, 1 + 20 + 4);
                 EXPECT_LE(text->GetPos().right, client.right);
                 EXPECT_LE(text->GetPos().bottom, area.bottom);
                 box->Close();
             },
             c.text);
    }
}

// A text taller than the largest box: the box keeps to its maximum and to the
// screen, and the text keeps every line and scrolls.
TEST_F(MessageBoxTest, ATallTextScrollsInsideABoxThatStaysOnTheScreen)
{
    std::wstring tall;
    for (int i = 1; i <= 60; ++i)
        tall += L"Line " + std::to_wstring(i) + L" of the notice\n";
    Show(0x30,
         [](CKRMessageBox* box) {
             HWND hwnd = box->GetHWND();
             UpdateWindow(hwnd);
             RECT client, window;
             GetClientRect(hwnd, &client);
             GetWindowRect(hwnd, &window);
             const RECT work = GetWorkArea(hwnd);
             EXPECT_LE(client.bottom, box->GetPaintManager()->GetMaxInfo().cy);
             EXPECT_GE(window.left, work.left);
             EXPECT_GE(window.top, work.top);
             EXPECT_LE(window.right, work.right);
             EXPECT_LE(window.bottom, work.bottom);

             auto* text = Find<CKRMBText>(box, L"MessageText");
             auto* scroll = Find<CContainerUI>(box, L"MessageTextScroll");
             ASSERT_NE(text, nullptr);
             ASSERT_NE(scroll, nullptr);
             ASSERT_NE(scroll->GetVerticalScrollBar(), nullptr);
             EXPECT_TRUE(scroll->GetVerticalScrollBar()->IsVisible());
             // All 60 lines are laid out; the area shows part of them.
             EXPECT_EQ(text->GetFixedHeight(), text->MeasureText(text->GetFixedWidth()).cy);
             EXPECT_GT(text->GetHeight(), 2 * scroll->GetHeight());
             EXPECT_LE(scroll->GetPos().bottom, client.bottom);
             EXPECT_LE(scroll->GetPos().right, client.right);
             EXPECT_EQ(scroll->GetScrollPos().cy, 0);
             ASSERT_GT(scroll->GetScrollRange().cy, 0);
             platform::ui::SaveWindowPng(hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/MessageBox_tall.png");

             // The wheel over the text scrolls it; at the end the last line shows.
             POINT over = uitest::CenterOf(scroll);
             ClientToScreen(hwnd, &over);
             SendMessageW(hwnd, WM_MOUSEWHEEL, static_cast<WPARAM>(MAKELPARAM(0, static_cast<WORD>(-120))), MAKELPARAM(over.x, over.y));
             EXPECT_GT(scroll->GetScrollPos().cy, 0);
             scroll->SetScrollPos(scroll->GetScrollRange());
             UpdateWindow(hwnd);
             EXPECT_LE(text->GetPos().bottom, scroll->GetPos().bottom);
             EXPECT_GE(text->GetPos().bottom, scroll->GetPos().bottom - 20);
             // Lines scrolled out of the area are not drawn over the (white) caption.
             const RECT& area = scroll->GetPos();
             for (int x = area.left; x < area.right; x += 4)
                 EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(hwnd, x, 15), 0xFFFFFFFF)) << x;
             for (int x = area.left; x < area.right - 20; x += 4)
                 EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(hwnd, x, area.top - 2), 0xFFFFFFFF)) << x;
             platform::ui::SaveWindowPng(hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/MessageBox_tall_end.png");
             box->Close();
         },
         tall);
}

// Records the pages "CaptionBkTab" goes to.
struct FlashRecorder : INotifyUI
{
    std::vector<int> pages;
    void Notify(TNotifyUI& msg) override
    {
        if (msg.sType == L"tabselect" && msg.pSender && msg.pSender->GetName() == L"CaptionBkTab")
            pages.push_back(static_cast<int>(msg.wParam));
    }
};

TEST_F(MessageBoxTest, AClickOnTheOwnersFrameFlashesTheCaptionAClickInsideDoesNot)
{
    OwnerWindow owner;
    HWND ownerHwnd = owner.Create(nullptr, L"owner", WS_VISIBLE, 0);
    ASSERT_NE(ownerHwnd, nullptr);
    FlashRecorder recorder;
    std::vector<int> insidePages;
    int result = 0;
    m_driver.Run([&]() {
        CKRMessageBox* box = FindBox();
        ASSERT_NE(box, nullptr);
        box->GetPaintManager()->AddNotifier(&recorder);
        // Inside the box's own caption: no flash.
        platform::ui::InjectMouse(box->GetHWND(), 0, false, 20, 10);
        platform::ui::InjectMouse(box->GetHWND(), 1, false, 20, 10);
        uitest::PumpUntil([]() { return false; }, 120);
        insidePages = recorder.pages;
        // On the owner's caption, outside the box.
        platform::ui::InjectMouse(ownerHwnd, 0, false, 5, 5);
        uitest::PumpUntil([&]() { return recorder.pages.size() >= 6; }, 5000);
        uitest::PumpUntil([]() { return false; }, 120); // the timer is gone: no seventh change
        box->GetPaintManager()->RemoveNotifier(&recorder);
        box->Close();
    });
    result = ShowMessageBox(ownerHwnd, L"Flash", L"Caption", 0);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(insidePages.empty());
    EXPECT_EQ(recorder.pages, (std::vector<int>{1, 0, 1, 0, 1, 0}));
    DestroyWindow(ownerHwnd);
}

// Points of a 32 x 32 message-box picture, in its own pixels, with the colour
// each must show: the disc (or plate) and the mark on it.
struct IconSpot
{
    int x;
    int y;
    uint32_t color;
};

struct IconCase
{
    UINT type;
    int set;        // button set shown (page of "MBBtnTab" + 1)
    int defButton;  // from 1
    std::vector<IconSpot> spots;
};

constexpr uint32_t kRed = 0xFFDC2626;
constexpr uint32_t kBlue = 0xFF2563EB;
constexpr uint32_t kAmber = 0xFFF59E0B;
constexpr uint32_t kInk = 0xFF1F2937;
constexpr uint32_t kWhite = 0xFFFFFFFF;

TEST_F(MessageBoxTest, RenderedBoxShowsEachIconsOwnPictureCaptionAndDefaultButton)
{
    // Each picture is told from the others by where its mark is: the cross of
    // error crosses the middle, the bar of stop runs level, the hand's finger
    // stands where neither has ink, the question mark's hook is where the
    // exclamation's stem would be empty and the other way round.
    const IconCase kCases[] = {
        {0x55, 4, 1, {{4, 16, kRed}, {15, 15, kWhite}, {15, 9, kRed}, {10, 16, kRed}}},      // error, Retry/Cancel
        {0x50, 2, 1, {{4, 16, kRed}, {15, 15, kWhite}, {15, 9, kRed}, {10, 16, kRed}}},      // error
        {0x10, 2, 1, {{15, 9, kRed}, {15, 16, kWhite}, {10, 16, kWhite}, {15, 22, kRed}}},   // stop
        {0x60, 2, 1, {{4, 16, kRed}, {14, 11, kWhite}, {21, 8, kRed}, {8, 9, kRed}}},        // hand
        {0x20, 2, 1, {{4, 16, kBlue}, {15, 23, kWhite}, {11, 12, kWhite}, {15, 13, kBlue}}}, // question
        {0x40, 2, 1, {{4, 16, kBlue}, {15, 9, kWhite}, {15, 18, kWhite}, {11, 12, kBlue}}},  // information
        {0x80, 2, 1, {{4, 16, kBlue}, {15, 9, kWhite}, {15, 18, kWhite}, {11, 12, kBlue}}},  // asterisk
        {0x30, 2, 1, {{8, 27, kAmber}, {15, 14, kInk}, {15, 23, kInk}, {11, 14, kAmber}}},   // exclamation
        {0x71, 3, 1, {{8, 27, kAmber}, {15, 14, kInk}, {15, 23, kInk}, {11, 14, kAmber}}},   // warning, OK/Cancel
    };
    for (const IconCase& c : kCases) {
        SCOPED_TRACE(c.type);
        Show(c.type, [&c](CKRMessageBox* box) {
            HWND hwnd = box->GetHWND();
            char name[64];
            snprintf(name, sizeof name, "/MessageBox_0x%02X.png", c.type);
            ASSERT_TRUE(platform::ui::SaveWindowPng(hwnd, std::string(KIRAVO_TEST_OUTPUT) + name));
            if (c.type == 0x20) {
                ASSERT_TRUE(
                    platform::ui::SaveWindowPng(hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/MessageBox_0x20@2x.png", 2.0));
            }
            uitest::Picture shot = uitest::Grab(hwnd);
            // Light caption, white message area.
            EXPECT_TRUE(uitest::Near(shot.At(4, 20), kWhite)) << std::hex << shot.At(4, 20);
            EXPECT_TRUE(uitest::Near(shot.At(8, 70), kWhite));
            const RECT& icon = Find<CControlUI>(box, L"MessageIcon")->GetPos();
            ASSERT_EQ(icon.right - icon.left, 32);
            for (const IconSpot& s : c.spots) {
                uint32_t pixel = shot.At(icon.left + s.x, icon.top + s.y);
                EXPECT_TRUE(uitest::Near(pixel, s.color, 40)) << s.x << "," << s.y << " " << std::hex << pixel;
            }
            // The default button in the accent colour, the others white.
            const int buttons = c.set == 4 || c.set == 3 ? 2 : 1;
            for (int n = 1; n <= buttons; ++n) {
                const RECT& rc = Button(box, c.set, n)->GetPos();
                uint32_t pixel = shot.At(rc.left + 5, (rc.top + rc.bottom) / 2);
                EXPECT_TRUE(uitest::Near(pixel, n == c.defButton ? kBlue : kWhite)) << n << " " << std::hex << pixel;
            }
            box->Close();
        }, L"确定要清除当前页的内容吗？清除后无法恢复。", L"提示");
    }
}

} // namespace
