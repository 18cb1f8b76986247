// The chat's rendering routines: the body tokenizer as a table (plain text,
// emoticon codes with and without an image, the "/[" literal, the spacing
// rule, the image cap), the trim's mark search and its progress, and the
// header, body and system line written into a rich edit box.
#include "client/core/SessionContext.h"
#include "client/windows/ChatRender.h"
#include "client/windows/EmotionWnd.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/WindowApi.h"
#include "tests/client/windows/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Found by argument lookup beside the record's own namespace.
bool operator==(const ChatBodySegment& a, const ChatBodySegment& b)
{
    // Text, image path and codeSeen all count, so a table row fails even when the shown text is
    // right and just the spacing flag is wrong.
    return a.text == b.text && a.imagePath == b.imagePath && a.codeSeen == b.codeSeen;
}

// gtest finds this overload by argument lookup as well, so a failed row prints its segments field
// by field instead of as raw bytes.
void PrintTo(const ChatBodySegment& s, std::ostream* os)
{
    *os << "{" << testing::PrintToString(s.text) << ", " << testing::PrintToString(s.imagePath) << ", " << s.codeSeen
        << "}";
}

namespace {

using DuiLib::CRichEditUI;

// Takes the place of the emoticon picker. A key carries its backslash but not its brackets, and an
// unknown key gives an empty path, which makes the tokenizer keep the whole code as text.
std::wstring Lookup(const std::wstring& key)
{
    if (key == L"\\smile")
        return L"/e/smile.gif";
    if (key == L"\\cool")
        return L"  /e/cool.gif \t"; // blanks around a path are not part of it
    return L"";
}

// One row of the table: the message text and the segments it must split into, in order. The label
// is printed when the row fails.
struct BodyCase
{
    const char* what;
    const wchar_t* text;
    std::vector<ChatBodySegment> segments;
};

// The text in front of a code and the image of that code share one segment, so "a[\smile]b" gives
// {a, smile} and then {b}. The flag codeSeen turns true with the segment that holds the first code
// and stays true after it. A code without an image sets it too, but a lone "]" or a "/[" does not.
TEST(ChatBodyTokenizer, SplitsTextCodesAndLiterals)
{
    const std::wstring smile = L"/e/smile.gif";
    // In "[x\smile]" the key starts at the backslash and the x vanishes with the code, as the
    // empty text shows. In "x]y" the stray close still ends a run, so two segments come out
    // although no code was opened.
    const BodyCase kCases[] = {
        {"plain text", L"hello world", {{L"hello world", L"", false}}},
        {"a code between letters", L"a[\\smile]b", {{L"a", smile, true}, {L"b", L"", true}}},
        {"a code without an image stays text", L"a[\\nope]b", {{L"a[\\nope]", L"", true}, {L"b", L"", true}}},
        {"text before the backslash belongs to the code", L"[x\\smile]", {{L"", smile, true}}},
        {"the path is trimmed", L"[\\cool]", {{L"", L"/e/cool.gif", true}}},
        {"a code without backslash is its own key", L"a[xy]", {{L"a[xy]", L"", true}}},
        {"the last bracket before the close opens the code", L"[[\\smile]", {{L"[", smile, true}}},
        {"/[ is a literal bracket", L"/[x]", {{L"[x]", L"", false}}},
        {"/[ starts no code", L"a/[\\smile]", {{L"a[\\smile]", L"", false}}},
        {"a close without an open", L"x]y", {{L"x]", L"", false}, {L"y", L"", false}}},
        {"an open without a close", L"x[y", {{L"x[y", L"", false}}},
        {"after the first code every run spaces wide", L"a[x]b[\\smile]c",
         {{L"a[x]", L"", true}, {L"b", smile, true}, {L"c", L"", true}}},
        {"runs before the first code space narrow", L"a]b[\\smile]",
         {{L"a]", L"", false}, {L"b", smile, true}}},
        {"chinese text around a code", L"你好[\\smile]世界", {{L"你好", smile, true}, {L"世界", L"", true}}},
        {"empty text", L"", {}},
    };
    for (const BodyCase& c : kCases)
        EXPECT_EQ(SplitChatBody(c.text, Lookup), c.segments) << c.what;
}

TEST(ChatBodyTokenizer, ImagesPerMessageAreCapped)
{
    std::wstring text;
    // Five codes more than the cap, and each of them has an image, so nothing but the cap can turn
    // one back into text.
    for (int i = 0; i < kMaxImagesPerMessage + 5; ++i)
        text += L"[\\smile]";
    int images = 0;
    int codesAsText = 0;
    for (const ChatBodySegment& s : SplitChatBody(text, Lookup)) {
        images += s.imagePath.empty() ? 0 : 1;
        // The comparison is exact: a code past the cap must come back as a segment of its own with
        // brackets and backslash. Two of them joined into one run would leave the count short of
        // 5.
        codesAsText += s.text == L"[\\smile]" ? 1 : 0;
    }
    EXPECT_EQ(images, kMaxImagesPerMessage);
    EXPECT_EQ(codesAsText, 5);
}

// FindTrimEnd answers where the cut ends. It takes the last sex mark or system text in the range,
// whichever is later, so the line that starts there is kept. In "♂a\n♂b" the second mark is at 3,
// and the three characters before it go.
TEST(ChatTrim, MarkSearch)
{
    struct Case
    {
        const char* what;
        const wchar_t* range;
        uint8_t sex;
        ChatTrimRule rule;
        // Characters before this offset are cut. The value -1 stands for the whole range, as in a
        // rich edit selection from 0 to -1.
        long end;
    };
    // The system text is four characters long, which is why a mark right behind it is found at 4.
    // When the last match is at 0, a cut there would remove nothing, so the answer is the full
    // length instead: 4 for a mark and "abc", 6 for the system text and "12".
    const Case kCases[] = {
        {"last male mark", L"\u2642a\n\u2642b", 1, ChatTrimRule::kMainWindow, 3},
        {"female mark for sex 2", L"\u2640x\u2642y\u2640z", 2, ChatTrimRule::kMainWindow, 4},
        {"a later system line wins", L"\u2642a\u7cfb\u7edf\u63d0\u793ab", 1, ChatTrimRule::kMainWindow, 2},
        {"a later mark wins", L"\u7cfb\u7edf\u63d0\u793a\u2642b", 1, ChatTrimRule::kMainWindow, 4},
        {"no mark: the whole text", L"abc", 1, ChatTrimRule::kMainWindow, -1},
        {"main window: sex 0 looks for the male mark", L"\u2642a\u2642b", 0, ChatTrimRule::kMainWindow, 2},
        {"floating window: sex 0 looks for no mark", L"\u2642a\u2642b", 0, ChatTrimRule::kFloating, -1},
        {"floating window: sex 1", L"\u2642a\u2642b", 1, ChatTrimRule::kFloating, 2},
        {"a mark at 0 alone cuts the range", L"\u2642abc", 1, ChatTrimRule::kMainWindow, 4},
        {"a system line at 0 alone cuts the range", L"\u7cfb\u7edf\u63d0\u793a12", 2, ChatTrimRule::kFloating, 6},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(FindTrimEnd(c.range, c.sex, c.rule), c.end) << c.what;
}

class ChatRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::UseSourceSkins();
        wintest::UseEnglish();
        // The header compares the sender with this nickname to choose the colour of the name, so
        // it has to be set before a header is written.
        CSessionContext::GetInstance()->m_self.m_nickName = L"Self";
    }
    uitest::Watchdog m_watchdog{30};
};

// A mark at the very start used to leave nothing to cut: the trim ends anyway.
TEST_F(ChatRenderTest, TrimAlwaysMakesProgress)
{
    CRichEditUI box;
    // The trim has to bring the text down to half the limit. Here 101 characters stand against a
    // limit of 120, so 60 or fewer may remain, and the single mark at 0 offers no useful place to
    // cut.
    box.SetLimitText(120);
    box.SetText(L"\u2642" + std::wstring(100, L'x'));
    TrimChatOutput(&box, 1, ChatTrimRule::kMainWindow);
    EXPECT_LE(box.GetTextLength(), 60);
    // The output box has to be read-only when the trim is over, whatever state the cutting itself
    // needs.
    EXPECT_TRUE(box.IsReadOnly());
}

// Lines whose headers carry the mark: the trim cuts whole old lines.
TEST_F(ChatRenderTest, TrimCutsOldLinesAtTheirHeader)
{
    CRichEditUI box;
    box.SetLimitText(1200);
    // One round writes 77 characters: 70 for the header with its dotted line, 6 for the body and 1
    // for the line break. Ten rounds make 770, which is over half the limit of 1200.
    for (int i = 0; i < 10; ++i) {
        AppendChatHeader(&box, L"Ann", 1, L"2026-12-17 10:11:12");
        AppendChatBody(&box, L"line " + std::to_wstring(i), LiveChatBodyParams(12, nullptr, true, nullptr));
        box.ReplaceSel(L"\n");
    }
    ASSERT_GT(box.GetTextLength(), 600);
    TrimChatOutput(&box, 1, ChatTrimRule::kMainWindow);
    const std::wstring text = box.GetText();
    EXPECT_LE(box.GetTextLength(), 600);
    // A mark in first place shows that the cut fell on the start of a header and not inside a
    // line. Dropping two lines would leave 616 characters, still over 600, so at least three must
    // go.
    EXPECT_EQ(text.substr(0, 1), L"\u2642");
    EXPECT_NE(text.find(L"line 9"), std::wstring::npos);
    EXPECT_EQ(text.find(L"line 0"), std::wstring::npos);
}

TEST_F(ChatRenderTest, HeaderShowsSexNicknameAndTime)
{
    CRichEditUI box;
    AppendChatHeader(&box, L"Ann", 2, L"2026-12-17 09:05:07");
    // Of the date and time passed in, just the time is shown. The dotted line belongs to the
    // header, so the body starts on a line of its own.
    EXPECT_EQ(box.GetText(), L"\u2640 Ann  09:05:07\n  " + std::wstring(51, L'.') + L"\n");
    CHARFORMAT2W cf;
    box.SetSel(0, 1);
    box.GetSelectionCharFormat(cf);
    // A COLORREF keeps blue in the high byte and red in the low one, so this is red F7, green 69,
    // blue C6, the pink of the female mark.
    EXPECT_EQ(cf.crTextColor, 0xC669F7u);
    EXPECT_TRUE(cf.dwEffects & CFE_BOLD);
    // Position 0 holds the mark and 1 the blank, so 2 is the first letter of the nickname.
    box.SetSel(2, 3);
    box.GetSelectionCharFormat(cf);
    EXPECT_EQ(cf.crTextColor, 0xFF9900u) << "another user's name";

    // The own nickname in other letter case is grey.
    CRichEditUI own;
    AppendChatHeader(&own, L"sELF", 1, L"2026-12-17 09:05:07");
    own.SetSel(2, 3);
    own.GetSelectionCharFormat(cf);
    EXPECT_EQ(cf.crTextColor, 0x585858u);
    EXPECT_EQ(own.GetText().substr(0, 1), L"\u2642");
}

TEST_F(ChatRenderTest, SystemLineStartsWithTheSystemText)
{
    CRichEditUI box;
    AppendSystemLine(&box, L"Class Is Begain!");
    const std::wstring text = box.GetText();
    // An assertion, because the next check reads from position 20 and substr throws when the text
    // is shorter than that.
    ASSERT_EQ(text.substr(0, 12), L"System Msg  ");
    // Positions 12 to 19 are left out of the comparison. They are as long as a time such as
    // 09:05:07, and the caller passes no time that a fixed text could match.
    EXPECT_EQ(text.substr(20), L"\uFF1A\n   Class Is Begain!\n");
    CHARFORMAT2W cf;
    box.SetSel(0, 1);
    box.GetSelectionCharFormat(cf);
    EXPECT_EQ(cf.crTextColor, 0x2C9939u);
}

// Codes with an image become images (written back as codes); without images
// allowed they are left out altogether.
TEST_F(ChatRenderTest, BodyPutsImagesForCodes)
{
    auto* picker = new CEmotionWnd(nullptr); // deletes itself
    ASSERT_NE(picker->CreateEmotionWindow(), nullptr);
    ASSERT_FALSE(picker->GetPathByName(L"\\smile").empty()) << "the emoticon folder beside the test";

    CRichEditUI box;
    AppendChatBody(&box, L"a[\\smile]b[\\nope]c/[d", LiveChatBodyParams(12, picker, true, nullptr));
    // An image takes one character in the box, the object replacement character, however long its
    // code was. The unknown code stays as text and the "/[" loses its slash.
    EXPECT_EQ(box.GetText(), L"a\uFFFCb[\\nope]c[d");
    // GetData gives text that can be tokenized again with the same result. The image becomes its
    // code, and a bracket that was shown literally gets its slash back, so "[\nope]" returns as
    // "/[\nope]".
    EXPECT_EQ(box.GetData(), L"a[\\smile]b/[\\nope]c/[d");
    // The text after an image keeps the sender's font.
    box.SetSel(-1, -1);
    // With the caret at the end and nothing selected, the format applies to what is inserted next.
    // Inserting the image must not reset it.
    box.SetSelectionCharFormat(MakeChatCharFormat(L"Tahoma", 240, 0x2255FF, true, false, false));
    AppendChatBody(&box, L"[\\smile]after", LiveChatBodyParams(12, picker, true, nullptr));
    CHARFORMAT2W cf;
    const long end = box.GetTextLength();
    // The last letter of "after" lies behind the image, so its format tells whether the sender's
    // font survived the insertion.
    box.SetSel(end - 1, end);
    box.GetSelectionCharFormat(cf);
    EXPECT_EQ(cf.crTextColor, 0x2255FFu);
    EXPECT_TRUE(cf.dwEffects & CFE_BOLD);

    CRichEditUI locked;
    // The third argument forbids images. The code is then dropped and not shown as text, so a
    // reader sees "ab" without a gap.
    AppendChatBody(&locked, L"a[\\smile]b", LiveChatBodyParams(12, picker, false, nullptr));
    EXPECT_EQ(locked.GetText(), L"ab");
    // The picker deletes itself with its window, so this comes after the last append that was
    // given the pointer.
    DestroyWindow(picker->GetHWND());
}

} // namespace
