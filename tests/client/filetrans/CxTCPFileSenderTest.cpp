// The TCP upload engine against the test file server.
#include "FileTransTestUtil.h"

#include "client/filetrans/CxTCPFileSender.h"
#include "client/core/TextHelpers.h"
#include "testing/fileserver/TestFileServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

constexpr UINT kMsg = WM_USER + 131;

// SetUp starts a server on loopback, MakeSource writes the file to upload, Start connects an
// engine and offers the file, Final collects the status records up to the final one, and
// DataLengths reads back what the server received. Tests that need other server settings for each
// case build their own server and window inside the loop and take only MakeSource and the timings
// from here.
class CxTCPFileSenderTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test connects to a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(m_server.Start()); }

    // Keeps the written bytes in m_content, where they replace those of an earlier call. A test
    // that compares the stored file with m_content must therefore do so before it makes another
    // source.
    std::string MakeSource(const std::string& name, size_t size)
    {
        std::string path = MakeTempFolder("upload") + "/" + name;
        m_content = MakeContent(size, static_cast<uint32_t>(size));
        WriteFileBytes(path, m_content);
        return path;
    }

    // Connects and starts an upload of path; the engine's start result.
    int Start(CxTCPFileSender& engine, const std::string& path, FileTransDescriptor desc = {})
    {
        engine.SetNotify(m_wnd.Handle(), kMsg);
        // -100 marks a failed connect and stays apart from the results of SendFile that the tests
        // expect, 1 for a started upload and -1 for a file that cannot be opened.
        if (engine.Connect(-1, CTestFileServer::LoopbackIp(), m_server.GetPort()) != 1)
            return -100;
        // SendFile fills in the descriptor, but desc is a copy here. A test that checks the
        // filled-in name or size has to call SendFile itself, as RequestTable does.
        return engine.SendFile(Utf8ToWideString(path), &desc);
    }

    // The wait is checked with EXPECT because a fatal assertion cannot be used in a function that
    // returns a value. After a timeout the test goes on with whatever was claimed, which may lack
    // a final record.
    std::vector<FileTransStatus> Final(CxTCPFileSender& engine)
    {
        std::vector<FileTransStatus> records;
        EXPECT_TRUE(WaitForFinal(m_wnd, [&](LPARAM t, FileTransStatus& r) { return engine.ClaimStatus(t, r); }, records));
        return records;
    }

    // Block lengths of the data frames in the order the server received them. The range sits right
    // behind the 19-byte frame header, and its length field is the number of file bytes in that
    // frame.
    std::vector<int64_t> DataLengths()
    {
        std::vector<int64_t> lengths;
        for (const auto& f : m_server.GetReceivedFrames()) {
            if (f.m_type == FILE_FRAME_DATA)
                lengths.push_back(DecodeRange(f.m_raw.data() + 19).m_length);
        }
        return lengths;
    }

    // Declared ahead of the server and the window, so it is constructed first and destroyed last.
    // The timings it sets thus cover the lifetime of both, and of the engines, which are locals of
    // the test bodies.
    CShortTimings m_timings;
    CTestFileServer m_server;
    CRecordingWindow m_wnd;
    std::vector<uint8_t> m_content;
};

// Compares the offer with bytes placed by hand instead of decoding it, because an encoder and a
// decoder that share the same mistake would still agree with each other.
TEST_F(CxTCPFileSenderTest, OfferBytesAreExact)
{
    std::string path = MakeSource("doc.pdf", 3000);
    CxTCPFileSender engine;
    FileTransDescriptor desc;
    // 32 characters and the terminator fill the 33 bytes that the field takes up on the wire, from
    // descriptor offset 82 up to the user id at 115.
    strcpy(desc.m_md5, "0123456789abcdef0123456789abcdef");
    desc.m_transKind = 3;
    desc.m_subKind = 6;
    desc.m_userId = 0x11223344;
    desc.m_roomId = 0x55667788;
    desc.m_taskId = 5;
    desc.m_taskId2 = 6;
    ASSERT_EQ(Start(engine, path, desc), 1);
    // The records do not matter here. Waiting for the end makes sure that the offer has reached
    // the server before its frames are read.
    Final(engine);
    auto frames = m_server.GetReceivedFrames();
    ASSERT_FALSE(frames.empty());
    const auto& offer = frames[0].m_raw;
    // 19 bytes of header, 16 of range and 131 of descriptor.
    ASSERT_EQ(offer.size(), 166u);

    // Starting from zeros also checks the bytes that are not set below: the descriptor's own file
    // id, the padding behind the name and the terminators.
    std::vector<uint8_t> expected(166, 0);
    // Writes the low n bytes of v with the lowest first, so put(9, 147, 2) stores 0x93 and then
    // 0x00.
    auto put = [&](size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            expected[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 0, 8);              // file id: not yet known
    expected[8] = 2;           // offer
    // The payload is the range and the descriptor, 16 + 131 = 147; the header does not count
    // itself.
    put(9, 147, 2);            // payload length
    put(11, 0x55667788, 4);    // room id
    put(15, 0x11223344, 4);    // user id
    put(19, 0, 8);             // range offset
    put(27, 3000, 8);          // range length: the file size
    const size_t d = 35;       // descriptor
    // Only the base name travels, not the temporary folder in front of it. The name field is 64
    // bytes long, from d + 8 up to the size at d + 72.
    memcpy(&expected[d + 8], "doc.pdf", 7);
    put(d + 72, 3000, 8);
    expected[d + 80] = 3;
    expected[d + 81] = 6;
    memcpy(&expected[d + 82], "0123456789abcdef0123456789abcdef", 32);
    // The two ids change places: the header has the room id before the user id, the descriptor has
    // the user id first. The two test values differ so that a swap would show.
    put(d + 115, 0x11223344, 4);
    put(d + 119, 0x55667788, 4);
    put(d + 123, 5, 4);
    put(d + 127, 6, 4);
    EXPECT_EQ(offer, expected);
}

// The server's request decides what goes out; the request's length is not used.
TEST_F(CxTCPFileSenderTest, RequestTable)
{
    // A block holds 1349 bytes, so 3000 bytes go out as 1349 + 1349 + 302, and from offset 2000
    // one block of 1000 is left. An offset equal to the size is still valid and sends an end frame
    // without data. One byte further, or a negative offset, fails the upload with neither data nor
    // end.
    struct Case
    {
        const char* what;
        int64_t offset;
        int64_t length;
        std::vector<int64_t> frames;
        uint16_t finalState;
    } cases[] = {
        {"whole file", 0, -1, {1349, 1349, 302}, FT_STATE_SEND_DONE},
        {"from 2000", 2000, 1000, {1000}, FT_STATE_SEND_DONE},
        {"length ignored", 0, 100, {1349, 1349, 302}, FT_STATE_SEND_DONE},
        {"at the end", 3000, 0, {}, FT_STATE_SEND_DONE},
        {"past the end", 3001, 10, {}, FT_STATE_SEND_FAILED},
        {"negative offset", -1, 10, {}, FT_STATE_SEND_FAILED},
    };
    // Server, window and engine are new for each case, so frames and records of one case cannot be
    // counted in the next.
    for (const Case& c : cases) {
        CTestFileServer server;
        ASSERT_TRUE(server.Start());
        // Must be set before the engine sends its offer, because the server answers the offer with
        // this request.
        server.SetUploadRequest(c.offset, c.length);
        server.SetNextUploadId(500);
        CRecordingWindow wnd;
        std::string path = MakeSource("table.bin", 3000);
        CxTCPFileSender engine;
        engine.SetNotify(wnd.Handle(), kMsg);
        ASSERT_EQ(engine.Connect(-1, CTestFileServer::LoopbackIp(), server.GetPort()), 1) << c.what;
        FileTransDescriptor desc;
        ASSERT_EQ(engine.SendFile(Utf8ToWideString(path), &desc), 1) << c.what;
        // The descriptor was passed in empty; SendFile has filled in the size and the base name
        // from the file.
        EXPECT_EQ(desc.m_size, 3000) << c.what;
        EXPECT_STREQ(desc.m_name, "table.bin") << c.what;
        std::vector<FileTransStatus> records;
        ASSERT_TRUE(WaitForFinal(wnd, [&](LPARAM t, FileTransStatus& r) { return engine.ClaimStatus(t, r); }, records)) << c.what;
        engine.Stop();
        EXPECT_EQ(records.back().m_state, c.finalState) << c.what;
        std::vector<int64_t> lengths;
        bool ended = false;
        for (const auto& f : server.GetReceivedFrames()) {
            if (f.m_type == FILE_FRAME_DATA)
                lengths.push_back(DecodeRange(f.m_raw.data() + 19).m_length);
            ended |= f.m_type == FILE_FRAME_END;
            // The offer is left out because it goes out before the server has assigned an id and
            // carries 0.
            if (f.m_type != FILE_FRAME_OFFER) {
                EXPECT_EQ(f.m_fileId, 500) << c.what << ": frames after the request carry the server's id";
            }
        }
        EXPECT_EQ(lengths, c.frames) << c.what;
        // An end frame is expected in exactly the cases that succeed, so a refused request must
        // not look like a finished upload to the server.
        EXPECT_EQ(ended, c.finalState == FT_STATE_SEND_DONE) << c.what;
        if (c.finalState == FT_STATE_SEND_DONE) {
            EXPECT_EQ(records.back().m_fileId, 500) << c.what;
            EXPECT_EQ(records.back().m_percent, 100) << c.what;
        }
    }
}

// 200000 bytes take 148 full blocks and a last one of 348, so the stored copy shows that many
// blocks are joined in order without gaps or repeats.
TEST_F(CxTCPFileSenderTest, UploadStoresTheFileAndReportsTheServersId)
{
    m_server.SetNextUploadId(777);
    std::string path = MakeSource("big.bin", 200000);
    CxTCPFileSender engine;
    FileTransDescriptor desc;
    desc.m_taskId = 3;
    desc.m_taskId2 = 4;
    ASSERT_EQ(Start(engine, path, desc), 1);
    auto records = Final(engine);
    ASSERT_FALSE(records.empty());
    const FileTransStatus& last = records.back();
    EXPECT_EQ(last.m_state, FT_STATE_SEND_DONE);
    // The descriptor was sent without an id. This one can only come from the server, which was
    // told above to assign 777.
    EXPECT_EQ(last.m_fileId, 777);
    EXPECT_EQ(last.m_taskId, 3u);
    EXPECT_EQ(last.m_taskId2, 4u);
    EXPECT_EQ(last.m_error, 0);
    engine.Stop();
    auto stored = m_server.GetFile(777);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, m_content);
    // Several records may report progress, but only one may end the upload; each final state adds
    // 1 to the sum.
    int finals = 0;
    for (const auto& r : records)
        finals += IsFinalState(r.m_state);
    EXPECT_EQ(finals, 1);
}

// Success depends on the server's done frame, not on having sent everything. The block lengths
// show that the whole file went out and the upload still counts as failed.
TEST_F(CxTCPFileSenderTest, ServerClosingAfterTheEndWithoutDoneFails)
{
    m_server.SetAnswerDone(false);
    std::string path = MakeSource("nodone.bin", 3000);
    CxTCPFileSender engine;
    ASSERT_EQ(Start(engine, path), 1);
    auto records = Final(engine);
    EXPECT_EQ(records.back().m_state, FT_STATE_SEND_FAILED);
    EXPECT_EQ(DataLengths(), (std::vector<int64_t>{1349, 1349, 302}));
}

TEST_F(CxTCPFileSenderTest, ServerClosingMidUploadFails)
{
    // The server closes after three blocks, 4047 bytes, while nearly all of the 2000000 bytes are
    // still to be sent.
    m_server.SetUploadCloseAfter(1349 * 3);
    std::string path = MakeSource("cut.bin", 2000000);
    CxTCPFileSender engine;
    ASSERT_EQ(Start(engine, path), 1);
    auto records = Final(engine);
    EXPECT_EQ(records.back().m_state, FT_STATE_SEND_FAILED);
}

// An offer that comes too soon after another one is delayed, not refused: SendFile returns 1 at
// once for the second engine as well.
TEST_F(CxTCPFileSenderTest, AnOfferHeldBackByTheSpacingIsSentAfterTheWait)
{
    std::string path = MakeSource("pair.bin", 5000);
    CxTCPFileSender first, second;
    ASSERT_EQ(Start(first, path), 1);
    ASSERT_EQ(Start(second, path), 1); // within 100 ms of the first offer
    auto a = Final(first);
    std::vector<FileTransStatus> b;
    // Both engines post to the same window, so this wait has to claim through the second engine.
    ASSERT_TRUE(WaitForFinal(m_wnd, [&](LPARAM t, FileTransStatus& r) { return second.ClaimStatus(t, r); }, b));
    EXPECT_EQ(a.back().m_state, FT_STATE_SEND_DONE);
    EXPECT_EQ(b.back().m_state, FT_STATE_SEND_DONE);
    int offers = 0;
    for (const auto& f : m_server.GetReceivedFrames())
        offers += f.m_type == FILE_FRAME_OFFER;
    // Two offers in total mean that the delayed one was neither lost nor sent twice.
    EXPECT_EQ(offers, 2);
}

// The size is fixed when the file is offered. The source is 20 MiB so that the truncation lands
// while the engine is still reading; had it already read everything, the upload could succeed.
TEST_F(CxTCPFileSenderTest, AFileThatShrinksDuringTheUploadFailsIt)
{
    std::string path = MakeSource("shrinks.bin", 20 << 20);
    CxTCPFileSender engine;
    ASSERT_EQ(Start(engine, path), 1);
    ASSERT_EQ(truncate(path.c_str(), 1 << 20), 0); // offered with 20 MiB
    auto records = Final(engine);
    EXPECT_EQ(records.back().m_state, FT_STATE_SEND_FAILED);
}

// However an upload ends, each of its records carries the task ids of its
// descriptor, including those built by the data thread and after a Stop.
TEST_F(CxTCPFileSenderTest, EveryRecordCarriesTheTaskIds)
{
    // kServerCloses, kNoDone and kOutsideRequest are set on the server before the engine connects.
    // kDone leaves the server at its defaults, and kStop acts on the running upload.
    enum class Way { kDone, kServerCloses, kNoDone, kOutsideRequest, kStop };
    struct Case
    {
        const char* what;
        Way way;
        size_t size;
        uint16_t finalState;
    } cases[] = {
        {"done", Way::kDone, 200000, FT_STATE_SEND_DONE},
        {"server closes mid-upload", Way::kServerCloses, 2000000, FT_STATE_SEND_FAILED},
        {"no done", Way::kNoDone, 3000, FT_STATE_SEND_FAILED},
        {"request outside the file", Way::kOutsideRequest, 3000, FT_STATE_SEND_FAILED},
        {"stopped mid-upload", Way::kStop, 20 << 20, FT_STATE_SEND_FAILED},
    };
    for (const Case& c : cases) {
        CTestFileServer server;
        ASSERT_TRUE(server.Start());
        if (c.way == Way::kServerCloses)
            server.SetUploadCloseAfter(1349 * 3);
        if (c.way == Way::kNoDone)
            server.SetAnswerDone(false);
        // Offset 5000 lies behind the end of the 3000-byte file, so the engine refuses the
        // request.
        if (c.way == Way::kOutsideRequest)
            server.SetUploadRequest(5000, 10);
        CRecordingWindow wnd;
        std::string path = MakeSource("ids.bin", c.size);
        CxTCPFileSender engine;
        engine.SetNotify(wnd.Handle(), kMsg);
        ASSERT_EQ(engine.Connect(-1, CTestFileServer::LoopbackIp(), server.GetPort()), 1) << c.what;
        FileTransDescriptor desc;
        desc.m_taskId = 5;
        desc.m_taskId2 = 6;
        ASSERT_EQ(engine.SendFile(Utf8ToWideString(path), &desc), 1) << c.what;
        if (c.way == Way::kStop) {
            ASSERT_TRUE(wnd.WaitForCount(1)) << c.what; // the first progress record
            engine.Stop();
        }
        std::vector<FileTransStatus> records;
        ASSERT_TRUE(WaitForFinal(wnd, [&](LPARAM t, FileTransStatus& r) { return engine.ClaimStatus(t, r); }, records)) << c.what;
        // In the kStop case this is the second Stop on the same engine, which has to be harmless.
        // Stopping before the last claim lets that claim pick up records posted late.
        engine.Stop();
        // Whatever came after the final record too.
        for (const auto& r : ClaimAll(wnd, [&](LPARAM t, FileTransStatus& r) { return engine.ClaimStatus(t, r); }))
            records.push_back(r);
        // The late records were appended first, so a progress record posted behind the final one
        // would fail here.
        EXPECT_EQ(records.back().m_state, c.finalState) << c.what;
        for (const auto& r : records) {
            EXPECT_EQ(r.m_taskId, 5u) << c.what << ", state " << r.m_state;
            EXPECT_EQ(r.m_taskId2, 6u) << c.what << ", state " << r.m_state;
        }
    }
}

// A server that takes the offer and then says nothing (no request, or no
// done after the end) fails the upload once the silence limit has passed.
TEST_F(CxTCPFileSenderTest, ASilentServerFailsTheUploadAfterTheSilenceLimit)
{
    using Stall = CTestFileServer::UploadStall;
    // With kBeforeRequest the engine gets no further than its offer; with kBeforeDone it has sent
    // the whole file and waits for the answer. Both waits have to end by the same limit.
    for (Stall stall : {Stall::kBeforeRequest, Stall::kBeforeDone}) {
        CTestFileServer server;
        ASSERT_TRUE(server.Start());
        server.SetUploadStall(stall);
        CRecordingWindow wnd;
        std::string path = MakeSource("silent.bin", 3000);
        CxTCPFileSender engine;
        engine.SetNotify(wnd.Handle(), kMsg);
        ASSERT_EQ(engine.Connect(-1, CTestFileServer::LoopbackIp(), server.GetPort()), 1);
        FileTransDescriptor desc;
        desc.m_taskId = 8;
        // Taken before SendFile, so the measured time includes the whole silence and the lower
        // bound below cannot fail through a late start of the clock.
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(engine.SendFile(Utf8ToWideString(path), &desc), 1);
        std::vector<FileTransStatus> records;
        ASSERT_TRUE(WaitForFinal(wnd, [&](LPARAM t, FileTransStatus& r) { return engine.ClaimStatus(t, r); }, records, 5000))
            << static_cast<int>(stall);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(records.back().m_state, FT_STATE_SEND_FAILED) << static_cast<int>(stall);
        EXPECT_EQ(records.back().m_taskId, 8u) << static_cast<int>(stall);
        // The tests' silence limit is one second.
        EXPECT_GE(took, std::chrono::milliseconds(DefaultFileTransTimings().m_silenceLimitMs)) << static_cast<int>(stall);
        // With a limit of 1000 ms the failure has to come before 3000 ms. The wait above allows
        // 5000, so a late failure shows up here as a wrong time and not as a missing record.
        EXPECT_LT(took, std::chrono::milliseconds(DefaultFileTransTimings().m_silenceLimitMs + 2000)) << static_cast<int>(stall);
        engine.Stop();
    }
}

TEST_F(CxTCPFileSenderTest, StartFailures)
{
    CxTCPFileSender engine;
    // Nothing listens on the port of a stopped server.
    CTestFileServer gone;
    ASSERT_TRUE(gone.Start());
    uint16_t port = gone.GetPort();
    gone.Stop();
    EXPECT_EQ(engine.Connect(-1, CTestFileServer::LoopbackIp(), port), -1);

    CxTCPFileSender missing;
    // The connection has to succeed first, so that the -1 from SendFile is about the file and not
    // about the server.
    ASSERT_EQ(missing.Connect(-1, CTestFileServer::LoopbackIp(), m_server.GetPort()), 1);
    FileTransDescriptor desc;
    EXPECT_EQ(missing.SendFile(L"/nonexistent/file.bin", &desc), -1);
    // The engine only sends; both calls of the receiving side are refused with -1.
    EXPECT_EQ(missing.InitRecv(-1, 0, 0, L"/tmp"), -1);
    EXPECT_EQ(missing.RecvFile(&desc), -1);
}

} // namespace
