// Wire strings inside payloads: a u16 byte count, then that many UTF-8 bytes,
// no terminator; an empty text is the count 0 alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Appends the wire form and returns the bytes written. A text whose UTF-8
// form is longer than 65535 bytes is cut at the last whole character that fits.
size_t WriteWireString(std::vector<uint8_t>& out, const std::wstring& text);

// Reads one wire string from at most `available` bytes. Returns the bytes
// consumed (count + 2), or 0 when the count runs past the bytes available
// (text left empty). Invalid UTF-8 reads as an empty text.
size_t ReadWireString(const uint8_t* src, size_t available, std::wstring& out);

// 2 + the UTF-8 byte count (after the same cut as WriteWireString).
size_t WireStringSize(const std::wstring& text);

// The UTF-8 form cut to at most maxBytes at a character boundary.
std::string Utf8Truncated(const std::wstring& text, size_t maxBytes);
