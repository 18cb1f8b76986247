// The suite's look as the UI layer draws it: Chinese, Japanese and Korean
// text in real glyphs with the skins' font list, SVG icons sharp at 2x,
// bitmap twins for 2x screens, cursors per control, alternate row colours.
#include "UiTestSupport.h"
#include "tests/support/TempDir.h"

#include "client/controls/ControlFactory.h"
#include "client/controls/PaintControlUI.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using testsupport::ReadAll;

using namespace DuiLib;

// The family list every skin names for its fonts.
constexpr const wchar_t* kFamilies = L"DejaVu Sans,Noto Sans CJK SC";

class LookWindow : public WindowImplBase
{
public:
    explicit LookWindow(std::wstring skin) : m_skin(std::move(skin)) {}
    LPCTSTR GetWindowClassName() const override { return L"__KiravoLookTest__"; }
    CControlUI* CreateControl(LPCTSTR className) override { return CreateClientControl(className); }
    CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }

protected:
    CDuiString GetSkinFolder() override { return L"skin\\"; }
    CDuiString GetSkinFile() override { return m_skin; }

private:
    std::wstring m_skin;
};

class LookTest : public ::testing::Test
{
protected:
    void SetUp() override { uitest::UseSourceSkins(); }
    void Open(const std::wstring& skin)
    {
        m_wnd = std::make_unique<LookWindow>(skin);
        m_hwnd = m_wnd->Create(nullptr, L"look", 0x96C80000, 0, 0, 0, 0, 0);
        ASSERT_NE(m_hwnd, nullptr);
        ShowWindow(m_hwnd, SW_SHOW);
    }
    void TearDown() override
    {
        if (m_hwnd && IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
    }
    // The cursor after the mouse moved to (x, y).
    HCURSOR CursorAt(int x, int y)
    {
        SetCursor(nullptr);
        platform::ui::InjectMouse(m_hwnd, 3, false, x, y);
        return GetCursor();
    }

    uitest::Watchdog m_watchdog{30};
    std::unique_ptr<LookWindow> m_wnd;
    HWND m_hwnd = nullptr;
};

TEST(SkinFontsTest, EverySkinFontNamesTheFamilyListWithTheCjkFallback)
{
    const std::string expected(kFamilies, kFamilies + wcslen(kFamilies));
    // Every window's skin of the client and of the launcher.
    std::vector<std::string> files;
    for (const char* folder : {"/skin", "/launcher/SkinMgr"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(KIRAVO_TEST_SOURCE) + folder))
            if (entry.path().extension() == ".xml")
                files.push_back(entry.path().string());
    }
    EXPECT_GE(files.size(), 6u);
    for (const std::string& file : files) {
        std::string text = ReadAll(file);
        ASSERT_FALSE(text.empty()) << file;
        std::regex font("<Font [^>]*name=\"([^\"]*)\"");
        int fonts = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), font); it != std::sregex_iterator(); ++it) {
            EXPECT_EQ((*it)[1].str(), expected) << file;
            ++fonts;
        }
        EXPECT_GT(fonts, 0) << file;
    }
}

TEST_F(LookTest, ChineseJapaneseAndKoreanTextDrawsRealGlyphsNotMissingGlyphBoxes)
{
    Open(std::wstring(L"<Window size=\"120,60\"><Font id=\"0\" name=\"") + kFamilies +
         L"\" size=\"24\" default=\"true\" /><VerticalLayout bkcolor=\"#FFFFFFFF\">"
         L"<Label name=\"glyph\" width=\"60\" height=\"40\" textcolor=\"#FF000000\" align=\"center\" /></VerticalLayout></Window>");
    CControlUI* label = m_wnd->Find(L"glyph");
    ASSERT_NE(label, nullptr);
    auto inkOf = [&](const std::wstring& text) {
        label->SetText(text);
        return uitest::InkOf(uitest::Grab(m_hwnd), label->GetPos(), 0xFFFFFFFF);
    };
    const std::vector<bool> tofu = inkOf(std::wstring(1, uitest::kNoGlyph));
    ASSERT_GT(uitest::CountInk(tofu), 30); // the box is drawn, so a box would be caught
    const std::wstring kLines[] = {
        L"老师同学们上课发言禁言",  // Chinese
        L"こんにちはカタカナ漢字",  // Japanese
        L"안녕하세요선생님",        // Korean
        L"Aa",                      // and Latin from the first family
    };
    for (const std::wstring& line : kLines) {
        for (wchar_t ch : line) {
            std::vector<bool> ink = inkOf(std::wstring(1, ch));
            EXPECT_GT(uitest::CountInk(ink), 20) << static_cast<unsigned>(ch);
            EXPECT_GT(uitest::InkDifference(ink, tofu), uitest::CountInk(tofu) / 3) << static_cast<unsigned>(ch);
        }
    }
}

TEST_F(LookTest, SvgIconsAreDrawnSharpAtTwiceThePixelRatio)
{
    // The close icon at 24 pixels, so its 1.75-unit strokes are 1.75 pixels
    // wide at 1x and 3.5 device pixels at 2x.
    Open(L"<Window size=\"40,40\"><VerticalLayout bkcolor=\"#FFFFFFFF\"><Button name=\"b\" width=\"24\" height=\"24\" "
         L"padding=\"8,8,8,8\" normalimage=\"file='icons/close-light.svg' source='24,0,48,24'\" /></VerticalLayout></Window>");
    CControlUI* button = m_wnd->Find(L"b");
    ASSERT_NE(button, nullptr);
    SIZE size;
    ASSERT_TRUE(m_wnd->GetPaintManager()->GetImageSize(L"icons/close-light.svg", &size));
    EXPECT_EQ(size.cx, 96); // a strip of four 24-unit frames
    EXPECT_EQ(size.cy, 24);
    const RECT& rc = button->GetPos();
    // A picture scaled up from 1x repeats every pixel in a 2 x 2 block and
    // keeps its soft edge as wide as at 1x; one drawn at the device's pixel
    // count has blocks whose pixels differ, and more solid glyph pixels on a
    // row across the strokes than twice the 1x count.
    uitest::Picture one = uitest::Grab(m_hwnd, 1.0);
    uitest::Picture two = uitest::Grab(m_hwnd, 2.0);
    ASSERT_EQ(two.width, 2 * one.width);
    int splitBlocks = 0;
    for (int y = rc.top; y < rc.bottom; ++y) {
        for (int x = rc.left; x < rc.right; ++x) {
            const uint32_t* row0 = &two.argb[static_cast<size_t>(2 * y) * two.width + 2 * x];
            const uint32_t* row1 = row0 + two.width;
            splitBlocks += (row0[0] != row0[1] || row0[0] != row1[0] || row0[0] != row1[1]) ? 1 : 0;
        }
    }
    EXPECT_GT(splitBlocks, 20);
    auto solid = [&](const uitest::Picture& p) {
        int dark = 0;
        const int y = static_cast<int>((rc.top + 8) * p.scale);
        for (int x = static_cast<int>(rc.left * p.scale); x < static_cast<int>(rc.right * p.scale); ++x)
            dark += uitest::Near(p.argb[static_cast<size_t>(y) * p.width + x], 0xFF111827, 24) ? 1 : 0;
        return dark;
    };
    EXPECT_GT(solid(one), 0);
    EXPECT_GT(solid(two), 2 * solid(one));
}

TEST_F(LookTest, BitmapsWithATwinAreDrawnFromItOnTwiceThePixelRatio)
{
    // The panel arrow of Icons.png: at 2x its chevron is as thin (in device
    // pixels) as the twin draws it, not a doubled 1x picture.
    Open(L"<Window size=\"10,50\"><VerticalLayout bkcolor=\"#FFFFFFFF\"><Button name=\"b\" width=\"10\" "
         L"normalimage=\"file='Icons.png' source='9,510,19,538' dest='0,11,10,39'\" /></VerticalLayout></Window>");
    auto columnsWithInk = [&](const uitest::Picture& p, int logicalY) {
        int n = 0;
        const int y = static_cast<int>(logicalY * p.scale);
        for (int x = 0; x < p.width; ++x)
            n += uitest::Near(p.argb[static_cast<size_t>(y) * p.width + x], 0xFFFFFFFF, 40) ? 0 : 1;
        return n;
    };
    uitest::Picture one = uitest::Grab(m_hwnd, 1.0);
    uitest::Picture two = uitest::Grab(m_hwnd, 2.0);
    ASSERT_EQ(two.width, 2 * one.width);
    const int tip = 11 + 14; // the chevron's point, in the middle of the cell
    EXPECT_GT(columnsWithInk(one, tip), 0);
    EXPECT_GT(columnsWithInk(two, tip), 0);
    EXPECT_LT(columnsWithInk(two, tip), 2 * columnsWithInk(one, tip));
}

TEST_F(LookTest, EachControlShowsItsCursorAndTheDefaultHandlingTheSizingArrows)
{
    Open(L"<Window size=\"300,200\" sizebox=\"4,4,4,4\"><VerticalLayout bkcolor=\"#FFFFFFFF\" inset=\"10,10,10,10\">"
         L"<Button name=\"button\" height=\"30\" text=\"b\" /><Edit name=\"edit\" height=\"30\" />"
         L"<Label name=\"label\" height=\"30\" text=\"l\" /><PaintControl name=\"board\" height=\"60\" />"
         L"</VerticalLayout></Window>");
    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    HCURSOR ibeam = LoadCursorW(nullptr, IDC_IBEAM);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    HCURSOR pen = LoadCursorW(nullptr, IDC_PEN);
    ASSERT_TRUE(hand && ibeam && arrow && pen);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
    auto centre = [&](const wchar_t* name) { return uitest::CenterOf(m_wnd->Find(name)); };

    struct Case
    {
        const wchar_t* control;
        HCURSOR cursor;
    };
    const Case kCases[] = {{L"button", hand}, {L"edit", ibeam}, {L"label", arrow}, {L"board", pen}};
    for (const Case& c : kCases) {
        POINT pt = centre(c.control);
        EXPECT_EQ(CursorAt(pt.x, pt.y), c.cursor) << std::string(c.control, c.control + wcslen(c.control));
    }
    // The board shows the arrow while drawing is off.
    auto* board = dynamic_cast<CPaintControlUI*>(m_wnd->Find(L"board"));
    ASSERT_NE(board, nullptr);
    board->SetDrawEnabled(false);
    POINT pt = centre(L"board");
    EXPECT_EQ(CursorAt(pt.x, pt.y), arrow);
    // Sizing borders: the window's default handling.
    EXPECT_EQ(CursorAt(1, 100), LoadCursorW(nullptr, IDC_SIZEWE));
    EXPECT_EQ(CursorAt(150, 198), LoadCursorW(nullptr, IDC_SIZENS));
    EXPECT_EQ(CursorAt(298, 198), LoadCursorW(nullptr, IDC_SIZENWSE));
    // A press keeps the cursor it started with while the mouse is captured,
    // also over another control; the release picks the cursor again.
    POINT from = centre(L"button");
    EXPECT_EQ(CursorAt(from.x, from.y), hand);
    platform::ui::InjectMouse(m_hwnd, 0, false, from.x, from.y);
    POINT to = centre(L"edit");
    EXPECT_EQ(CursorAt(to.x, to.y), nullptr); // nothing set while captured: the hand stays
    platform::ui::InjectMouse(m_hwnd, 1, false, to.x, to.y);
    EXPECT_EQ(GetCursor(), ibeam);
}

TEST_F(LookTest, AlternateRowsLeaveOddRowsWithoutTheNormalBackground)
{
    Open(L"<Window size=\"200,120\"><VerticalLayout bkcolor=\"#FFFFFFFF\"><List name=\"list\" itemheight=\"30\" "
         L"itembkcolor=\"#FFF3F5F8\" itemalternatebk=\"true\"><ListLabelElement text=\"a\" />"
         L"<ListLabelElement text=\"b\" /><ListLabelElement text=\"c\" /></List></VerticalLayout></Window>");
    uitest::Picture shot = uitest::Grab(m_hwnd);
    EXPECT_TRUE(uitest::Near(shot.At(150, 15), 0xFFF3F5F8, 2));
    EXPECT_TRUE(uitest::Near(shot.At(150, 45), 0xFFFFFFFF, 2));
    EXPECT_TRUE(uitest::Near(shot.At(150, 75), 0xFFF3F5F8, 2));
}

} // namespace
