// The updater's command line " %s;%s;%s" read back into its three parts.
#include "Update/UpdateCommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateCommandLineTest, SplitsAtTheFirstTwoSemicolons)
{
    struct Case
    {
        const wchar_t* line;
        bool ok;
        const wchar_t* url;
        const wchar_t* client;
        const wchar_t* launch;
    };
    const Case kCases[] = {
        // A launch URL with its own ";" stays whole; the blank before it goes.
        {L"http://h/setup.exe;/opt/kiravo/KiravoM; Kiravop://roomid=1&username=a;b&userid=2&roletype=4", true,
         L"http://h/setup.exe", L"/opt/kiravo/KiravoM", L"Kiravop://roomid=1&username=a;b&userid=2&roletype=4"},
        {L"", true, L"", L"", L""},           // nothing given: the gateway is asked
        {L";;", true, L"", L"", L""},         // three empty parts
        {L" \t;  ; ", true, L"", L"", L""},   // white space only
        {L"u;c;l;m", true, L"u", L"c", L"l;m"},
        {L"  u  ;  c  ;  l  ", true, L"u", L"c", L"l"},
        {L"u;c", false, nullptr, nullptr, nullptr},  // one ";" only
        {L"u;", false, nullptr, nullptr, nullptr},   // the first is the last character
        {L"u", false, nullptr, nullptr, nullptr},
        {L";", false, nullptr, nullptr, nullptr},
    };
    for (const Case& c : kCases) {
        std::wstring url = L"x", client = L"x", launch = L"x";
        SCOPED_TRACE(std::string(c.line, c.line + wcslen(c.line)));
        ASSERT_EQ(SplitUpdateCommandLine(c.line, url, client, launch), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(client, c.client);
        EXPECT_EQ(launch, c.launch);
    }
}

} // namespace
