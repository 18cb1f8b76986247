// RFC 1321 digest of a whole file, as 32 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

class CMD5
{
public:
    CMD5();

    // Feeds the whole stream in blocks of 1024 bytes, then closes it when it
    // is a file stream. A stream that is unusable, or fails before its end,
    // makes the digest text empty.
    void UpdateFromStream(std::istream& in);
    void Update(const uint8_t* data, size_t length);

    // Empty when the stream could not be read.
    std::string HexDigest();

private:
    void Finalize();
    void Transform(const uint8_t block[64]);
    static void Decode(uint32_t out[16], const uint8_t in[64]);
    static std::string BytesToHex(const uint8_t* bytes, size_t length);

    uint32_t m_state[4];
    uint32_t m_count[2]; // bits fed, low word first
    uint8_t m_buffer[64];
    uint8_t m_digest[16];
    bool m_finalized = false;
    bool m_failed = false;
};
