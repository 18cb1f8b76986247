// The reader of the gateway's answer to the updater's URL query.
//
// Reply, at least 32 bytes: the 24-byte command frame header, whose result
// (offset 6) is 0xF830 or 0xF831, then at offset 24 a u16 byte length and
// from offset 26 that many bytes of UTF-8 URL (no URL when the length is 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The URL of an update reply; false for anything else, also when the length
// names more bytes than arrived.
bool ReadUpdateReply(const uint8_t* data, size_t size, std::wstring& url);
