// How many commits an SQLite file has seen, read from its own header.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace testsupport {

// SQLite counts the file's changes in its header (bytes 24-27, big-endian);
// 0 when the file cannot be read.
inline uint32_t StoreFileCommits(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[28] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return in ? (uint32_t(header[24]) << 24) | (uint32_t(header[25]) << 16) | (uint32_t(header[26]) << 8) | header[27]
              : 0;
}

} // namespace testsupport
