// The launch URL that the launcher writes and the client reads:
// " Kiravop://roomid=%s&username=%s&userid=%u&roletype=%d" (the user id
// unsigned).
// Values are percent-encoded (UTF-8) by the writer and decoded by the reader,
// so a name holding "&" or "=" cannot add or replace fields.
#pragma once

#include <cstdint>
#include <string>

// Every byte outside A-Z a-z 0-9 - . _ ~ becomes %XX of its UTF-8 form.
std::wstring PercentEncode(const std::wstring& value);
// %XX sequences back to bytes, read as UTF-8 (a byte sequence that is not
// UTF-8 becomes U+FFFD); a malformed escape is kept as it stands.
std::wstring PercentDecode(const std::wstring& value);

std::wstring FormatLaunchUrl(const std::wstring& roomId, const std::wstring& userName, uint32_t userId,
                             int roleType);

struct LaunchUrlFields
{
    uint32_t m_roomId = 0;
    std::wstring m_userName;
    uint32_t m_userId = 0;
    uint8_t m_role = 0; // own role byte from the role type
};

enum LaunchUrlResult
{
    kLaunchUrlOk = 0,
    kLaunchUrlEmpty = 1,
    kLaunchUrlBad = 3,
};

// Reads the fields in the order roomid, username, userid, roletype behind an
// optional "Kiravop://" (any case). Room and user ids must be decimal u32
// (or their signed 32-bit form, "-1" for 4294967295); role type 1, 2 and 4
// give 128, 3 and 1. On failure the fields are untouched.
LaunchUrlResult ParseLaunchUrlText(const std::wstring& commandLine, LaunchUrlFields& fields);
