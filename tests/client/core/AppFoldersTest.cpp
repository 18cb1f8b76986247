// Folders, file version and time formatting of the client.
#include "client/core/AppFolders.h"
#include "client/core/TextHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

TEST(AppFolders, FoldersAreComputedOnceAndEndInSlash)
{
    const std::wstring exe = GetExeFolder();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(L'/', exe.back());
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir("/"));
    EXPECT_EQ(exe, GetExeFolder());
    ASSERT_EQ(0, chdir(cwd));

    const std::wstring data = GetDataFolder();
    std::string root = getenv("KIRAVO_DATA_ROOT");
    if (root.back() != '/')
        root += '/';
    EXPECT_EQ(Utf8ToWideString(root + "Marlox/Kiravo/"), data);
    EXPECT_TRUE(std::filesystem::is_directory(WideToUtf8String(data)));
}

TEST(AppFolders, ProgramWithoutVersionResourceHasEmptyVersion)
{
    EXPECT_EQ(L"", GetFileVersionString()); // this test program links no version resource
}

TEST(AppFolders, FormatTime64)
{
    EXPECT_EQ(L"", FormatTime64(nullptr, GetTime64Now()));
    EXPECT_EQ(L"", FormatTime64(L"", GetTime64Now()));
    std::wstring stamp = FormatTime64(L"%Y%m%d%H%M%S", GetTime64Now());
    EXPECT_EQ(14u, stamp.size());
    EXPECT_EQ(std::wstring::npos, stamp.find_first_not_of(L"0123456789"));
    EXPECT_EQ(L"", FormatTime64(std::wstring(200, L'x').c_str(), 0)); // longer than 127 characters
}

} // namespace
