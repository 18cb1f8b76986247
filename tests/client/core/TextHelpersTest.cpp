// UTF-8 <-> wide conversions, formatting rules and _wtoi.
#include "client/core/TextHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sys/types.h>

namespace {

// Pins down the text helpers with pairs of input and exact output. The conversions run through
// their string, pointer and buffer forms, first with well-formed text and then with broken bytes,
// which must cost a replacement character and not the rest of the text. The formatter is held to
// its own reading of %s and %S and to the C library's rules for numbers and widths; number parsing
// and the font list follow.
TEST(TextHelpers, Utf8RoundTrips)
{
    // The literals with Chinese text are split before "Abc" because A, b and c are hex digits and
    // would be read as part of the escape in front of them.
    const std::pair<std::wstring, std::string> cases[] = {
        {L"", ""},
        {L"plain ASCII", "plain ASCII"},
        {L"é", "\xC3\xA9"},
        {L"物理Abc20122210班", "\xE7\x89\xA9\xE7\x90\x86" "Abc20122210\xE7\x8F\xAD"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [wide, utf8] : cases) {
        EXPECT_EQ(utf8, WideToUtf8String(wide));
        EXPECT_EQ(utf8, WideToUtf8String(wide.c_str()));
        EXPECT_EQ(wide, Utf8ToWideString(utf8));
        WideBufferHolder holder;
        Utf8ToWide(utf8, holder);
        ASSERT_NE(nullptr, holder.buffer);
        EXPECT_EQ(wide, std::wstring(holder.buffer));
        // A buffer filled by Utf8ToWide is given back here, and the call also resets the pointer
        // to null.
        FreeWideBuffer(holder);
        EXPECT_EQ(nullptr, holder.buffer);
    }
}

TEST(TextHelpers, InvalidUtf8BecomesOneReplacementPerBadSequence)
{
    // Each maximal ill-formed part is one U+FFFD; the characters around it stay.
    const std::pair<const char*, std::wstring> cases[] = {
        {"\xC3", L"\xFFFD"},                                     // truncated
        {"abc\xE7\x89", L"abc\xFFFD"},                          // truncated at the end
        {"\xF0\x9F\x98x", L"\xFFFDx"},                         // truncated before a letter
        {"\xC0\xAF", L"\xFFFD\xFFFD"},                         // overlong (C0 is never a lead)
        {"\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},              // overlong
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},              // surrogate
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},   // above U+10FFFF
        {"\xFF", L"\xFFFD"},                                     // never valid
        {"a\x80z", L"a\xFFFDz"},                                 // stray continuation
        {"\xE7\x8E\x8B\xFF\xE7\x8E\x8B", L"王\xFFFD王"},         // one bad byte in a chat line
        {"\xE7\x8E\xE7\x8E\x8B", L"\xFFFD王"},                  // a cut character before a whole one
    };
    for (const auto& [bytes, wide] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        EXPECT_EQ(wide, Utf8ToWideString(bytes));
        EXPECT_EQ(wide, Utf8ToWideString(std::string(bytes)));
        WideBufferHolder holder;
        Utf8ToWide(bytes, holder);
        EXPECT_EQ(wide, std::wstring(holder.buffer));
        FreeWideBuffer(holder);
    }
    EXPECT_EQ(L"", Utf8ToWideString(static_cast<const char*>(nullptr)));
}

TEST(TextHelpers, LoneSurrogateValuesBecomeReplacementCharacters)
{
    // A surrogate value on its own is no character, so UTF-8 has no form for it. EF BF BD in the
    // expected text is U+FFFD.
    std::wstring bad = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    EXPECT_EQ("a\xEF\xBF\xBD" "b", WideToUtf8String(bad));
}

TEST(TextHelpers, FormatFollowsTheSuiteRules)
{
    // %s takes wide text and %S narrow UTF-8, the reverse of standard wprintf; %ls and %hs name
    // the width outright and give the same result.
    EXPECT_EQ(L"wide 王 narrow n", FormatWide(L"wide %s narrow %S", L"王", "n"));
    EXPECT_EQ(L"wide 王 narrow n", FormatWide(L"wide %ls narrow %hs", L"王", "n"));
    EXPECT_EQ(L"utf8 王", FormatWide(L"utf8 %S", "\xE7\x8E\x8B"));
    EXPECT_EQ(L"1234567890123 -5", FormatWide(L"%I64d %d", static_cast<long long>(1234567890123LL), -5));
    EXPECT_EQ(L"%/00042/ff", FormatWide(L"%%/%05u/%x", 42u, 255u));
    EXPECT_EQ(L"c=x C=y", FormatWide(L"c=%c C=%C", L'x', 'y'));
    EXPECT_EQ(L"[  ab]", FormatWide(L"[%4s]", L"ab"));
    // 5000 characters must come back whole, so the result may not be cut to a fixed buffer.
    EXPECT_EQ(std::wstring(5000, L'z'), FormatWide(L"%s", std::wstring(5000, L'z').c_str()));
    EXPECT_EQ(L"", FormatWide(nullptr));
}

TEST(TextHelpers, FormatMatchesTheCLibraryForNumbersAndWidths)
{
    // The sign counts towards the width: -42 in %05d gives -0042, five characters and not six.
    EXPECT_EQ(L"[-0042|  +7|ff  |0X1F|017]", FormatWide(L"[%05d|%+4d|%-4x|%#X|%#o]", -42, 7, 255u, 31u, 15u));
    // %*.*g takes the width 5 and the precision 2 from the arguments before the value, so 1.5 gets
    // two blanks in front.
    EXPECT_EQ(L"[3.14|2.50e+00|  1.5|0x1p+0]", FormatWide(L"[%.2f|%.2e|%*.*g|%a]", 3.14159, 2.5, 5, 2, 1.5, 1.0));
    EXPECT_EQ(L"[-9223372036854775808|18446744073709551615|-3|65535]",
              FormatWide(L"[%I64d|%llu|%ld|%hu]", static_cast<long long>(INT64_MIN), UINT64_MAX, -3L, 65535u));
    EXPECT_EQ(L"[12|42|-5]", FormatWide(L"[%Iu|%I32d|%zd]", static_cast<size_t>(12), 42, static_cast<ssize_t>(-5)));
    // Width and precision count characters, not bytes: the character under %3S is three bytes long
    // in UTF-8 but still gets two blanks.
    EXPECT_EQ(L"[ab  |  王|ab|x ]", FormatWide(L"[%-4s|%3S|%.2s|%-2C]", L"ab", "\xE7\x8E\x8B", L"abc", 'x'));
    EXPECT_EQ(L"[ab  ]", FormatWide(L"[%*s]", -4, L"ab")); // a negative width aligns left
    EXPECT_EQ(L"[(null)|(null)]", FormatWide(L"[%s|%S]", static_cast<const wchar_t*>(nullptr),
                                            static_cast<const char*>(nullptr)));
    int untouched = 5;
    // The unknown %y is copied as it stands and uses no argument, while %n uses up its pointer
    // without writing, so that %c still gets its own letter.
    EXPECT_EQ(L"a%yb c", FormatWide(L"a%yb %n%c", &untouched, L'c')); // %n writes nothing
    EXPECT_EQ(5, untouched);
    EXPECT_EQ(L"100%", FormatWide(L"100%"));
}

TEST(TextHelpers, BadNarrowArgumentCostsOnlyItsOwnBytes)
{
    // A narrow %S that is not UTF-8 keeps the rest of the line and returns at once.
    // The best of a few runs is timed, so a loaded machine's pause is not the formatter's.
    auto best = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 5; ++run) {
        auto start = std::chrono::steady_clock::now();
        std::wstring line = FormatWide(L"Infor : file %S of %d bytes from %s", "bad\xFF\xFEname", 1349, L"王");
        best = std::min(best, std::chrono::steady_clock::now() - start);
        // FF and FE become one replacement each, and the number and the text after them must still
        // match their arguments.
        EXPECT_EQ(L"Infor : file bad\xFFFD\xFFFDname of 1349 bytes from 王", line);
    }
    // The fastest of the five runs has to stay under the limit; one slow run does no harm.
    EXPECT_LT(best, std::chrono::milliseconds(50));
    EXPECT_EQ(L"c=\xFFFD|", FormatWide(L"c=%C|", 0xE9)); // a lone byte above ASCII is no character
}

TEST(TextHelpers, WToIReadsLikeTheCRuntime)
{
    // Reading stops at the first character that is no digit, and values that do not fit are held
    // at the limits of int. The lowest int is written as a subtraction because 2147483648 does not
    // fit an int literal.
    const std::pair<const wchar_t*, int> cases[] = {
        {L"42", 42},   {L"  -7", -7},          {L"+3x", 3},          {L"2abc", 2},
        {L"abc", 0},   {L"", 0},               {L"99999999999", 2147483647},
        {L"-99999999999", -2147483647 - 1},    {L"007", 7},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(value, WToI(text)) << testing::PrintToString(std::wstring(text));
}

TEST(TextHelpers, FontFacesAreAddedOnceWithoutRegardToCase)
{
    std::vector<std::wstring> faces;
    EnumFontFaceNames(faces);
    if (faces.empty())
        GTEST_SKIP() << "no fonts installed";
    // The list starts with the first face in capitals. If the comparison minded case, the same
    // face would be added again and the sizes would differ.
    std::vector<std::wstring> again = {faces[0]};
    for (wchar_t& c : again[0])
        c = static_cast<wchar_t>(towupper(c));
    EnumFontFaceNames(again);
    EXPECT_EQ(faces.size(), again.size());
    for (size_t i = 0; i < faces.size(); ++i)
        for (size_t j = i + 1; j < faces.size(); ++j)
            EXPECT_NE(0, wcscasecmp(faces[i].c_str(), faces[j].c_str()));
}

} // namespace
