// Role predicates.
#include "client/core/Roles.h"

// Sorts role bytes into groups and maps them to the audio/video manager's numbers. The audience
// and speaking groups both lie inside the attendee group.
bool IsAudienceRole(uint8_t role)
{
    return role == 1 || role == 129;
}

bool IsSpeakingRole(uint8_t role)
{
    return role == 2 || role == 132 || role == 133;
}

bool IsTeacherRole(uint8_t role)
{
    return role == 3 || role == 128;
}

bool IsAttendeeRole(uint8_t role)
{
    // The range also takes in 130 and 131, for which RoleToAvRole gives 0.
    return role == 1 || role == 2 || (role >= 129 && role <= 133);
}

int RoleToAvRole(unsigned role)
{
    const auto r = static_cast<uint8_t>(role & 0xFF);
    if (IsTeacherRole(r))
        return 2;
    if (IsSpeakingRole(r))
        return 3;
    if (IsAudienceRole(r))
        return 4;
    return 0;
}
