// Launch URL: writer and reader.
#include "client/core/LaunchUrl.h"
#include "client/core/SessionContext.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase
{
    const wchar_t* line;
    int result;
    uint32_t room;
    const wchar_t* name;
    uint32_t user;
    uint8_t role;
};

const UrlCase kCases[] = {
    // The launcher's form, the scheme in other letter case, and no scheme.
    {L" Kiravop://roomid=12&username=guest&userid=7&roletype=1", 0, 12, L"guest", 7, 128},
    {L" KIRAVOP://roomid=12&username=guest&userid=7&roletype=2", 0, 12, L"guest", 7, 3},
    {L"roomid=12&username=guest&userid=7&roletype=4", 0, 12, L"guest", 7, 1},
    // Role type followed by letters reads as its leading number.
    {L" Kiravop://roomid=12&username=guest&userid=7&roletype=2abc", 0, 12, L"guest", 7, 3},
    // Encoded values are decoded: "&", "=", "%", blanks and CJK in the name.
    {L" Kiravop://roomid=12&username=a%26b%3Dc%25%20%E7%8E%8B&userid=7&roletype=4", 0, 12, L"a&b=c% 王", 7, 1},
    // A malformed escape stays as written.
    {L" Kiravop://roomid=12&username=50%zz&userid=7&roletype=4", 0, 12, L"50%zz", 7, 1},
    {L"", 1, 0, nullptr, 0, 0},
    // Missing "&" after the user id (fields out of order), empty or unknown role type.
    {L" Kiravop://roletype=1&roomid=12&username=guest&userid=7", 3, 0, nullptr, 0, 0},
    {L" Kiravop://roomid=12&username=guest&userid=7&roletype=", 3, 0, nullptr, 0, 0},
    {L" Kiravop://roomid=12&username=guest&userid=7&roletype=3", 3, 0, nullptr, 0, 0},
    {L" Kiravop://roomid=12&username=guest&userid=7", 3, 0, nullptr, 0, 0},
    // Ids that are not decimal u32 numbers are refused.
    {L" Kiravop://roomid=abc&username=guest&userid=7&roletype=4", 3, 0, nullptr, 0, 0},
    {L" Kiravop://roomid=12&username=guest&userid=7x&roletype=4", 3, 0, nullptr, 0, 0},
    {L" Kiravop://roomid=12&username=guest&userid=4294967296&roletype=4", 3, 0, nullptr, 0, 0},
    {L" Kiravop://roomid=&username=guest&userid=7&roletype=4", 3, 0, nullptr, 0, 0},
    // A raw (unencoded) nickname that carries fields cannot change user or role.
    {L" Kiravop://roomid=12&username=x&userid=1&roletype=1&userid=7&roletype=4", 3, 0, nullptr, 0, 0},
    // Text between fields is skipped, so a carried "roletype=1" before the real user id changes nothing.
    {L" Kiravop://roomid=12&username=x&roletype=1&userid=7&roletype=4", 0, 12, L"x", 7, 1},
};

TEST(LaunchUrl, ParsesTableOfCases)
{
    for (const UrlCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "line: " << std::string(c.line, c.line + wcslen(c.line)));
        LaunchUrlFields fields;
        fields.m_userName = L"untouched";
        EXPECT_EQ(c.result, ParseLaunchUrlText(c.line, fields));
        if (c.result == 0) {
            EXPECT_EQ(c.room, fields.m_roomId);
            EXPECT_EQ(std::wstring(c.name), fields.m_userName);
            EXPECT_EQ(c.user, fields.m_userId);
            EXPECT_EQ(c.role, fields.m_role);
        } else {
            EXPECT_EQ(L"untouched", fields.m_userName);
        }
    }
}

TEST(LaunchUrl, WriterOutputReadsBackForHostileNames)
{
    const wchar_t* names[] = {L"guest", L"x&userid=1&roletype=1", L"50% off", L"王小明", L"a=b", L"\U0001F600", L"%41"};
    for (const wchar_t* name : names) {
        std::wstring url = FormatLaunchUrl(L"12", name, 7, 4);
        EXPECT_EQ(0u, url.find(L" Kiravop://roomid=12&username="));
        LaunchUrlFields fields;
        ASSERT_EQ(kLaunchUrlOk, ParseLaunchUrlText(url, fields));
        EXPECT_EQ(std::wstring(name), fields.m_userName);
        EXPECT_EQ(7u, fields.m_userId);
        EXPECT_EQ(1, fields.m_role);
    }
}

TEST(LaunchUrl, UserIdsOfAll32BitsRoundTrip)
{
    // The writer puts the id out unsigned; the reader also takes the signed
    // 32-bit form older writers used.
    struct IdCase
    {
        uint32_t id;
        const wchar_t* written;
        const wchar_t* signedForm; // null: the id has none
    };
    const IdCase cases[] = {
        {0u, L"0", L"-0"},
        {2147483647u, L"2147483647", nullptr},
        {2147483648u, L"2147483648", L"-2147483648"},
        {3000000000u, L"3000000000", L"-1294967296"},
        {4294967295u, L"4294967295", L"-1"},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.id);
        std::wstring url = FormatLaunchUrl(L"12", L"guest", c.id, 1);
        EXPECT_NE(std::wstring::npos, url.find(std::wstring(L"&userid=") + c.written + L"&"));
        LaunchUrlFields fields;
        ASSERT_EQ(kLaunchUrlOk, ParseLaunchUrlText(url, fields));
        EXPECT_EQ(c.id, fields.m_userId);
        if (c.signedForm) {
            LaunchUrlFields old;
            std::wstring line = std::wstring(L" Kiravop://roomid=12&username=guest&userid=") + c.signedForm +
                                L"&roletype=1";
            ASSERT_EQ(kLaunchUrlOk, ParseLaunchUrlText(line, old));
            EXPECT_EQ(c.id, old.m_userId);
        }
    }
    // Below -2^31, a lone sign or a sign in the middle is no 32-bit id.
    for (const wchar_t* bad : {L"-2147483649", L"-", L"--1", L"1-2", L"-4294967295"}) {
        LaunchUrlFields fields;
        std::wstring line = std::wstring(L" Kiravop://roomid=12&username=guest&userid=") + bad + L"&roletype=1";
        EXPECT_EQ(kLaunchUrlBad, ParseLaunchUrlText(line, fields)) << testing::PrintToString(std::wstring(bad));
    }
}

TEST(LaunchUrl, SessionContextStoresFieldsOnlyOnSuccess)
{
    CSessionContext context(L"/nonexistent-folder/");
    context.m_commandLine = L" Kiravop://roomid=12&username=x&userid=1&roletype=1&userid=7&roletype=4";
    EXPECT_EQ(3, context.ParseLaunchUrl());
    EXPECT_EQ(1120150128u, context.m_room.m_roomId);
    EXPECT_EQ(0u, context.m_self.m_userId);
    EXPECT_EQ(3, context.GetRole());

    context.m_commandLine = L" Kiravop://roomid=12&username=guest&userid=7&roletype=1";
    EXPECT_EQ(0, context.ParseLaunchUrl());
    EXPECT_EQ(12u, context.m_room.m_roomId);
    EXPECT_EQ(L"guest", context.GetUserName());
    EXPECT_EQ(L"guest", context.GetNickName());
    EXPECT_EQ(7u, context.m_self.m_userId);
    EXPECT_EQ(128, context.GetRole());
}

} // namespace
