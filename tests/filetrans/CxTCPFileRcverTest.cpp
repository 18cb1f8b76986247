// The TCP download engine against the test file server: files, resume,
// completion, and the server's faults.
#include "FileTransTestUtil.h"

#include "client/core/TextHelpers.h"
#include "client/filetrans/CxTCPFileRcver.h"
#include "client/filetrans/FileTransPaths.h"
#include "testing/fileserver/TestFileServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// Runs the receive engine against an in-process server on loopback and judges it by three traces:
// the status records posted to a window, the request frames the server received, and the files
// left in a temporary folder. While a download runs, its data sits in "<id>_tf" and its received
// count in "<id>_pf"; completion leaves only "<id>". A test queues server faults first, then
// starts the engine, since each download takes the next queued script and runs undisturbed when
// none is left. Resuming is tested with a new engine on the same folder, so the files alone carry
// the state over.
constexpr UINT kMsg = WM_USER + 132;
using Fault = CTestFileServer::Fault;

// Stores the count as 8 bytes, lowest first, then cuts the file to the requested length. 6000 is
// 0x1770, so the file starts 70 17 and the rest is zero; asking for 4 bytes gives a resume file
// that is too short to be accepted.
void WriteResumeCount(const std::string& path, int64_t count, size_t bytes = 8)
{
    std::vector<uint8_t> raw(8);
    for (int i = 0; i < 8; ++i)
        raw[i] = static_cast<uint8_t>(static_cast<uint64_t>(count) >> (8 * i));
    raw.resize(bytes);
    WriteFileBytes(path, raw);
}

// Rebuilds the count from the highest byte down, the reverse of WriteResumeCount. A file of any
// length other than 8 gives -1, so a check against an expected count also checks the file's size.
int64_t ReadResumeCount(const std::string& path)
{
    auto raw = ReadFileBytes(path);
    if (raw.size() != 8)
        return -1;
    int64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | raw[i];
    return v;
}

class CxTCPFileRcverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs without a server.
        ASSERT_TRUE(m_server.Start());
        m_folder = MakeTempFolder("download");
    }

    void AddFile(int64_t id, size_t size)
    {
        // Holds only the file added last, so a test that adds several must compare each download
        // before it adds the next.
        m_content = MakeContent(size, static_cast<uint32_t>(id));
        m_server.AddFile(id, m_content);
    }

    // Returns what RecvFile gives: 1 when the download has started, otherwise an error code. The
    // window and the target folder have to be set before that call.
    int Start(CxTCPFileRcver& engine, int64_t id, int64_t size)
    {
        engine.SetNotify(m_wnd.Handle(), kMsg);
        EXPECT_EQ(engine.InitRecv(-1, CTestFileServer::LoopbackIp(), m_server.GetPort(), Utf8ToWideString(m_folder)), 1);
        FileTransDescriptor desc;
        desc.m_fileId = id;
        desc.m_size = size;
        desc.m_taskId = 71;
        desc.m_taskId2 = 72;
        return engine.RecvFile(&desc);
    }

    // Runs one download to its final record; the records it posted.
    std::vector<FileTransStatus> Download(int64_t id, int64_t size, CRecordingWindow& wnd)
    {
        CxTCPFileRcver engine;
        engine.SetNotify(wnd.Handle(), kMsg);
        engine.InitRecv(-1, CTestFileServer::LoopbackIp(), m_server.GetPort(), Utf8ToWideString(m_folder));
        FileTransDescriptor desc;
        desc.m_fileId = id;
        desc.m_size = size;
        EXPECT_EQ(engine.RecvFile(&desc), 1);
        std::vector<FileTransStatus> records;
        // The window message carries only a handle to the record; ClaimStatus on the same engine
        // turns it into the record itself, so the claiming is done before the engine is stopped.
        EXPECT_TRUE(WaitForFinal(wnd, [&](LPARAM t, FileTransStatus& r) { return engine.ClaimStatus(t, r); }, records));
        engine.Stop();
        return records;
    }

    // The server lives for the whole test, so requests of successive downloads add up: index 1 is
    // the request of the second download.
    std::vector<FileTransRange> Requests()
    {
        std::vector<FileTransRange> out;
        for (const auto& f : m_server.GetReceivedFrames()) {
            if (f.m_type == FILE_FRAME_REQUEST)
                out.push_back(DecodeRange(f.m_raw.data() + 19));
        }
        return out;
    }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    // Looking at the last record alone would not show an earlier final one, so tests that care
    // expect this count to be 1.
    static int Finals(const std::vector<FileTransStatus>& records)
    {
        int n = 0;
        for (const auto& r : records)
            n += IsFinalState(r.m_state);
        return n;
    }

    // Declared first, so it is constructed before the server and the window and destroyed after
    // them.
    CShortTimings m_timings;
    CTestFileServer m_server;
    CRecordingWindow m_wnd;
    std::string m_folder;
    std::vector<uint8_t> m_content;
};

TEST_F(CxTCPFileRcverTest, FirstDownloadCreatesTheFilesAndRequestsFromZero)
{
    AddFile(42, 10000);
    // With nothing sent, the files stay as the engine created them while the test looks at them.
    m_server.PushDownloadScript({Fault::kSilent, 0});
    CxTCPFileRcver engine;
    ASSERT_EQ(Start(engine, 42, 10000), 1);
    EXPECT_EQ(FileSize(Path("42_tf")), 10000u);
    EXPECT_EQ(FileSize(Path("42_pf")), 8u);
    // The request reaches the server on its own time after RecvFile returns, so the test polls for
    // up to one second (200 times 5 ms).
    for (int i = 0; i < 200 && Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].m_offset, 0);
    EXPECT_EQ(requests[0].m_length, -1);
    auto frames = m_server.GetReceivedFrames();
    // Index 0 exists because the request count was asserted above.
    EXPECT_EQ(frames[0].m_fileId, 42);
    EXPECT_EQ(frames[0].m_roomId, 0u);
    EXPECT_EQ(frames[0].m_userId, 0u);
    engine.Stop();
}

TEST_F(CxTCPFileRcverTest, CompletionRenamesReplacesAndDeletesTheResumeFile)
{
    AddFile(42, 10000);
    // An older file under the final name must be replaced, not block the rename.
    WriteFileBytes(Path("42"), {'o', 'l', 'd'});
    auto records = Download(42, 10000, m_wnd);
    ASSERT_FALSE(records.empty());
    const FileTransStatus& last = records.back();
    EXPECT_EQ(last.m_state, FT_STATE_RECV_DONE);
    EXPECT_EQ(last.m_percent, 100);
    EXPECT_EQ(last.m_fileId, 42);
    // Download sets no task ids in the descriptor, so the record carries 0.
    EXPECT_EQ(last.m_taskId, 0u);
    EXPECT_EQ(Finals(records), 1);
    EXPECT_EQ(ReadFileBytes(Path("42")), m_content);
    EXPECT_FALSE(FileExists(Path("42_tf")));
    EXPECT_FALSE(FileExists(Path("42_pf")));
}

TEST_F(CxTCPFileRcverTest, InterruptedDownloadResumes4096BytesEarlier)
{
    AddFile(7, 10000);
    m_server.PushDownloadScript({Fault::kClose, 6000});
    auto first = Download(7, 10000, m_wnd);
    EXPECT_EQ(first.back().m_state, FT_STATE_RECV_FAILED);
    EXPECT_EQ(first.back().m_error, CxTCPFileRcver::kErrShortFrame);
    EXPECT_EQ(ReadResumeCount(Path("7_pf")), 6000);

    // A window of its own keeps the records of the first download out of the second one's list.
    CRecordingWindow second;
    CxTCPFileRcver engine;
    engine.SetNotify(second.Handle(), kMsg);
    engine.InitRecv(-1, CTestFileServer::LoopbackIp(), m_server.GetPort(), Utf8ToWideString(m_folder));
    FileTransDescriptor desc;
    desc.m_fileId = 7;
    desc.m_size = 10000;
    ASSERT_EQ(engine.RecvFile(&desc), 1);
    // 6000 received less 4096 is 1904: the last 4096 bytes are fetched again.
    EXPECT_EQ(engine.GetResumeOffset(), 1904);
    std::vector<FileTransStatus> records;
    ASSERT_TRUE(WaitForFinal(second, [&](LPARAM t, FileTransStatus& r) { return engine.ClaimStatus(t, r); }, records));
    engine.Stop();
    EXPECT_EQ(records.back().m_state, FT_STATE_RECV_DONE);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].m_offset, 1904);
    EXPECT_EQ(requests[1].m_length, -1);
    EXPECT_EQ(ReadFileBytes(Path("7")), m_content);
}

// What is left in the folder before a download decides where it starts.
TEST_F(CxTCPFileRcverTest, ResumeStateTable)
{
    // A download resumes at count - 4096 only if the data file exists, the resume file is whole,
    // and the count is above 4096 and not beyond the size; the other rows start at 0.
    struct Case
    {
        const char* what;
        bool dataFile;
        int64_t count;      // -1: no resume file
        size_t countBytes;
        int64_t expectedOffset;
    } cases[] = {
        {"6000 received", true, 6000, 8, 1904},
        {"below 4096 restarts", true, 3000, 8, 0},
        {"exactly 4096 restarts", true, 4096, 8, 0},
        {"no data file", false, 6000, 8, 0},
        {"no resume file", true, -1, 8, 0},
        {"short resume file", true, 6000, 4, 0},
        {"count beyond the size", true, 50000, 8, 0},
        {"negative count", true, -5000, 8, 0},
    };
    int64_t id = 100;
    for (const Case& c : cases) {
        // A fresh id for each case keeps its files apart from those of earlier cases in the shared
        // folder.
        ++id;
        AddFile(id, 10000);
        // A silent server sends no block, so the starting offsets can be read without racing the
        // download.
        m_server.PushDownloadScript({Fault::kSilent, 0});
        std::string idText = std::to_string(id);
        if (c.dataFile)
            WriteFileBytes(Path(idText + "_tf"), std::vector<uint8_t>(10000, 0));
        if (c.count != -1)
            WriteResumeCount(Path(idText + "_pf"), c.count, c.countBytes);
        CxTCPFileRcver engine;
        ASSERT_EQ(Start(engine, id, 10000), 1) << c.what;
        EXPECT_EQ(engine.GetResumeOffset(), c.expectedOffset) << c.what;
        EXPECT_EQ(engine.GetBytesReceived(), c.expectedOffset) << c.what;
        EXPECT_EQ(FileSize(Path(idText + "_tf")), 10000u) << c.what;
        // The engine's own count is already set back to 1904 in the first case, while the file
        // still says 6000.
        EXPECT_EQ(engine.GetResumeCount(), c.expectedOffset) << c.what;
        // A restart writes a fresh count; a resume keeps the old one until the first block.
        EXPECT_EQ(ReadResumeCount(Path(idText + "_pf")), c.expectedOffset ? c.count : 0) << c.what;
        engine.Stop();
    }
}

TEST_F(CxTCPFileRcverTest, DownloadInterruptedTwiceEndsIdenticalToTheSource)
{
    AddFile(900, 300000);
    m_server.PushDownloadScript({Fault::kClose, 100000});
    m_server.PushDownloadScript({Fault::kClose, 80000});
    std::vector<uint16_t> finals;
    for (int attempt = 0; attempt < 3; ++attempt) {
        CRecordingWindow wnd;
        auto records = Download(900, 300000, wnd);
        ASSERT_FALSE(records.empty());
        finals.push_back(records.back().m_state);
    }
    EXPECT_EQ(finals, (std::vector<uint16_t>{FT_STATE_RECV_FAILED, FT_STATE_RECV_FAILED, FT_STATE_RECV_DONE}));
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].m_offset, 100000 - 4096);
    // The fault position counts bytes sent in that download, not the place in the file: the second
    // run starts at 95904, gets 80000 and stops at 175904, so the third asks from 171808.
    EXPECT_EQ(requests[2].m_offset, 100000 - 4096 + 80000 - 4096);
    EXPECT_EQ(Md5Hex(ReadFileBytes(Path("900"))), Md5Hex(m_content));
}

// The server misbehaving mid-download: the final record and its code.
TEST_F(CxTCPFileRcverTest, ServerFaultTable)
{
    // A connection that ends gives the short-frame code, as does an oversize frame; one that stays
    // open without data gives the silence code, even after an early end. Ranges outside the file
    // do not stop the download, which still ends identical to the source.
    struct Case
    {
        const char* what;
        Fault fault;
        int64_t at;
        uint16_t state;
        int16_t error;
    } cases[] = {
        {"closes", Fault::kClose, 5000, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrShortFrame},
        {"goes silent", Fault::kSilent, 5000, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrSilence},
        {"ends early", Fault::kEndEarly, 5000, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrSilence},
        {"oversize frame", Fault::kOversizeFrame, 5000, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrShortFrame},
        {"cancels", Fault::kCancel, 5000, FT_STATE_CANCELLED, 0},
        {"ranges outside the file", Fault::kRangeOutside, 5000, FT_STATE_RECV_DONE, 0},
    };
    int64_t id = 300;
    for (const Case& c : cases) {
        ++id;
        AddFile(id, 20000);
        m_server.PushDownloadScript({c.fault, c.at});
        CRecordingWindow wnd;
        auto start = std::chrono::steady_clock::now();
        auto records = Download(id, 20000, wnd);
        auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(records.empty()) << c.what;
        EXPECT_EQ(records.back().m_state, c.state) << c.what;
        EXPECT_EQ(records.back().m_error, c.error) << c.what;
        EXPECT_EQ(Finals(records), 1) << c.what << ": exactly one final record";
        EXPECT_LT(took, std::chrono::seconds(3)) << c.what;
        std::string idText = std::to_string(id);
        if (c.state == FT_STATE_RECV_DONE) {
            EXPECT_EQ(ReadFileBytes(Path(idText)), m_content) << c.what;
        } else {
            EXPECT_FALSE(FileExists(Path(idText))) << c.what;
            EXPECT_EQ(FileSize(Path(idText + "_tf")), 20000u) << c.what << ": nothing written past the file";
            // Each failed or cancelled case keeps the 5000 bytes counted, ready for a later
            // resume.
            EXPECT_EQ(ReadResumeCount(Path(idText + "_pf")), 5000) << c.what;
        }
    }
}

// A full disk for the blocks; the 8-byte resume count still goes through.
ssize_t FailingBlockWrite(int fd, const void* buf, size_t len, off_t offset)
{
    // Length is all that tells the two kinds of write apart, so a data block of exactly 8 bytes
    // would pass as well.
    if (len == 8)
        return pwrite(fd, buf, len, offset);
    errno = ENOSPC;
    return -1;
}

TEST_F(CxTCPFileRcverTest, AFailedWriteFailsTheDownload)
{
    AddFile(55, 10000);
    CxTCPFileRcver engine;
    engine.SetNotify(m_wnd.Handle(), kMsg);
    engine.InitRecv(-1, CTestFileServer::LoopbackIp(), m_server.GetPort(), Utf8ToWideString(m_folder));
    FileTransDescriptor desc;
    desc.m_fileId = 55;
    desc.m_size = 10000;
    FileTransFileOps saved = g_fileTransOps;
    // The table is global, so the failing write goes in before the download starts and comes out
    // only after Stop.
    g_fileTransOps.m_pwrite = &FailingBlockWrite;
    ASSERT_EQ(engine.RecvFile(&desc), 1);
    std::vector<FileTransStatus> records;
    bool ended = WaitForFinal(m_wnd, [&](LPARAM t, FileTransStatus& r) { return engine.ClaimStatus(t, r); }, records);
    engine.Stop();
    g_fileTransOps = saved;
    // Asserted only after the table is restored: an ASSERT leaves the test at once, and a failing
    // one placed earlier would leave the failing write in place for later tests.
    ASSERT_TRUE(ended);
    EXPECT_EQ(records.back().m_state, FT_STATE_RECV_FAILED);
    EXPECT_EQ(records.back().m_error, CxTCPFileRcver::kErrWrite);
    EXPECT_EQ(Finals(records), 1);
    EXPECT_FALSE(FileExists(Path("55")));
}

TEST_F(CxTCPFileRcverTest, StartFailures)
{
    CxTCPFileRcver engine;
    EXPECT_EQ(Start(engine, 1, 0), CxTCPFileRcver::kErrEmptyFile);
    EXPECT_EQ(engine.Connect(-1, 0, 0), -1);
    FileTransDescriptor desc;
    EXPECT_EQ(engine.SendFile(L"/x", &desc), -1);

    // Starting and stopping a second server yields a port on which nothing listens any more.
    CTestFileServer gone;
    ASSERT_TRUE(gone.Start());
    uint16_t port = gone.GetPort();
    gone.Stop();
    CxTCPFileRcver refused;
    refused.InitRecv(-1, CTestFileServer::LoopbackIp(), port, Utf8ToWideString(m_folder));
    desc.m_fileId = 1;
    desc.m_size = 10;
    EXPECT_EQ(refused.RecvFile(&desc), CxTCPFileRcver::kErrNoConnection);

    // A folder that cannot hold the resume file.
    CxTCPFileRcver noFolder;
    // Folders cannot be created under /proc, even by root. The server is reachable here, so the
    // error comes from the files and not from the connection.
    noFolder.InitRecv(-1, CTestFileServer::LoopbackIp(), m_server.GetPort(), L"/proc/no/such/folder");
    EXPECT_EQ(noFolder.RecvFile(&desc), CxTCPFileRcver::kErrFiles);
}

TEST_F(CxTCPFileRcverTest, StopDuringADownloadEndsItPromptly)
{
    AddFile(66, 10000);
    m_server.PushDownloadScript({Fault::kSilent, 3000});
    CxTCPFileRcver engine;
    ASSERT_EQ(Start(engine, 66, 10000), 1);
    // Gives the 3000 bytes time to arrive, so that Stop meets an engine waiting on a silent
    // connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = std::chrono::steady_clock::now();
    engine.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_TRUE(FileExists(Path("66_tf")));
    // Stop leaves both working files in place, with the count matching what had arrived.
    EXPECT_EQ(ReadResumeCount(Path("66_pf")), 3000);
}

} // namespace
