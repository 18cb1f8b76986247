// Role predicates over every byte value.
#include "client/core/Roles.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Runs the role predicates and the audio/video mapping over all 256 byte values, so values outside
// the listed sets must be refused too.
TEST(Roles, PredicatesOverAllByteValues)
{
    const std::set<int> audience {1, 129};
    const std::set<int> speaking {2, 132, 133};
    const std::set<int> teacher {3, 128};
    const std::set<int> attendee {1, 2, 129, 130, 131, 132, 133};
    for (int v = 0; v < 256; ++v) {
        auto role = static_cast<uint8_t>(v);
        EXPECT_EQ(audience.count(v) == 1, IsAudienceRole(role)) << v;
        EXPECT_EQ(speaking.count(v) == 1, IsSpeakingRole(role)) << v;
        EXPECT_EQ(teacher.count(v) == 1, IsTeacherRole(role)) << v;
        EXPECT_EQ(attendee.count(v) == 1, IsAttendeeRole(role)) << v;
        // 130 and 131 are attendees but in none of the three narrower sets, so they map to 0.
        int av = teacher.count(v) ? 2 : speaking.count(v) ? 3 : audience.count(v) ? 4 : 0;
        EXPECT_EQ(av, RoleToAvRole(static_cast<unsigned>(v))) << v;
    }
}

TEST(Roles, AvRoleCountsOnlyTheLowByte)
{
    // 0x100 | 128 is 384; its low byte is 128, a teacher value, hence 2.
    EXPECT_EQ(2, RoleToAvRole(0x100 | 128));
    EXPECT_EQ(4, RoleToAvRole(0xFFFFFF01));
    EXPECT_EQ(0, RoleToAvRole(130));
    EXPECT_EQ(0, RoleToAvRole(131));
    EXPECT_EQ(0, RoleToAvRole(5));
}

} // namespace
