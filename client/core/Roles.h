// The role byte and its predicates.
#pragma once

#include <cstdint>

enum : uint8_t
{
    kRoleAudience = 1,
    kRoleVoiceSpeaker = 2,
    kRoleTeacher = 3,
    kRoleAssistant = 5,
    kRoleHost = 128,
    kRoleAudience2 = 129,
    kRoleApplied = 130,
    kRoleInvited = 131,
    kRoleSpeaker2 = 132,
    kRoleVideoSpeaker = 133,
};

bool IsAudienceRole(uint8_t role);  // 1, 129
bool IsSpeakingRole(uint8_t role);  // 2, 132, 133
bool IsTeacherRole(uint8_t role);   // 3, 128
bool IsAttendeeRole(uint8_t role);  // 1, 2, 129..133

// Role number of the audio/video manager: 2 teacher roles, 3 speaking roles,
// 4 audience roles, else 0. Only the low 8 bits of the value count.
int RoleToAvRole(unsigned role);
