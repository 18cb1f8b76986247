// File digest: RFC 1321 vectors, reader block boundaries, read failures.
#include "client/core/MD5.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Checks file digests in three ways: against published vectors, at block and padding edges, and on
// streams that cannot be read. DigestOf sends a string through UpdateFromStream, so the vectors
// test the stream path; the edge test then holds that path against a single Update of the same
// bytes. A failed read is expected to show as an empty digest string.
std::string DigestOf(const std::string& bytes)
{
    std::istringstream in(bytes);
    CMD5 md5;
    md5.UpdateFromStream(in);
    return md5.HexDigest();
}

TEST(MD5, Rfc1321Vectors)
{
    const std::pair<std::string, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : vectors)
        EXPECT_EQ(digest, DigestOf(input)) << input;
}

TEST(MD5, FilesAroundTheReaderBlock)
{
    // The stream reader's 1024-byte blocks and the padding edges must give the one-call digest.
    auto alphabet = [](size_t n) {
        std::string s;
        // The letters repeat after 26 bytes, which divides neither 64 nor 1024, so a block read
        // twice or out of order gives other bytes and another digest.
        for (size_t i = 0; i < n; ++i)
            s.push_back(static_cast<char>('a' + i % 26));
        return s;
    };
    testsupport::TempDir dir;
    // MD5 padding needs at least 9 bytes, a marker and an 8-byte length: 55 + 9 = 64 just fills a
    // block, while 56 spills into a second one.
    for (size_t n : {55, 56, 63, 64, 65, 1023, 1024, 1025, 4096}) {
        std::string bytes = alphabet(n);
        std::string path = dir.Write("f" + std::to_string(n), bytes);
        std::ifstream file(path, std::ios::binary);
        CMD5 fromFile;
        fromFile.UpdateFromStream(file);
        EXPECT_FALSE(file.is_open()); // the digest closes the file stream
        CMD5 direct; // one Update of the whole buffer
        direct.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::string expected = direct.HexDigest();
        EXPECT_EQ(expected, fromFile.HexDigest()) << n;
        EXPECT_EQ(expected, fromFile.HexDigest()) << "asked twice";
    }
}

TEST(MD5, UnreadableStreamsGiveAnEmptyDigest)
{
    std::ifstream missing("/nonexistent-folder/file", std::ios::binary);
    CMD5 md5;
    md5.UpdateFromStream(missing);
    EXPECT_EQ("", md5.HexDigest());

    // A stream that fails part way through: no digest of part of a file.
    class FailingBuf : public std::streambuf
    {
    public:
        int_type underflow() override
        {
            // Three calls give 3000 bytes and the fourth throws. With 1024-byte reads that is two
            // full blocks and 952 bytes of a third, so some data has already been taken in when
            // the error comes.
            if (m_given >= 3000)
                throw std::ios_base::failure("read error");
            m_block.assign(1000, 'x');
            m_given += 1000;
            setg(m_block.data(), m_block.data(), m_block.data() + m_block.size());
            return traits_type::to_int_type(m_block[0]);
        }

    private:
        std::string m_block;
        size_t m_given = 0;
    } buf;
    std::istream failing(&buf);
    CMD5 partial;
    partial.UpdateFromStream(failing);
    EXPECT_EQ("", partial.HexDigest());
}

} // namespace
