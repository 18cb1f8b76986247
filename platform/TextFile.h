// Reading a whole text file in the encodings the suite's text files come in:
// UTF-8 with or without a byte-order mark, and UTF-16 (little- or big-endian)
// with one, as Windows editors save them.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Language files and settings are a few kilobytes.
constexpr size_t kMaxTextFileBytes = 1u << 20;

// The file's text as UTF-8 without a byte-order mark; false (text untouched)
// when it is not a regular file of at most `maxBytes` bytes that can be read.
// In UTF-16, an unpaired surrogate becomes U+FFFD and an odd last byte is
// dropped; UTF-8 is returned as it stands.
bool ReadTextFileAsUtf8(const std::string& path, std::string& text, size_t maxBytes = kMaxTextFileBytes);

} // namespace platform
