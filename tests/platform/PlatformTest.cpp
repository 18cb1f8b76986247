// Platform base: posting seam, events, profile files, folders.
#include "platform/Folders.h"
#include "platform/MessagePost.h"
#include "platform/ProfileIni.h"
#include "platform/SignalStack.h"
#include "platform/Sync.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Exercises the platform layer through its public calls, with real threads and temporary files.
// For posting, a recording target is registered for a handle, PostMessageW on that handle ends in
// the target's Post, and its return value decides whether the caller sees TRUE or FALSE. Posts may
// come from several threads, so the list of accepted messages is filled under a lock; the tests
// read it without the lock, and only after unregistering. The remaining tests cover releases for
// undelivered records, signal stacks, events, ini lookup and folder creation.
struct RecordingTarget : platform::IMessageTarget
{
    bool Post(HWND, UINT msg, WPARAM w, LPARAM l) override
    {
        // Refusing comes before the recording, so a refused post leaves no entry and the count of
        // entries equals the count of accepted posts.
        if (refuse)
            return false;
        std::lock_guard guard(lock);
        seen.push_back({msg, w, l});
        return true;
    }
    struct Seen
    {
        UINT msg;
        WPARAM w;
        LPARAM l;
    };
    std::mutex lock;
    std::vector<Seen> seen;
    std::atomic<bool> refuse {false};
};

TEST(MessagePost, PostsReachTheRegisteredTargetOnly)
{
    RecordingTarget target;
    HWND hwnd = platform::RegisterMessageTarget(&target);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(TRUE, PostMessageW(hwnd, WM_USER + 122, 1, 2));
    target.refuse = true;
    EXPECT_EQ(FALSE, PostMessageW(hwnd, WM_USER + 122, 3, 4)); // caller keeps its record
    platform::UnregisterMessageTarget(hwnd);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(FALSE, PostMessageW(hwnd, WM_USER + 122, 5, 6));
    EXPECT_EQ(FALSE, PostMessageW(nullptr, WM_USER, 0, 0));
    // Of the four posts only the first is recorded: the second was refused, the third used an
    // unregistered handle and the fourth a null one.
    ASSERT_EQ(1u, target.seen.size());
    EXPECT_EQ(WM_USER + 122, target.seen[0].msg);
    EXPECT_EQ(2, target.seen[0].l);

    HWND next = platform::RegisterMessageTarget(&target);
    EXPECT_NE(hwnd, next); // handles are not reused
    platform::UnregisterMessageTarget(next);
}

TEST(SignalStack, EveryStartedThreadHasOneAndGivesItBack)
{
    // The crash handler needs a stack of its own on the thread that overflowed.
    std::atomic<bool> spawnedHasOne {false};
    // The 7 checks that SpawnThread hands its arguments on to the callable. The join must come
    // before the flag is read.
    platform::SpawnThread([&](int v) { spawnedHasOne = v == 7 && platform::CThreadSignalStack::CurrentThreadHasOne(); }, 7)
        .join();
    EXPECT_TRUE(spawnedHasOne);

    // A guard puts back what the thread had before (none on a plain thread,
    // the sanitizer's own in the sanitizer builds).
    bool before = false, inside = false, after = true;
    std::thread([&] {
        before = platform::CThreadSignalStack::CurrentThreadHasOne();
        {
            platform::CThreadSignalStack guard;
            inside = platform::CThreadSignalStack::CurrentThreadHasOne();
        }
        after = platform::CThreadSignalStack::CurrentThreadHasOne();
    }).join();
    EXPECT_TRUE(inside);
    EXPECT_EQ(before, after);
}

TEST(MessagePost, UnregisterWaitsForPostsInFlight)
{
    // Posts from many threads while the target goes away: every accepted post
    // happened before Unregister returned (checked by the sanitizer builds),
    // and new posts do not keep a waiting Unregister out.
    auto target = std::make_unique<RecordingTarget>();
    HWND hwnd = platform::RegisterMessageTarget(target.get());
    constexpr int kPosters = 8;
    std::atomic<bool> stop {false};
    std::atomic<int> accepted {0};
    std::atomic<int> busy {0};
    std::vector<std::thread> posters;
    for (int i = 0; i < kPosters; ++i)
        posters.emplace_back([&] {
            bool counted = false;
            while (!stop) {
                // PostMessageW gives 1 or 0 here, so the sum is the number of accepted posts.
                accepted += PostMessageW(hwnd, WM_USER, 0, 0);
                // Each poster raises busy once, after its first post has returned, so Unregister
                // starts only when all eight threads are in their posting loops.
                if (!counted) {
                    counted = true;
                    ++busy;
                }
            }
        });
    while (busy < kPosters)
        std::this_thread::yield();

    // Watchdog: ends the posters if Unregister is still kept out after 5 s.
    std::atomic<bool> unregistered {false};
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !unregistered; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Runs on success as well as on timeout. Ending the posters lets a starved Unregister
        // finish, so the test fails on the time check instead of hanging.
        stop = true;
    });
    auto start = std::chrono::steady_clock::now();
    platform::UnregisterMessageTarget(hwnd);
    auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    unregistered = true;
    size_t count = target->seen.size();
    // The posters are still running and still use the old handle. From here on no post may reach
    // the target, because its memory is gone.
    target.reset();
    stop = true;
    for (auto& t : posters)
        t.join();
    watchdog.join();
    // Compared only after the joins: a poster adds to accepted after its post returns, so an
    // earlier look could miss a message already recorded.
    EXPECT_EQ(static_cast<int>(count), accepted.load());
    // The limit lies well under the watchdog's 5 s, so an Unregister that got through only because
    // the posters were stopped fails here.
    EXPECT_LT(tookMs.count(), 2000);
}

// Global because a release is a plain function pointer and can't carry a capture. The test clears
// it first.
std::vector<std::pair<UINT, LPARAM>> g_released;
void ReleaseWide(UINT msg, WPARAM, LPARAM l) { g_released.push_back({msg, l}); }
// The added 1000 shows which release ran: message WM_USER + 613 is recorded as WM_USER + 1613.
void ReleaseNarrow(UINT msg, WPARAM, LPARAM l) { g_released.push_back({msg + 1000, l}); }

TEST(MessagePost, UndeliveredRecordsGoToTheirOwnersRelease)
{
    g_released.clear();
    platform::SetPostedRecordRelease(WM_USER + 600, WM_USER + 631, &ReleaseWide);
    platform::SetPostedRecordRelease(WM_USER + 613, WM_USER + 614, &ReleaseNarrow); // claimed out of the block
    EXPECT_TRUE(platform::ReleasePostedRecord(WM_USER + 600, 0, 1));
    EXPECT_TRUE(platform::ReleasePostedRecord(WM_USER + 613, 0, 2));
    // The last message of a range belongs to it: 631 is released, while 632 below is not.
    EXPECT_TRUE(platform::ReleasePostedRecord(WM_USER + 631, 0, 3));
    EXPECT_FALSE(platform::ReleasePostedRecord(WM_USER + 632, 0, 4)); // nobody's: left alone
    platform::SetPostedRecordRelease(WM_USER + 613, WM_USER + 614, nullptr);
    EXPECT_TRUE(platform::ReleasePostedRecord(WM_USER + 614, 0, 5)); // the block's again
    platform::SetPostedRecordRelease(WM_USER + 600, WM_USER + 631, nullptr);
    EXPECT_FALSE(platform::ReleasePostedRecord(WM_USER + 600, 0, 6));
    // Records 4 and 6 are absent, since no release was registered for their messages at the time
    // of the call.
    const std::vector<std::pair<UINT, LPARAM>> expected = {
        {WM_USER + 600, 1}, {WM_USER + 1613, 2}, {WM_USER + 631, 3}, {WM_USER + 614, 5}};
    EXPECT_EQ(expected, g_released);
}

TEST(Event, ManualAndAutoReset)
{
    platform::Event manual(true, false);
    EXPECT_FALSE(manual.Wait(10));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    // A second wait succeeds too, because waiting does not clear a manual event; only Reset does.
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());

    platform::Event automatic(false, false);
    std::thread setter([&] { automatic.Set(); });
    // The setter may run before or after this wait begins. Both orders pass, as the event stays
    // set until a wait takes it.
    EXPECT_TRUE(automatic.Wait(5000));
    setter.join();
    EXPECT_FALSE(automatic.Wait(0)); // reset by the wait
}

TEST(ProfileIni, EncodingsAndSections)
{
    testsupport::TempDir dir;
    // UTF-16 LE with a byte-order mark: "[a]\r\nk=v\r\n"
    std::string utf16 = "\xFF\xFE";
    // Each character becomes two bytes, low byte first and a zero high byte, which is enough for
    // code units below 0x100. So \xE9 is written as E9 00 and must come back as UTF-8 C3 A9.
    for (char c : std::string("[a]\r\nk=\xE9\r\n"))
        utf16 += std::string(1, c) + '\0';
    // the \xE9 byte above is the code unit U+00E9
    std::string path16 = dir.Write("u16.ini", utf16);
    // The file has a small "a" and "k", so this also checks that section and key names match
    // without regard to case.
    EXPECT_EQ("\xC3\xA9", platform::ReadProfileString(path16, "A", "K").value_or("missing"));

    std::string path = dir.Write("x.ini", "[one]\nk=1\n[two]\nk=2\nempty=\n[one]\nk=3\nlate=4\n");
    EXPECT_EQ("1", platform::ReadProfileString(path, "one", "k").value_or(""));
    EXPECT_EQ("2", platform::ReadProfileString(path, "TWO", "K").value_or(""));
    // A key with nothing after the equals sign has an empty value, which differs from having none;
    // the "missing" fallback tells the two apart.
    EXPECT_EQ("", platform::ReadProfileString(path, "two", "empty").value_or("missing"));
    EXPECT_FALSE(platform::ReadProfileString(path, "two", "nokey"));
    EXPECT_FALSE(platform::ReadProfileString(path, "three", "k"));
    EXPECT_FALSE(platform::ReadProfileString(path, "one", "late")); // only the first section of a name
    EXPECT_EQ((std::vector<std::string> {"k", "empty"}), platform::ReadProfileSectionKeys(path, "two"));
    EXPECT_TRUE(platform::ReadProfileSectionKeys(path, "three").empty());
    EXPECT_FALSE(platform::ReadProfileString(dir.Path() + "missing.ini", "one", "k"));
}

TEST(Folders, CreateDirectoriesAndDataRoot)
{
    testsupport::TempDir dir;
    std::string deep = dir.Path() + "a/b/c/";
    EXPECT_TRUE(platform::CreateDirectories(deep));
    EXPECT_TRUE(platform::PathExists(deep));
    EXPECT_FALSE(platform::IsRegularFile(deep));
    EXPECT_TRUE(platform::CreateDirectories(deep)); // exists already
    std::string file = dir.Write("f", "x");
    EXPECT_TRUE(platform::IsRegularFile(file));
    // A regular file stands where a parent folder is needed, so creation has to fail.
    EXPECT_FALSE(platform::CreateDirectories(file + "/sub"));

    const char* root = getenv("KIRAVO_DATA_ROOT");
    // Must stop the test here, since building a std::string from a null pointer is undefined.
    ASSERT_NE(nullptr, root);
    std::string expected = std::string(root);
    // The folder is expected to end in one slash whether or not the variable does: "/x" and "/x/"
    // both give "/x/".
    if (expected.back() != '/')
        expected += '/';
    EXPECT_EQ(expected, platform::CommonAppDataFolder());
    EXPECT_EQ('/', platform::ProgramFolder().back());
}

} // namespace
