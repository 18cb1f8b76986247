// Log file: line format, rotation at open, concurrent writers.
#include "client/core/LogFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::ReadAll;

TEST(LogFile, LineFormat)
{
    testsupport::TempDir dir;
    {
        CLogFile log(dir.WPath() + L"log.txt");
        ASSERT_TRUE(log.IsOpen());
        log.Write(L"Infor : %s has %d items (%S)", L"王", 3, "narrow");
        log.WriteLine(L"no line end");
        log.WriteLine(L"ends in a line end\n");
    }
    std::string text = ReadAll(dir.Path() + "log.txt");
    std::regex line(R"(\d\d/\d\d \d\d:\d\d:\d\d : )");
    std::istringstream lines(text);
    std::string l1, l2, l3, l4;
    std::getline(lines, l1);
    std::getline(lines, l2);
    std::getline(lines, l3);
    std::getline(lines, l4);
    EXPECT_TRUE(std::regex_search(l1, line));
    EXPECT_EQ(17u, l1.find("Infor : ")); // "12/17 06:04:57 : "
    EXPECT_EQ("Infor : \xE7\x8E\x8B has 3 items (narrow)", l1.substr(17));
    EXPECT_EQ("no line end", l2.substr(17));
    EXPECT_EQ("ends in a line end", l3.substr(17));
    EXPECT_EQ("", l4); // the message's own line end gives an empty line
    EXPECT_TRUE(lines.peek() == EOF);
}

TEST(LogFile, RotatesOnlyAboveThreeMebibytesAtOpen)
{
    struct
    {
        size_t size;
        bool rotated;
    } cases[] = {{3145727, false}, {3145728, true}};
    for (auto c : cases) {
        SCOPED_TRACE(c.size);
        testsupport::TempDir dir;
        std::string old(c.size, 'a');
        dir.Write("log.txt", old);
        dir.Write("log_bak.txt", "older backup");
        {
            CLogFile log(dir.WPath() + L"log.txt");
            log.WriteLine(L"new");
        }
        std::string now = ReadAll(dir.Path() + "log.txt");
        std::string backup = ReadAll(dir.Path() + "log_bak.txt");
        if (c.rotated) {
            EXPECT_EQ(old, backup);
            EXPECT_LT(now.size(), 64u);
        } else {
            EXPECT_EQ("older backup", backup);
            EXPECT_EQ(c.size + 17 + 4, now.size()); // prefix, "new" and the line end
        }
    }
}

// Seam: at the moment the log is emptied, is it locked against every other opener?
std::string g_rotatingPath;
int g_lockedAtTruncation = -1;
int CheckLockThenTruncate(int fd, off_t length)
{
    int other = open(g_rotatingPath.c_str(), O_RDONLY | O_CLOEXEC);
    g_lockedAtTruncation = flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(other);
    return ftruncate(fd, length);
}

TEST(LogFile, RotationEmptiesTheLogOnlyWhileHoldingItsLock)
{
    testsupport::TempDir dir;
    std::string old(3145728, 'a');
    dir.Write("log.txt", old);
    g_rotatingPath = dir.Path() + "log.txt";
    g_lockedAtTruncation = -1;
    CLogFile::TruncateFn saved = CLogFile::s_truncate;
    CLogFile::s_truncate = &CheckLockThenTruncate;
    {
        CLogFile log(dir.WPath() + L"log.txt");
        CLogFile::s_truncate = saved;
        ASSERT_TRUE(log.IsOpen());
        log.WriteLine(L"new");
        // A second opener (another process's log) neither writes nor empties it.
        CLogFile second(dir.WPath() + L"log.txt");
        EXPECT_FALSE(second.IsOpen());
    }
    CLogFile::s_truncate = saved;
    EXPECT_EQ(1, g_lockedAtTruncation);
    EXPECT_EQ(old, ReadAll(dir.Path() + "log_bak.txt"));
    std::string now = ReadAll(dir.Path() + "log.txt");
    EXPECT_EQ(17u + 4u, now.size()); // prefix, "new" and the line end
}

TEST(LogFile, ConcurrentWritersNeverMixLines)
{
    testsupport::TempDir dir;
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    {
        CLogFile log(dir.WPath() + L"log.txt");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i)
                    log.Write(L"thread %d line %d %s", t, i, std::wstring(40, L'a' + t).c_str());
            });
        for (auto& th : threads)
            th.join();
    }
    std::istringstream lines(ReadAll(dir.Path() + "log.txt"));
    std::regex shape(R"(\d\d/\d\d \d\d:\d\d:\d\d : thread (\d) line (\d+) ([a-h])\3{39})");
    std::vector<int> next(kThreads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        int t = std::stoi(m[1]);
        EXPECT_EQ(next[t]++, std::stoi(m[2])); // each thread's lines in its own order
        EXPECT_EQ('a' + t, m[3].str()[0]);
        ++count;
    }
    EXPECT_EQ(kThreads * kLines, count);
}

TEST(LogFile, SecondWriterOfTheSameLogGetsNoLog)
{
    testsupport::TempDir dir;
    CLogFile first(dir.WPath() + L"log.txt");
    CLogFile second(dir.WPath() + L"log.txt");
    EXPECT_TRUE(first.IsOpen());
    EXPECT_FALSE(second.IsOpen());
    second.WriteLine(L"dropped");
    first.WriteLine(L"kept");
    std::string text = ReadAll(dir.Path() + "log.txt");
    EXPECT_EQ(std::string::npos, text.find("dropped"));
    EXPECT_NE(std::string::npos, text.find("kept"));
}

TEST(LogFile, UnopenableLogDropsLines)
{
    CLogFile log(L"/nonexistent-folder/log.txt");
    EXPECT_FALSE(log.IsOpen());
    log.WriteLine(L"dropped"); // no crash
}

} // namespace
