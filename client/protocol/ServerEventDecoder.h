// Turns one complete received command into the window message, wParam and
// record that the main window gets for it. Pure: no posting, no logging, so
// the receive thread, the tests and the fuzzer share it.
#pragma once

#include "client/protocol/CmdFrameHeader.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct ServerEvent
{
    UINT m_msg = 0;
    WPARAM m_wParam = 0;
    LPARAM m_value = 0; // lParam of messages that carry a value
    std::unique_ptr<void, void (*)(void*)> m_record{nullptr, nullptr};

    LPARAM LParam() const { return m_record ? reinterpret_cast<LPARAM>(m_record.get()) : m_value; }
};

enum class DecodeResult
{
    kPost,    // out holds the message to post
    kIgnore,  // a type that posts nothing
    kMalformed, // payload too short or inconsistent; error says why
};

// payload/length are the whole (reassembled) payload; the header's own length
// field is not used. Result codes posted as values (803, 804) are the header's
// result as a signed 16-bit number. kPost with a non-empty *error: part of the
// command could not be read and was left out (a list's unreadable trailing
// records, a join reply too short to use, posted as a failed join); the caller
// logs it.
DecodeResult DecodeServerEvent(const CmdFrameHeader& header, const uint8_t* payload, size_t length, ServerEvent& out,
                               std::wstring* error = nullptr);

// The MD5 text of a document record: per byte the low hex digit, then the high one.
std::wstring DocMd5Text(const uint8_t* md5);
