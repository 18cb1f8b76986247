// UTF-8 <-> wide conversions, formatting rules and _wtoi.
#include "client/core/TextHelpers.h"

#include <gtest/gtest.h>

namespace {

TEST(TextHelpers, Utf8RoundTrips)
{
    // The class name's literal is split after \x86 because a hex escape takes in every hex digit
    // that follows, so "Abc20122210" would otherwise be read as part of it.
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
        // The holder path must give the same text as the string overload; the text is compared
        // before FreeWideBuffer, which has to leave the pointer null.
        WideBufferHolder holder;
        Utf8ToWide(utf8, holder);
        ASSERT_NE(nullptr, holder.buffer);
        EXPECT_EQ(wide, std::wstring(holder.buffer));
        FreeWideBuffer(holder);
        EXPECT_EQ(nullptr, holder.buffer);
    }
}

// One bad sequence empties the whole result: "a\x80z" gives "", not "az", and a null pointer also
// gives "".
TEST(TextHelpers, InvalidUtf8GivesEmpty)
{
    const char* invalid[] = {
        "\xC3",             // truncated
        "abc\xE7\x89",      // truncated at the end
        "\xC0\xAF",         // overlong
        "\xE0\x80\xAF",     // overlong
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xFF",             // never valid
        "a\x80z",           // stray continuation
    };
    for (const char* s : invalid)
        EXPECT_EQ(L"", Utf8ToWideString(s)) << testing::PrintToString(std::string(s));
    EXPECT_EQ(L"", Utf8ToWideString(static_cast<const char*>(nullptr)));
}

// Encoding is more lenient than decoding: 0xD800 alone becomes U+FFFD (EF BF BD) and its
// neighbours a and b survive.
TEST(TextHelpers, LoneSurrogateValuesBecomeReplacementCharacters)
{
    std::wstring bad = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    EXPECT_EQ("a\xEF\xBF\xBD" "b", WideToUtf8String(bad));
}

// %s takes wide text and %S narrow text, which is read as UTF-8; %ls and %hs fix the width
// explicitly.
TEST(TextHelpers, FormatFollowsTheSuiteRules)
{
    EXPECT_EQ(L"wide 王 narrow n", FormatWide(L"wide %s narrow %S", L"王", "n"));
    EXPECT_EQ(L"wide 王 narrow n", FormatWide(L"wide %ls narrow %hs", L"王", "n"));
    EXPECT_EQ(L"utf8 王", FormatWide(L"utf8 %S", "\xE7\x8E\x8B"));
    EXPECT_EQ(L"1234567890123 -5", FormatWide(L"%I64d %d", static_cast<long long>(1234567890123LL), -5));
    EXPECT_EQ(L"%/00042/ff", FormatWide(L"%%/%05u/%x", 42u, 255u));
    EXPECT_EQ(L"c=x C=y", FormatWide(L"c=%c C=%C", L'x', 'y'));
    EXPECT_EQ(L"[  ab]", FormatWide(L"[%4s]", L"ab"));
    // 5000 characters must come back whole, so a fixed-size buffer that cuts long output would
    // fail here.
    EXPECT_EQ(std::wstring(5000, L'z'), FormatWide(L"%s", std::wstring(5000, L'z').c_str()));
    EXPECT_EQ(L"", FormatWide(nullptr));
}

// Leading blanks and a sign are accepted, reading stops at the first non-digit, and values beyond
// int clamp to its limits: 99999999999 gives 2147483647.
TEST(TextHelpers, WToIReadsLikeTheCRuntime)
{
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
    // The list starts with the first face in upper case, so a case-sensitive duplicate check would
    // add that face again and make the sizes differ.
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
