// The bounded file reader and the text readers on it (settings, language
// files): what each kind of path gives, without a hang, a crash or memory
// that grows with what the path names.
#include "platform/BoundedFile.h"
#include "platform/ProfileIni.h"
#include "platform/TextFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::FileReadResult;

constexpr size_t kLimit = 4096;

ssize_t FailingRead(int, void*, size_t)
{
    errno = EIO;
    return -1;
}

struct ReadSeam
{
    explicit ReadSeam(platform::ReadFunction read) { platform::SetBoundedFileReadFunction(read); }
    ~ReadSeam() { platform::SetBoundedFileReadFunction(nullptr); }
};

struct Case
{
    const char* what;
    std::function<std::string(const testsupport::TempDir&)> make; // the path
    FileReadResult result;
    std::string bytes;          // what a good read gives
    platform::ReadFunction read = nullptr; // a failing disk
};

std::vector<Case> Cases()
{
    return {
        {"folder", [](const testsupport::TempDir& d) {
             mkdir((d.Path() + "folder").c_str(), 0755);
             return d.Path() + "folder";
         }, FileReadResult::kNotRegular, ""},
        {"FIFO without a writer", [](const testsupport::TempDir& d) {
             mkfifo((d.Path() + "fifo").c_str(), 0644);
             return d.Path() + "fifo";
         }, FileReadResult::kNotRegular, ""},
        {"/dev/zero", [](const testsupport::TempDir&) { return std::string("/dev/zero"); },
         FileReadResult::kNotRegular, ""},
        {"missing", [](const testsupport::TempDir& d) { return d.Path() + "none"; }, FileReadResult::kMissing, ""},
        {"one byte over the limit", [](const testsupport::TempDir& d) {
             return d.Write("big", std::string(kLimit + 1, 'x'));
         }, FileReadResult::kTooLarge, ""},
        {"exactly the limit", [](const testsupport::TempDir& d) {
             return d.Write("full", std::string(kLimit, 'y'));
         }, FileReadResult::kOk, std::string(kLimit, 'y')},
        {"a read that fails", [](const testsupport::TempDir& d) { return d.Write("eio", "[a]\nk=v\n"); },
         FileReadResult::kUnreadable, "", &FailingRead},
        {"empty", [](const testsupport::TempDir& d) { return d.Write("empty", ""); }, FileReadResult::kOk, ""},
        {"good", [](const testsupport::TempDir& d) { return d.Write("good", "[a]\nk=v\n"); }, FileReadResult::kOk,
         "[a]\nk=v\n"},
    };
}

TEST(BoundedFile, EachKindOfPathGivesItsResult)
{
    testsupport::Watchdog watchdog(20); // a FIFO or a device must not hold the read
    testsupport::TempDir dir;
    for (const Case& c : Cases()) {
        std::string path = c.make(dir);
        ReadSeam seam(c.read);
        std::string bytes = "old";
        EXPECT_EQ(c.result, platform::ReadBoundedFile(path, kLimit, bytes)) << c.what;
        EXPECT_EQ(c.bytes, bytes) << c.what;
    }
}

TEST(BoundedFile, AFileWithoutReadPermission)
{
    testsupport::TempDir dir;
    std::string path = dir.Write("locked", "secret");
    chmod(path.c_str(), 0);
    if (access(path.c_str(), R_OK) == 0)
        GTEST_SKIP() << "this user reads the file anyway (root); the failing-read row covers the result";
    std::string bytes;
    EXPECT_EQ(FileReadResult::kUnreadable, platform::ReadBoundedFile(path, kLimit, bytes));
}

// The settings and language readers on the same paths: no text, no crash,
// no hang; a good file still reads.
TEST(BoundedFile, SettingsAndLanguageFilesOnEveryKindOfPath)
{
    testsupport::Watchdog watchdog(20);
    testsupport::TempDir dir;
    for (const Case& c : Cases()) {
        std::string path = c.make(dir);
        ReadSeam seam(c.read);
        std::string text = "old";
        bool read = platform::ReadTextFileAsUtf8(path, text, kLimit);
        EXPECT_EQ(c.result == FileReadResult::kOk, read) << c.what;
        EXPECT_EQ(read ? c.bytes : "old", text) << c.what;
        std::optional<std::string> value = platform::ReadProfileString(path, "a", "k");
        EXPECT_EQ(c.bytes == "[a]\nk=v\n", value.has_value()) << c.what;
    }
    // The settings reader has a limit of its own: a huge file is not taken in.
    std::string huge = dir.Path() + "huge.ini";
    {
        int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(1, pwrite(fd, "\n", 1, 3ll << 30)); // 3 GiB, sparse
        close(fd);
    }
    EXPECT_FALSE(platform::ReadProfileString(huge, "a", "k"));
    std::string text;
    EXPECT_FALSE(platform::ReadTextFileAsUtf8(huge, text));
}

} // namespace
