// CRichEditUI: selection and replacement, limit, formats, images and GetData,
// and faces the system lacks drawn in the interface font.
#include "UiTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace DuiLib;

const std::wstring kGif = std::wstring(KIRAVO_SOURCE_DIR) + L"tests/platform/ui/data/smile.gif";

class RichWindow : public WindowImplBase
{
public:
    RichWindow() = default;
    explicit RichWindow(std::wstring skin) : m_skin(std::move(skin)) {}
    LPCTSTR GetWindowClassName() const override { return L"__KiravoRichTest__"; }
    void Notify(TNotifyUI& msg) override { notes.push_back(msg.sType); }
    CRichEditUI* Box() { return static_cast<CRichEditUI*>(m_PaintManager.FindControl(L"box")); }
    std::vector<std::wstring> notes;

protected:
    CDuiString GetSkinFolder() override { return L"skin\\"; }
    CDuiString GetSkinFile() override
    {
        if (!m_skin.empty())
            return m_skin;
        return L"<Window size=\"300,200\"><VerticalLayout><RichEdit name=\"box\" maxchar=\"40\" /></VerticalLayout></Window>";
    }

private:
    std::wstring m_skin;
};

class RichEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::UseSourceSkins();
        ASSERT_NE(m_wnd.Create(nullptr, L"rich", WS_VISIBLE, 0), nullptr);
        m_box = m_wnd.Box();
        ASSERT_NE(m_box, nullptr);
        m_wnd.notes.clear();
    }
    void TearDown() override { DestroyWindow(m_wnd); }

    uitest::Watchdog m_watchdog{30};
    RichWindow m_wnd;
    CRichEditUI* m_box = nullptr;
};

TEST_F(RichEditTest, SelectionReplaceRangeAndClearWorkOnCharacterPositions)
{
    m_box->SetText(L"hello world");
    EXPECT_EQ(m_box->GetTextLength(), 11);
    m_box->SetSel(6, 11);
    EXPECT_EQ(m_box->GetSelText(), L"world");
    m_box->ReplaceSel(L"class");
    EXPECT_EQ(m_box->GetText(), L"hello class");
    EXPECT_EQ(m_box->GetTextRange(0, 5), L"hello");
    EXPECT_EQ(m_box->GetTextRange(6, -1), L"class");
    EXPECT_EQ(m_box->GetTextRange(8, 3), L"");
    m_box->SetSel(0, 6);
    m_box->Clear();
    EXPECT_EQ(m_box->GetText(), L"class");
    long start = -1, end = -1;
    m_box->SetSel(2, 100); // clamped to the text
    m_box->GetSel(start, end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 5);
    // Changes made by code are not echoed as "textchanged".
    for (const auto& n : m_wnd.notes)
        EXPECT_NE(n, L"textchanged");
}

TEST_F(RichEditTest, TheTextLimitHoldsForSetTextAndReplaceSel)
{
    EXPECT_EQ(m_box->GetLimitText(), 40);
    m_box->SetText(std::wstring(50, L'x'));
    EXPECT_EQ(m_box->GetTextLength(), 40);
    m_box->SetSel(-1, -1);
    m_box->SetSel(m_box->GetTextLength(), -1);
    m_box->ReplaceSel(L"more");
    EXPECT_EQ(m_box->GetTextLength(), 40);
    m_box->SetSel(0, 10);
    m_box->ReplaceSel(L"abc");
    EXPECT_EQ(m_box->GetTextLength(), 33);
}

TEST_F(RichEditTest, CharacterFormatOfTheSelectionIsKept)
{
    m_box->SetText(L"plain bold");
    m_box->SetSel(6, 10);
    CHARFORMAT2W cf;
    cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_SIZE | CFM_COLOR | CFM_FACE;
    cf.dwEffects = CFE_BOLD | CFE_UNDERLINE;
    cf.yHeight = 12 * 15;
    cf.crTextColor = 0x00336699; // BGR
    wcscpy(cf.szFaceName, L"DejaVu Sans");
    m_box->SetSelectionCharFormat(cf);
    CHARFORMAT2W back;
    m_box->SetSel(7, 9);
    m_box->GetSelectionCharFormat(back);
    EXPECT_EQ(back.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE), CFE_BOLD | CFE_UNDERLINE);
    EXPECT_EQ(back.yHeight, 12 * 15);
    EXPECT_EQ(back.crTextColor, 0x00336699u);
    EXPECT_STREQ(back.szFaceName, L"DejaVu Sans");
    m_box->SetSel(1, 3);
    m_box->GetSelectionCharFormat(back);
    EXPECT_EQ(back.dwEffects & CFE_BOLD, 0u);
}

TEST_F(RichEditTest, InsertedImagesComeBackAsEmoticonCodesAndBracketsAreEscaped)
{
    m_box->SetText(L"a");
    m_box->SetSel(1, 1);
    ASSERT_TRUE(m_box->InsertGif(kGif));
    m_box->ReplaceSel(L"b[c]");
    ASSERT_TRUE(m_box->InsertGif(kGif));
    EXPECT_EQ(m_box->GetData(), L"a[\\smile]b/[c][\\smile]");
    EXPECT_EQ(m_box->GetTextLength(), 7); // each image is one character
    EXPECT_FALSE(m_box->InsertGif(std::wstring(KIRAVO_SOURCE_DIR) + L"tests/platform/ui/data/none.gif"));
    EXPECT_EQ(m_box->GetTextLength(), 7);
}

// An image file animates once for all its places and is let go when the
// text no longer holds it, so a chat box that trims and empties itself does
// not keep old animations running.
TEST_F(RichEditTest, ImagesGoWithTheirText)
{
    const std::wstring other = std::wstring(KIRAVO_SOURCE_DIR) + L"skin/Emotion/wink.gif";
    m_box->SetText(L"");
    for (const std::wstring& gif : {kGif, kGif, other}) {
        m_box->ReplaceSel(L"x");
        ASSERT_TRUE(m_box->InsertGif(gif));
    }
    EXPECT_EQ(m_box->GetImageCount(), 2);
    EXPECT_EQ(m_box->GetData(), L"x[\\smile]x[\\smile]x[\\wink]");
    m_box->SetSel(0, 2); // "x" and the first smile: the second still shows the file
    m_box->Clear();
    EXPECT_EQ(m_box->GetImageCount(), 2);
    m_box->SetSel(2, 4); // "x" and the wink
    m_box->Clear();
    EXPECT_EQ(m_box->GetImageCount(), 1);
    EXPECT_EQ(m_box->GetData(), L"x[\\smile]");
    m_box->SetText(L"new");
    EXPECT_EQ(m_box->GetImageCount(), 0);
    EXPECT_EQ(m_box->GetText(), L"new");
}

TEST_F(RichEditTest, TypingSendsTextchangedAndReturnSendsReturnWithoutANewLine)
{
    UpdateWindow(m_wnd);
    POINT pt = uitest::CenterOf(m_box);
    ASSERT_TRUE(platform::ui::InjectTyping(m_wnd, pt.x, pt.y, L"hi", true));
    std::vector<std::wstring> kinds;
    for (const auto& n : m_wnd.notes) {
        if (n == L"textchanged" || n == L"return")
            kinds.push_back(n);
    }
    EXPECT_EQ(kinds, (std::vector<std::wstring>{L"textchanged", L"textchanged", L"return"}));
    EXPECT_EQ(m_box->GetText(), L"hi");
    // Typing past the limit is cut back to it.
    ASSERT_TRUE(platform::ui::InjectTyping(m_wnd, pt.x, pt.y, std::wstring(45, L'z'), false));
    EXPECT_EQ(m_box->GetTextLength(), 40);
}

TEST_F(RichEditTest, ReadOnlyAndParagraphFormatAreAccepted)
{
    m_box->SetReadOnly(true);
    EXPECT_TRUE(m_box->IsReadOnly());
    m_box->SetText(L"line one\nline two"); // code still writes
    PARAFORMAT2 pf;
    pf.dwMask = PFM_STARTINDENT | PFM_LINESPACING;
    pf.dxStartIndent = 380;
    pf.dyLineSpacing = 520;
    pf.bLineSpacingRule = 4;
    EXPECT_TRUE(m_box->SetParaFormat(pf));
    m_box->EndDown();
    long start = 0, end = 0;
    m_box->GetSel(start, end);
    EXPECT_EQ(start, m_box->GetTextLength());
    EXPECT_EQ(m_box->GetText(), L"line one\nline two");
}

TEST_F(RichEditTest, ABatchOfEditsReadsAsItGoesAndEndsWithTheSameText)
{
    m_box->SetText(L"old");
    m_box->BeginBatch();
    m_box->SetSelAll();
    m_box->Clear();
    m_box->BeginBatch(); // nested
    m_box->ReplaceSel(L"one ");
    m_box->EndBatch();
    EXPECT_TRUE(m_box->InsertGif(kGif));
    m_box->ReplaceSel(L" two");
    // Inside the batch the text and positions are already those of the edits.
    EXPECT_EQ(m_box->GetTextLength(), 9);
    EXPECT_EQ(m_box->GetData(), L"one [\\smile] two");
    m_box->EndBatch();
    EXPECT_EQ(m_box->GetData(), L"one [\\smile] two");
    long start = 0, end = 0;
    m_box->GetSel(start, end);
    EXPECT_EQ(start, 9);
    // Laid out once it ends: the text is drawn.
    uitest::PumpUntil([] { return false; }, 50);
    uitest::Picture p = uitest::Grab(m_wnd);
    EXPECT_GT(uitest::CountInk(uitest::InkOf(p, m_box->GetPos(), 0xFFFFFFFF)), 20);
}

// The width of the ink of a line of one letter, drawn in the given face.
int LineInkWidth(const wchar_t* face, wchar_t letter)
{
    RichWindow wnd(L"<Window size=\"600,80\"><Font id=\"0\" name=\"DejaVu Sans,Noto Sans CJK SC\" size=\"13\" "
                   L"default=\"true\" /><VerticalLayout bkcolor=\"#FFFFFFFF\"><RichEdit name=\"box\" "
                   L"bkcolor=\"#FFFFFFFF\" /></VerticalLayout></Window>");
    if (!wnd.Create(nullptr, L"faces", WS_VISIBLE, 0))
        return -1;
    CRichEditUI* box = wnd.Box();
    box->SetText(std::wstring(16, letter));
    box->SetSelAll();
    CHARFORMAT2W cf;
    cf.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR;
    cf.dwEffects = 0;
    cf.yHeight = 16 * 20;
    cf.crTextColor = 0;
    wcscpy(cf.szFaceName, face);
    box->SetSelectionCharFormat(cf);
    UpdateWindow(wnd);
    uitest::PumpUntil([] { return false; }, 50);
    uitest::Picture p = uitest::Grab(wnd);
    int left = p.width, right = -1;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (!uitest::Near(p.At(x, y), 0xFFFFFFFF, 80)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    DestroyWindow(wnd);
    return right < left ? 0 : right - left + 1;
}

// A chat face the system lacks ("Terminal", the chat's default, and the
// faces Windows clients send) is drawn in the interface font, which is
// proportional: a line of "i" is far narrower than one of "M". A face the
// system has is drawn as asked, a monospaced one too.
TEST(RichEditFaceTest, FacesTheSystemLacksAreDrawnInTheInterfaceFont)
{
    uitest::UseSourceSkins();
    uitest::Watchdog watchdog{30};
    struct Case
    {
        const wchar_t* face;
        bool proportional;
    };
    const Case kCases[] = {
        {L"Terminal", true},
        {L"Microsoft YaHei", true},
        {L"Arial Unicode MS", true},
        {L"DejaVu Sans", true},
        {L"DejaVu Sans Mono", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.face, c.face + wcslen(c.face)));
        const int narrow = LineInkWidth(c.face, L'i');
        const int wide = LineInkWidth(c.face, L'M');
        ASSERT_GT(narrow, 0);
        ASSERT_GT(wide, 0);
        if (c.proportional)
            EXPECT_LT(narrow * 2, wide);
        else
            EXPECT_GT(narrow * 10, wide * 8);
    }
}

} // namespace
