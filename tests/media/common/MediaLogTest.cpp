// Media log: trim at open, banner, cut lines, locked writers, one state per library.
#include "media/common/MediaLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using testsupport::ReadAll;

// Each test gets a data folder of its own and leaves the log closed.
class MediaLogTest : public ::testing::Test
{
protected:
    // Runs before each test body, so every log the test opens lands under m_dir instead of the
    // caller's data folder.
    void SetUp() override
    {
        const char* old = getenv("KIRAVO_DATA_ROOT");
        // The value is copied before setenv runs, because setenv may invalidate the pointer getenv
        // returned; a null pointer must not reach std::string either.
        m_oldRoot = old ? old : "";
        setenv("KIRAVO_DATA_ROOT", m_dir.Path().c_str(), 1);
    }
    void TearDown() override
    {
        // Runs even when an ASSERT ended the test early, so an open log never carries over into
        // the next test.
        CloseMediaLog();
        setenv("KIRAVO_DATA_ROOT", m_oldRoot.c_str(), 1);
    }
    // Path() is joined without a separator, so it has to end in a slash.
    std::string LogFolder() const { return m_dir.Path() + "Marlox/Kiravo/Log/"; }

    testsupport::TempDir m_dir;
    std::string m_oldRoot;
};

// The day may be padded with a space, as __DATE__ does, so both "Jun  5 2014" and "Jun 15 2014"
// match. Every part has a fixed width, which makes all Tunvex banners 44 bytes long.
const std::regex kBanner(R"(--Tunvex buildtime = \d\d:\d\d:\d\d: [A-Z][a-z]{2} [ \d]\d \d{4}\r\n)");

TEST_F(MediaLogTest, OldLogIsKeptUpTo2048BytesAndStartedAfreshAbove)
{
    // The sizes sit on both sides of the limit: 2048 old bytes stay in front of the banner, 2049
    // are all dropped.
    struct
    {
        long oldSize; // -1: no file and no folder
        bool kept;
    } cases[] = {{-1, false}, {0, true}, {2048, true}, {2049, false}, {100000, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.oldSize);
        // Clears the previous case's log; for -1 it also means that OpenMediaLog has to create the
        // folders itself.
        std::filesystem::remove_all(m_dir.Path() + "Marlox");
        // -1 would turn into a huge unsigned length, so it is clamped to 0.
        std::string old(c.oldSize < 0 ? 0 : c.oldSize, 'o');
        if (c.oldSize >= 0)
            m_dir.Write("Marlox/Kiravo/Log/Tunvex.log", old);

        ASSERT_TRUE(OpenMediaLog("Tunvex"));
        EXPECT_EQ(LogFolder() + "Tunvex.log", MediaLogPath("Tunvex"));
        WriteMediaLog("Info: after open\r\n");
        CloseMediaLog();

        std::string text = ReadAll(LogFolder() + "Tunvex.log");
        std::string rest = text;
        if (c.kept) {
            // Has to be an ASSERT: with a text shorter than old, the substr below would throw.
            ASSERT_EQ(old, text.substr(0, old.size()));
            rest = text.substr(old.size());
        }
        std::smatch m;
        // match_continuous pins the banner to the start of rest, so leftover old bytes in front of
        // it fail the case.
        ASSERT_TRUE(std::regex_search(rest, m, kBanner, std::regex_constants::match_continuous)) << rest;
        EXPECT_EQ("Info: after open\r\n", m.suffix().str());
    }
}

TEST_F(MediaLogTest, OpenRefusesNamesThatAreNotPlainFileNames)
{
    // The cast gives the list a single element type; a bare nullptr beside string literals would
    // not compile.
    for (const char* name : {static_cast<const char*>(nullptr), "", "../Tunvex", "a/b", ".hidden"}) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_FALSE(OpenMediaLog(name));
        EXPECT_FALSE(IsMediaLogOpen());
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "Marlox/Kiravo/Log/Tunvex.log"));
}

TEST_F(MediaLogTest, OpeningAgainWritesOnlyTheBanner)
{
    ASSERT_TRUE(OpenMediaLog("Tunvex"));
    // Opened again with no close in between; the file is far below 2048 bytes, so the first banner
    // has to survive.
    ASSERT_TRUE(OpenMediaLog("Tunvex"));
    CloseMediaLog();
    std::string text = ReadAll(LogFolder() + "Tunvex.log");
    auto banners = std::distance(std::sregex_iterator(text.begin(), text.end(), kBanner), std::sregex_iterator());
    EXPECT_EQ(2, banners);
    // Two line ends for two banners: neither the second open nor the close adds a line of its own.
    EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n'));
}

TEST_F(MediaLogTest, WritesAreCutAt1023CharactersAndTakenAsTheyStand)
{
    ASSERT_TRUE(OpenMediaLog("Tunvex"));
    CloseMediaLog();
    // Measured on a log that holds nothing but a banner, so the comparison at the end can skip two
    // of them.
    size_t bannerSize = ReadAll(LogFolder() + "Tunvex.log").size();
    EXPECT_EQ(0, WriteMediaLog("Err: closed\r\n")); // dropped while closed

    ASSERT_TRUE(OpenMediaLog("Tunvex"));
    // 1023 is the longest text written whole. The cases add up to 4091 bytes in one session, which
    // shows that the 2048 limit does not apply while the log is open.
    struct
    {
        size_t length;
        int written;
    } cases[] = {{0, 0}, {1022, 1022}, {1023, 1023}, {1024, 1023}, {5000, 1023}};
    std::string expected;
    for (auto c : cases) {
        SCOPED_TRACE(c.length);
        std::string line(c.length, 'x');
        EXPECT_EQ(c.written, WriteMediaLog("%s", line.c_str()));
        expected += line.substr(0, c.written);
    }
    EXPECT_EQ(0, WriteMediaLog(nullptr));
    EXPECT_EQ(13, WriteMediaLog("Warn: %d %s\r\n", 42, "ab"));
    // No line end is added to a text that lacks one.
    EXPECT_EQ(3, WriteMediaLog("end"));
    expected += "Warn: 42 ab\r\nend";
    CloseMediaLog();
    EXPECT_EQ(0, WriteMediaLog("Info: after close\r\n"));

    std::string text = ReadAll(LogFolder() + "Tunvex.log");
    // The first banner, the second banner, then exactly what was written.
    ASSERT_GT(text.size(), 2 * bannerSize);
    EXPECT_EQ(expected, text.substr(2 * bannerSize));
}

TEST_F(MediaLogTest, ConcurrentWritersGiveWholeLines)
{
    ASSERT_TRUE(OpenMediaLog("Tunvex"));
    // The pattern below reads one digit for t and the letters a to h, so more than 8 threads would
    // need a wider pattern.
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                // Lines of different lengths make torn writes visible.
                std::string pad((t * 37 + i * 11) % 300, static_cast<char>('a' + t));
                // The longest line is 317 characters (16 of prefix, 299 of padding, 2 of line
                // end), so the 1023 cut never interferes.
                WriteMediaLog("Info: t=%d i=%d %s\r\n", t, i, pad.c_str());
            }
        });
    }
    // All writers must be done before the close, since a write to a closed log is dropped.
    for (auto& th : threads)
        th.join();
    CloseMediaLog();

    std::istringstream lines(ReadAll(LogFolder() + "Tunvex.log"));
    std::string line;
    std::getline(lines, line); // banner
    // getline removes only the \n, so the \r is still there to match. The padding may be empty, as
    // for t=0, i=0.
    std::regex whole(R"(Info: t=(\d) i=(\d+) ([a-h]*)\r)");
    std::map<int, int> nextIndex;
    int count = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        int t = std::stoi(m[1]);
        int i = std::stoi(m[2]);
        EXPECT_EQ(nextIndex[t]++, i); // each writer's lines in its own order
        // The padding is worked out again from t and i, so missing or foreign characters show up.
        EXPECT_EQ(std::string((t * 37 + i * 11) % 300, static_cast<char>('a' + t)), m[3].str());
        ++count;
    }
    // Lines lost at the end of a writer's run would pass the order check; only the total of 3200
    // reveals them.
    EXPECT_EQ(kThreads * kLines, count);
}

// Two shared libraries with their own copy of the log in one process, loaded
// so that their symbols are global, as a host may load Lensio and Tunvex.
TEST_F(MediaLogTest, EachSharedLibraryKeepsItsOwnLog)
{
    struct Probe
    {
        void* handle;
        bool (*open)();
        int (*write)(const char*);
        void (*close)();
    };
    auto load = [](const char* path) {
        Probe p{dlopen(path, RTLD_NOW | RTLD_GLOBAL), nullptr, nullptr, nullptr};
        if (!p.handle)
            return p;
        // Both libraries export the same names, so each lookup goes through its own handle.
        p.open = reinterpret_cast<bool (*)()>(dlsym(p.handle, "Probe_Open"));
        p.write = reinterpret_cast<int (*)(const char*)>(dlsym(p.handle, "Probe_Write"));
        p.close = reinterpret_cast<void (*)()>(dlsym(p.handle, "Probe_Close"));
        return p;
    };
    Probe lensio = load(KIRAVO_PROBE_LENSIO);
    Probe tunvex = load(KIRAVO_PROBE_TUNVEX);
    ASSERT_TRUE(lensio.handle) << dlerror();
    ASSERT_TRUE(tunvex.handle) << dlerror();
    ASSERT_TRUE(lensio.open && lensio.write && lensio.close && tunvex.open && tunvex.write && tunvex.close);
    for (void* h : {lensio.handle, tunvex.handle}) {
        // These are the mangled names of WriteMediaLog(const char*, ...) and OpenMediaLog(const
        // char*). If they were exported, global loading could bind both libraries to one copy.
        EXPECT_EQ(nullptr, dlsym(h, "_Z13WriteMediaLogPKcz")); // the writer is not exported
        EXPECT_EQ(nullptr, dlsym(h, "_Z12OpenMediaLogPKc"));
    }

    ASSERT_TRUE(OpenMediaLog("Host")); // this program's own copy
    ASSERT_TRUE(lensio.open());
    ASSERT_TRUE(tunvex.open());
    EXPECT_EQ(13, lensio.write("Info: lensio\n"));
    EXPECT_EQ(13, tunvex.write("Info: tunvex\n"));
    WriteMediaLog("Info: host\n");
    lensio.close(); // closing one library's log leaves the others open
    EXPECT_EQ(0, lensio.write("Info: lensio after close\n"));
    EXPECT_EQ(19, tunvex.write("Info: tunvex again\n"));
    EXPECT_TRUE(IsMediaLogOpen());
    tunvex.close();
    CloseMediaLog();
    // Unloaded only after the last call, because the function pointers die with the library.
    dlclose(tunvex.handle);
    dlclose(lensio.handle);

    // Drops the banner line; without any newline, npos + 1 wraps to 0 and the whole text is
    // compared.
    auto body = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
    std::string lensioLog = ReadAll(LogFolder() + "Lensio.log");
    std::string tunvexLog = ReadAll(LogFolder() + "Tunvex.log");
    EXPECT_EQ(0u, lensioLog.find("--Lensio buildtime = "));
    EXPECT_EQ(0u, tunvexLog.find("--Tunvex buildtime = "));
    EXPECT_EQ("Info: lensio\n", body(lensioLog));
    EXPECT_EQ("Info: tunvex\nInfo: tunvex again\n", body(tunvexLog));
    EXPECT_EQ("Info: host\n", body(ReadAll(LogFolder() + "Host.log")));
}

} // namespace
