// Reading frames with the TCP base: short, closed, oversize and silent peers.
#include "client/filetrans/CxTCPBase.h"
#include "client/filetrans/FileTransFrames.h"
#include "client/filetrans/FrameStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Checks how the TCP base cuts a byte stream into frames, using a local socket pair whose other
// end plays the peer. Header builds the 19-byte frame header for a given payload length; the tests
// write such bytes whole, cut short or in two parts, then read them back through ReadFrame and a
// CFrameStream, or through RecvTimed directly. A positive ReadFrame result is the length of the
// whole frame with its header, and the other outcomes are kFrame codes.
std::vector<uint8_t> Header(uint16_t payloadLen)
{
    std::vector<uint8_t> h(19);
    EncodeHeader(FileTransHeader{5, FILE_FRAME_DATA, payloadLen, 0, 0}, h.data());
    return h;
}

// What the peer writes before it closes (or stays silent), and what one
// frame read gives.
TEST(CxTCPBase, ReadFrameTable)
{
    // The buffer takes 2800 bytes with the header, so the largest payload is 2800 - 19 = 2781. For
    // 2782 only the header is sent, which shows that the frame is refused on its announced length,
    // before any payload arrives.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool closeAfter;
        int expected;
    } cases[] = {
        {"nothing, peer silent", {}, false, CxTCPBase::kFrameNone},
        {"closes mid-header", std::vector<uint8_t>(10, 1), true, CxTCPBase::kFrameShortHeader},
        {"silent mid-header", std::vector<uint8_t>(10, 1), false, CxTCPBase::kFrameShortHeader},
        {"header only, payload missing", Header(40), true, CxTCPBase::kFrameShortPayload},
        {"silent mid-payload", Header(40), false, CxTCPBase::kFrameShortPayload},
        {"payload larger than the buffer", Header(2800 - 19 + 1), false, CxTCPBase::kFrameTooLong},
        {"payload fills the buffer", Header(2800 - 19), false, 2800},
        {"end frame", Header(0), false, 19},
    };
    for (const Case& c : cases) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        std::vector<uint8_t> bytes = c.bytes;
        // Only the full-buffer row expects more than 19, so only there is a payload of 2781 bytes
        // added. The other rows send their bytes as listed.
        if (c.expected > 19)
            bytes.resize(static_cast<size_t>(c.expected), 7);
        if (!bytes.empty()) {
            ASSERT_EQ(write(sv[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        // Closing before the read is enough: bytes already written stay readable, and the reader
        // meets the end of the stream after them.
        if (c.closeAfter)
            close(sv[1]);
        CxTCPBase base;
        CFrameStream stream(2800, 64 * 1024);
        const uint8_t* frame = nullptr;
        auto start = std::chrono::steady_clock::now();
        int r = base.ReadFrame(sv[0], stream, frame, 30, 120);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r, c.expected) << c.what;
        if (r > 0) {
            EXPECT_EQ(std::vector<uint8_t>(frame, frame + r), bytes) << c.what;
        }
        EXPECT_LT(took, std::chrono::seconds(2)) << c.what;
        close(sv[0]);
        // The peer's end is closed once in either case, here or before the read.
        if (!c.closeAfter)
            close(sv[1]);
    }
}

// Frames that arrive together are handed out one by one from one receive,
// and a frame split across writes is handed out whole.
TEST(CxTCPBase, ReadFrameCutsAStreamIntoItsFrames)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint8_t> all;
    // With seven headers this makes 5532 + 133 = 5665 bytes. 2781 gives a frame of exactly 2800,
    // and 0 gives a bare header.
    for (uint16_t len : {0, 16, 1365, 2781, 5, 0, 1365}) {
        std::vector<uint8_t> f = Header(len);
        for (uint16_t i = 0; i < len; ++i)
            f.push_back(static_cast<uint8_t>(i * 7 + len));
        all.insert(all.end(), f.begin(), f.end());
        sent.push_back(f);
    }
    // Everything but the last frame's final 100 bytes now; the rest later.
    size_t firstPart = all.size() - 100;
    ASSERT_EQ(write(sv[1], all.data(), firstPart), static_cast<ssize_t>(firstPart));
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        (void)!write(sv[1], all.data() + firstPart, 100);
    });
    CxTCPBase base;
    // 5565 bytes are waiting and the stream holds 4096, so one receive cannot take them all and
    // frames must be carried over between receives.
    CFrameStream stream(2800, 4096); // smaller than the bytes waiting
    for (size_t i = 0; i < sent.size(); ++i) {
        const uint8_t* frame = nullptr;
        int r = base.ReadFrame(sv[0], stream, frame, 30, 1000);
        ASSERT_EQ(r, static_cast<int>(sent[i].size())) << "frame " << i;
        EXPECT_EQ(std::vector<uint8_t>(frame, frame + r), sent[i]) << "frame " << i;
    }
    const uint8_t* frame = nullptr;
    // The peer's end is still open, so this is silence between frames, not a closed or cut stream.
    EXPECT_EQ(base.ReadFrame(sv[0], stream, frame, 30, 1000), CxTCPBase::kFrameNone);
    // The thread uses the socket and the buffer by reference, so it must finish before either
    // goes.
    late.join();
    close(sv[0]);
    close(sv[1]);
}

TEST(CxTCPBase, ASilentPeerUsesUpTheBudget)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(write(sv[1], "12345", 5), 5);
    CxTCPBase base;
    uint8_t buf[19];
    auto start = std::chrono::steady_clock::now();
    // Five of the 19 bytes came, and that partial count is returned, not an error. A budget of 120
    // ms is rounded up to whole passes, about 150 ms; the lower bound below leaves room for timer
    // slack.
    EXPECT_EQ(base.RecvTimed(sv[0], buf, sizeof(buf), 120), 5); // 3 passes of 50 ms
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(100));
    EXPECT_LT(took, std::chrono::seconds(2));
    close(sv[0]);
    close(sv[1]);
}

} // namespace
