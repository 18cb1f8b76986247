// A client's start through the real path: a client driver process (the real
// client) logs in to the in-process test peer. A whole class starting on one
// machine pays each wait of one start a hundred times over, and each commit
// to the user's store waits for the disk.
#include "tests/client/windows/DriverRoomTest.h"
#include "tests/support/StoreCommits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kRoom = 4343;
constexpr int kLoginMs = 30000;

class ClassStartTest : public windowstest::DriverRoomTest
{
protected:
    ClassStartTest() : DriverRoomTest(kRoom, "ClassStart") {}
};

TEST_F(ClassStartTest, AJoinWaitsForTheDiskAFewTimesAtMost)
{
    // The user's store is made or opened and the room recorded before the
    // roster shows; a new user's tables were ten commits of their own.
    struct Case
    {
        const char* what;
        uint32_t userId;
        int joinsBefore;
        uint32_t maxCommits;
    };
    const Case cases[] = {
        {"a new user", 611, 0, 3},
        {"a user who has been here", 612, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "u" + std::to_string(c.userId);
        for (int i = 0; i < c.joinsBefore; ++i) {
            auto earlier = Client(name.c_str(), c.userId, 4);
            ASSERT_TRUE(earlier->WaitFor("joined", "==", "1", kLoginMs));
            ASSERT_TRUE(earlier->Quit());
        }
        const std::string store = m_dir.Path() + name + "/Marlox/Kiravo/LocalDB/" + std::to_string(c.userId) +
                                  "/dat_02.db";
        const uint32_t before = testsupport::StoreFileCommits(store);
        auto student = Client(name.c_str(), c.userId, 4);
        ASSERT_TRUE(student->WaitFor("joined", "==", "1", kLoginMs));
        const uint32_t commits = testsupport::StoreFileCommits(store) - before;
        std::printf("%s: %u commits until joined\n", c.what, commits);
        EXPECT_LE(commits, c.maxCommits);
        ASSERT_TRUE(student->Quit());
    }
}

} // namespace
