// The TCP download engine against the test file server: files, resume,
// completion, and the server's faults.
#include "FileTransTestUtil.h"

#include "client/core/TextHelpers.h"
#include "client/filetrans/CxTCPFileRcver.h"
#include "client/filetrans/FileTransPaths.h"
#include "testing/fileserver/TestFileServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// Runs the download engine against an in-process file server that can be scripted to misbehave,
// and checks the posted records, the requests the server saw and the files left on disk. A
// download writes blocks to "<id>_tf" and its progress count to "<id>_pf"; completion renames the
// first to "<id>" and deletes the second. A later engine finds its starting point from those two
// files alone. Scripts are pushed before the download they are meant for, and records must be
// claimed while their engine is alive.
constexpr UINT kMsg = WM_USER + 132;
using Fault = CTestFileServer::Fault;

// Stores the count as eight bytes, lowest first: 6000 is 0x1770 and starts with 0x70, 0x17. A
// smaller value for bytes cuts the file, which gives the short resume file of the table below.
void WriteResumeCount(const std::string& path, int64_t count, size_t bytes = 8)
{
    std::vector<uint8_t> raw(8);
    for (int i = 0; i < 8; ++i)
        raw[i] = static_cast<uint8_t>(static_cast<uint64_t>(count) >> (8 * i));
    raw.resize(bytes);
    WriteFileBytes(path, raw);
}

// A missing, short or long file gives -1, so comparing with an expected count also checks that the
// file holds exactly eight bytes.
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

// Holds one server, one window and one folder for the whole test. Tests that run several downloads
// therefore use a new file id for each case, or a window of their own, to keep files and records
// apart.
class CxTCPFileRcverTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a listening
    // server.
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start());
        m_folder = MakeTempFolder("download");
    }

    // The id seeds the content, so files differ between ids. m_content holds only the latest file,
    // and comparisons must come before the next AddFile.
    void AddFile(int64_t id, size_t size)
    {
        m_content = MakeContent(size, static_cast<uint32_t>(id));
        m_server.AddFile(id, m_content);
    }

    // Returns as soon as RecvFile does, with the download still running, so a test can look at the
    // files or call Stop in the middle. Download below is the variant that waits for the end.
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
        desc.m_taskId = 71;
        desc.m_taskId2 = 72;
        EXPECT_EQ(engine.RecvFile(&desc), 1);
        std::vector<FileTransStatus> records;
        // The records are held by the engine, so they are claimed through it here, before it goes
        // out of scope. The returned copies no longer depend on it.
        EXPECT_TRUE(WaitForFinal(wnd, [&](LPARAM t, FileTransStatus& r) { return engine.ClaimStatus(t, r); }, records));
        engine.Stop();
        return records;
    }

    // Picks the request frames out of what the server received; the range follows the 19-byte
    // header. The list grows over the whole test, so after several downloads the newest request is
    // the last entry.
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

    // Counts the records that end a download. Tests expect exactly 1, which catches both a missing
    // end and one reported twice.
    static int Finals(const std::vector<FileTransStatus>& records)
    {
        int n = 0;
        for (const auto& r : records)
            n += IsFinalState(r.m_state);
        return n;
    }

    // Whether every record carries the task ids that Download gives.
    static bool AllCarryTaskIds(const std::vector<FileTransStatus>& records)
    {
        for (const auto& r : records) {
            if (r.m_taskId != 71 || r.m_taskId2 != 72)
                return false;
        }
        return true;
    }

    // Members are built in this order and destroyed in reverse, so m_timings is in place before
    // the server exists and until after it is gone.
    CShortTimings m_timings;
    CTestFileServer m_server;
    CRecordingWindow m_wnd;
    std::string m_folder;
    std::vector<uint8_t> m_content;
};

TEST_F(CxTCPFileRcverTest, FirstDownloadCreatesTheFilesAndRequestsFromZero)
{
    AddFile(42, 10000);
    // The server accepts the request but sends no data, which leaves the two files as RecvFile
    // made them.
    m_server.PushDownloadScript({Fault::kSilent, 0});
    CxTCPFileRcver engine;
    ASSERT_EQ(Start(engine, 42, 10000), 1);
    EXPECT_EQ(FileSize(Path("42_tf")), 10000u);
    EXPECT_EQ(FileSize(Path("42_pf")), 8u);
    // The request may reach the server after RecvFile has returned, so this polls for up to 200 *
    // 5 ms, one second.
    for (int i = 0; i < 200 && Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].m_offset, 0);
    // A length of -1 asks for everything from the offset on; a resumed download sends the same and
    // still receives the rest of the file.
    EXPECT_EQ(requests[0].m_length, -1);
    auto frames = m_server.GetReceivedFrames();
    EXPECT_EQ(frames[0].m_fileId, 42);
    EXPECT_EQ(frames[0].m_roomId, 0u);
    EXPECT_EQ(frames[0].m_userId, 0u);
    engine.Stop();
}

TEST_F(CxTCPFileRcverTest, CompletionRenamesReplacesAndDeletesTheResumeFile)
{
    AddFile(42, 10000);
    // An older file under the final name must be replaced, not block the rename or survive it.
    WriteFileBytes(Path("42"), {'o', 'l', 'd'});
    auto records = Download(42, 10000, m_wnd);
    ASSERT_FALSE(records.empty());
    const FileTransStatus& last = records.back();
    EXPECT_EQ(last.m_state, FT_STATE_RECV_DONE);
    EXPECT_EQ(last.m_percent, 100);
    EXPECT_EQ(last.m_fileId, 42);
    EXPECT_TRUE(AllCarryTaskIds(records));
    EXPECT_EQ(Finals(records), 1);
    EXPECT_EQ(ReadFileBytes(Path("42")), m_content);
    EXPECT_FALSE(FileExists(Path("42_tf")));
    EXPECT_FALSE(FileExists(Path("42_pf")));
}

TEST_F(CxTCPFileRcverTest, InterruptedDownloadResumes4096BytesEarlier)
{
    AddFile(7, 10000);
    // The connection closes after 6000 bytes of the file, which the engine reports as a short
    // frame and records in the resume file.
    m_server.PushDownloadScript({Fault::kClose, 6000});
    auto first = Download(7, 10000, m_wnd);
    EXPECT_EQ(first.back().m_state, FT_STATE_RECV_FAILED);
    EXPECT_EQ(first.back().m_error, CxTCPFileRcver::kErrShortFrame);
    EXPECT_EQ(ReadResumeCount(Path("7_pf")), 6000);

    // A window of its own keeps the first download's messages out of the second wait; their tokens
    // belong to an engine that no longer exists.
    CRecordingWindow second;
    CxTCPFileRcver engine;
    engine.SetNotify(second.Handle(), kMsg);
    engine.InitRecv(-1, CTestFileServer::LoopbackIp(), m_server.GetPort(), Utf8ToWideString(m_folder));
    FileTransDescriptor desc;
    desc.m_fileId = 7;
    desc.m_size = 10000;
    ASSERT_EQ(engine.RecvFile(&desc), 1);
    // 6000 - 4096 = 1904: the last 4096 counted bytes are fetched again. This engine is new, so
    // the number can only come from the files on disk.
    EXPECT_EQ(engine.GetResumeOffset(), 1904);
    std::vector<FileTransStatus> records;
    ASSERT_TRUE(WaitForFinal(second, [&](LPARAM t, FileTransStatus& r) { return engine.ClaimStatus(t, r); }, records));
    engine.Stop();
    EXPECT_EQ(records.back().m_state, FT_STATE_RECV_DONE);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].m_offset, 1904);
    EXPECT_EQ(requests[1].m_length, -1);
    // The overlap is written over the same positions, so the finished file has neither a gap nor
    // repeated bytes.
    EXPECT_EQ(ReadFileBytes(Path("7")), m_content);
}

// What is left in the folder before a download decides where it starts.
TEST_F(CxTCPFileRcverTest, ResumeStateTable)
{
    // A download resumes only if the resume file has its full eight bytes, the count is above 4096
    // and within the file size, and the data file is at least as long as the count. With a count
    // of 6000, a data file of 5999 bytes restarts at 0 and one of 6000 resumes at 1904. Any other
    // state starts from zero.
    struct Case
    {
        const char* what;
        int64_t dataSize;   // -1: no data file
        int64_t count;      // -1: no resume file
        size_t countBytes;
        int64_t expectedOffset;
    } cases[] = {
        {"6000 received", 10000, 6000, 8, 1904},
        {"below 4096 restarts", 10000, 3000, 8, 0},
        {"exactly 4096 restarts", 10000, 4096, 8, 0},
        {"no data file", -1, 6000, 8, 0},
        {"no resume file", 10000, -1, 8, 0},
        {"short resume file", 10000, 6000, 4, 0},
        {"count beyond the size", 10000, 50000, 8, 0},
        {"negative count", 10000, -5000, 8, 0},
        {"data file emptied", 0, 6000, 8, 0},
        {"data file shorter than the count", 5999, 6000, 8, 0},
        {"data file as long as the count", 6000, 6000, 8, 1904},
        {"data file longer than the file", 20000, 6000, 8, 1904},
    };
    int64_t id = 100;
    for (const Case& c : cases) {
        ++id;
        AddFile(id, 10000);
        m_server.PushDownloadScript({Fault::kSilent, 0});
        std::string idText = std::to_string(id);
        // A size of 0 creates an empty file, which is a different case from -1, where no file is
        // made.
        if (c.dataSize >= 0)
            WriteFileBytes(Path(idText + "_tf"), std::vector<uint8_t>(static_cast<size_t>(c.dataSize), 0));
        // -1 is taken as the mark for no file, so the negative-count row uses -5000.
        if (c.count != -1)
            WriteResumeCount(Path(idText + "_pf"), c.count, c.countBytes);
        CxTCPFileRcver engine;
        ASSERT_EQ(Start(engine, id, 10000), 1) << c.what;
        EXPECT_EQ(engine.GetResumeOffset(), c.expectedOffset) << c.what;
        EXPECT_EQ(engine.GetBytesReceived(), c.expectedOffset) << c.what;
        // Whatever its length was, the data file is set to the full size before blocks arrive: the
        // short ones grow and the one of 20000 bytes shrinks.
        EXPECT_EQ(FileSize(Path(idText + "_tf")), 10000u) << c.what;
        // The count in memory starts at the offset, 1904, while the file still says 6000. Both
        // hold: the bytes up to 6000 are on disk, and the overlap is only being fetched again.
        EXPECT_EQ(engine.GetResumeCount(), c.expectedOffset) << c.what;
        // A restart writes a fresh count; a resume keeps the old one until the first block.
        EXPECT_EQ(ReadResumeCount(Path(idText + "_pf")), c.expectedOffset ? c.count : 0) << c.what;
        engine.Stop();
        // Nothing arrived: a resumed download keeps the count it started from.
        EXPECT_EQ(ReadResumeCount(Path(idText + "_pf")), c.expectedOffset ? c.count : 0) << c.what << ", after Stop";
    }
}

// A data file cut short after an interruption: the retry starts over and
// the finished file is the source, not a file with a hole at its start.
TEST_F(CxTCPFileRcverTest, ADamagedDataFileIsDownloadedAgainFromZero)
{
    for (int64_t keep : {int64_t{0}, int64_t{3000}}) {
        // Gives ids 20 and 3020, so the second case finds no files from the first.
        int64_t id = 20 + keep;
        AddFile(id, 10000);
        m_server.PushDownloadScript({Fault::kClose, 6000});
        CRecordingWindow first;
        EXPECT_EQ(Download(id, 10000, first).back().m_state, FT_STATE_RECV_FAILED);
        std::string idText = std::to_string(id);
        ASSERT_EQ(ReadResumeCount(Path(idText + "_pf")), 6000);
        // Only the data file is cut; the resume file goes on claiming 6000 bytes. Trusting that
        // count would leave zeros where the lost bytes were.
        ASSERT_EQ(truncate(Path(idText + "_tf").c_str(), keep), 0);

        CRecordingWindow second;
        auto records = Download(id, 10000, second);
        EXPECT_EQ(records.back().m_state, FT_STATE_RECV_DONE) << keep;
        EXPECT_EQ(Requests().back().m_offset, 0) << keep;
        EXPECT_EQ(ReadFileBytes(Path(idText)), m_content) << keep;
    }
}

TEST_F(CxTCPFileRcverTest, DownloadInterruptedTwiceEndsIdenticalToTheSource)
{
    AddFile(900, 300000);
    // Two scripts for three attempts: the third finds none left and is served normally.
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
    // The first retry starts at 95904 and gets 80000 more bytes, up to 175904; stepping back 4096
    // gives 171808. Each interruption counts from the resumed offset, not from zero.
    EXPECT_EQ(requests[2].m_offset, 100000 - 4096 + 80000 - 4096);
    EXPECT_EQ(Md5Hex(ReadFileBytes(Path("900"))), Md5Hex(m_content));
}

// The server misbehaving mid-download: the final record and its code.
TEST_F(CxTCPFileRcverTest, ServerFaultTable)
{
    // The error tells where the stream stopped. Silence between whole frames ends as kErrSilence,
    // while a close, an oversize frame or a frame cut in the middle ends as kErrShortFrame, even
    // if the peer keeps the connection open. holdOpen separates the closing and stalling forms of
    // one fault.
    struct Case
    {
        const char* what;
        Fault fault;
        bool holdOpen;
        uint16_t state;
        int16_t error;
    } cases[] = {
        {"closes", Fault::kClose, false, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrShortFrame},
        {"goes silent", Fault::kSilent, false, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrSilence},
        {"ends early", Fault::kEndEarly, false, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrSilence},
        {"oversize frame", Fault::kOversizeFrame, false, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrShortFrame},
        {"cancels and closes", Fault::kCancel, false, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrShortFrame},
        {"cancels and stays silent", Fault::kCancel, true, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrSilence},
        {"ranges outside the file", Fault::kRangeOutside, false, FT_STATE_RECV_DONE, 0},
        {"cuts a header and closes", Fault::kCutHeader, false, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrShortFrame},
        {"cuts a header and stalls", Fault::kCutHeader, true, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrShortFrame},
        {"cuts a payload and closes", Fault::kCutPayload, false, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrShortFrame},
        {"cuts a payload and stalls", Fault::kCutPayload, true, FT_STATE_RECV_FAILED, CxTCPFileRcver::kErrShortFrame},
    };
    int64_t id = 300;
    for (const Case& c : cases) {
        ++id;
        AddFile(id, 20000);
        // The fault strikes after 5000 good bytes, so each failed case has the same amount of data
        // to check.
        m_server.PushDownloadScript({c.fault, 5000, c.holdOpen});
        CRecordingWindow wnd;
        auto start = std::chrono::steady_clock::now();
        auto records = Download(id, 20000, wnd);
        auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(records.empty()) << c.what;
        EXPECT_EQ(records.back().m_state, c.state) << c.what;
        EXPECT_EQ(records.back().m_error, c.error) << c.what;
        EXPECT_EQ(Finals(records), 1) << c.what << ": exactly one final record";
        // A cancel is told once, and the download goes on to its end.
        EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const FileTransStatus& r) { return r.m_state == FT_STATE_CANCELLED; }),
                  c.fault == Fault::kCancel ? 1 : 0)
            << c.what;
        EXPECT_TRUE(AllCarryTaskIds(records)) << c.what;
        EXPECT_LT(took, std::chrono::seconds(3)) << c.what;
        std::string idText = std::to_string(id);
        // Only the case with ranges outside the file gets here: those blocks leave no mark, and
        // the rest of the download still completes.
        if (c.state == FT_STATE_RECV_DONE) {
            EXPECT_EQ(ReadFileBytes(Path(idText)), m_content) << c.what;
        } else {
            EXPECT_FALSE(FileExists(Path(idText))) << c.what;
            // Whole frames only: the 5000 bytes served, nothing of a cut frame.
            auto data = ReadFileBytes(Path(idText + "_tf"));
            ASSERT_EQ(data.size(), 20000u) << c.what << ": nothing written past the file";
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + 5000, m_content.begin())) << c.what;
            // The data file has its full length from the start, so the 20000 - 5000 bytes that
            // never came read as zeros.
            EXPECT_EQ(std::count(data.begin() + 5000, data.end(), 0), 15000) << c.what;
            // The count stops at the last whole frame, so a retry does not skip bytes of the cut
            // one.
            EXPECT_EQ(ReadResumeCount(Path(idText + "_pf")), 5000) << c.what;
        }
    }
}

// A full disk for the blocks; the 8-byte resume count still goes through.
ssize_t FailingBlockWrite(int fd, const void* buf, size_t len, off_t offset)
{
    // Only the length tells the two kinds of write apart, so a data block of exactly 8 bytes would
    // also go through.
    if (len == 8)
        return pwrite(fd, buf, len, offset);
    // Fails the way pwrite does, with -1 and the reason in errno.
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
    // The file operations are global, so the replacement is made before RecvFile starts the
    // download and taken back after Stop has ended it.
    FileTransFileOps saved = g_fileTransOps;
    g_fileTransOps.m_pwrite = &FailingBlockWrite;
    ASSERT_EQ(engine.RecvFile(&desc), 1);
    std::vector<FileTransStatus> records;
    // The result is kept and asserted only after the restore. A fatal assertion here would leave
    // the test with the failing write still installed for later tests.
    bool ended = WaitForFinal(m_wnd, [&](LPARAM t, FileTransStatus& r) { return engine.ClaimStatus(t, r); }, records);
    engine.Stop();
    g_fileTransOps = saved;
    ASSERT_TRUE(ended);
    EXPECT_EQ(records.back().m_state, FT_STATE_RECV_FAILED);
    EXPECT_EQ(records.back().m_error, CxTCPFileRcver::kErrWrite);
    EXPECT_EQ(Finals(records), 1);
    EXPECT_FALSE(FileExists(Path("55")));
}

TEST_F(CxTCPFileRcverTest, StartFailures)
{
    CxTCPFileRcver engine;
    // A size of zero is refused by RecvFile itself, with its own code.
    EXPECT_EQ(Start(engine, 1, 0), CxTCPFileRcver::kErrEmptyFile);
    // This engine only downloads: connecting for an upload and sending a file both answer -1.
    EXPECT_EQ(engine.Connect(-1, 0, 0), -1);
    FileTransDescriptor desc;
    EXPECT_EQ(engine.SendFile(L"/x", &desc), -1);

    // Starting and stopping a server gives a port that was just free and has no listener now, so
    // the connection is refused at once.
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
    // No files can be created under /proc, even by root. The running server is used here, so the
    // folder is the only thing that can fail.
    noFolder.InitRecv(-1, CTestFileServer::LoopbackIp(), m_server.GetPort(), L"/proc/no/such/folder");
    EXPECT_EQ(noFolder.RecvFile(&desc), CxTCPFileRcver::kErrFiles);
}

TEST_F(CxTCPFileRcverTest, StopDuringADownloadEndsItPromptly)
{
    AddFile(66, 10000);
    m_server.PushDownloadScript({Fault::kSilent, 3000});
    CxTCPFileRcver engine;
    ASSERT_EQ(Start(engine, 66, 10000), 1);
    // Gives the 3000 bytes time to arrive, so Stop meets an engine that is waiting for more.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = std::chrono::steady_clock::now();
    engine.Stop();
    // Stop has to interrupt the wait for data, not sit it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_TRUE(FileExists(Path("66_tf")));
    // The bytes that came are counted on disk after Stop. By the resume rule 3000 is still too
    // few, so a next download would start at zero.
    EXPECT_EQ(ReadResumeCount(Path("66_pf")), 3000);
}

// Open descriptors of the process.
size_t OpenFdCount()
{
    // The iterator holds a descriptor on the directory and counts that one too. Each call includes
    // it, so it cancels out when two counts are compared.
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// A download that ends, either way, gives back its socket and files when its
// thread ends, before anyone calls Stop.
TEST_F(CxTCPFileRcverTest, AnEndedDownloadHoldsNoDescriptors)
{
    struct Case
    {
        const char* what;
        Fault fault;
        uint16_t state;
    } cases[] = {
        {"completed", Fault::kNone, FT_STATE_RECV_DONE},
        {"server closed", Fault::kClose, FT_STATE_RECV_FAILED},
        {"cancelled, then closed", Fault::kCancel, FT_STATE_RECV_FAILED},
    };
    int64_t id = 400;
    for (const Case& c : cases) {
        ++id;
        AddFile(id, 20000);
        m_server.PushDownloadScript({c.fault, 5000});
        CRecordingWindow wnd;
        CxTCPFileRcver engine;
        // Taken with server, window and engine already built, so what the download itself opens is
        // the only expected difference.
        size_t before = OpenFdCount();
        engine.SetNotify(wnd.Handle(), kMsg);
        engine.InitRecv(-1, CTestFileServer::LoopbackIp(), m_server.GetPort(), Utf8ToWideString(m_folder));
        FileTransDescriptor desc;
        desc.m_fileId = id;
        desc.m_size = 20000;
        ASSERT_EQ(engine.RecvFile(&desc), 1) << c.what;
        std::vector<FileTransStatus> records;
        ASSERT_TRUE(WaitForFinal(wnd, [&](LPARAM t, FileTransStatus& r) { return engine.ClaimStatus(t, r); }, records)) << c.what;
        EXPECT_EQ(records.back().m_state, c.state) << c.what;
        // The server drops its end once the client's is closed.
        bool released = false;
        for (int i = 0; i < 200 && !released; ++i) {
            // The server lives in this process, so its accepted socket is in the count as well.
            // Both ends must be gone before the number returns to where it began.
            released = OpenFdCount() == before && m_server.GetOpenConnectionCount() == 0;
            if (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(released) << c.what << ": " << OpenFdCount() - before << " descriptors still open";
        // Comes after the check on purpose: called earlier, Stop could be what released the
        // descriptors.
        engine.Stop();
    }
}

// Writes seen by the file seam: which bytes of the data file are written,
// and every resume count as it is written.
struct CWriteLog
{
    // Guards the fields below, which LoggingWrite changes on whichever thread does the writing.
    std::mutex m_lock;
    // One flag for each byte of the data file. It must be sized to the file before the first
    // write, because LoggingWrite indexes it without a range check.
    std::vector<bool> m_written;
    int m_countWrites = 0;
    // Once set it stays set, so a single early count is still visible after the download.
    bool m_claimedUnwritten = false;
};
// LoggingWrite uses this without a null check, so it is set before the hook is installed and
// cleared after the hook is removed.
CWriteLog* g_writeLog = nullptr;

// Does the real write, then logs it. The hook gets only a descriptor, so it finds the file's name
// through the link in /proc/self/fd: a name ending in "_pf" is the resume file, any other is taken
// as the data file.
ssize_t LoggingWrite(int fd, const void* buf, size_t len, off_t offset)
{
    char link[64], target[PATH_MAX] = {};
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof(target) - 1);
    // readlink adds no terminator, so the length comes from its result; a failure gives an empty
    // path.
    std::string path(target, n > 0 ? static_cast<size_t>(n) : 0);
    // Data bytes are marked only after they are written, so a count that arrives first finds its
    // bytes unmarked.
    ssize_t r = pwrite(fd, buf, len, offset);
    std::lock_guard guard(g_writeLog->m_lock);
    if (path.size() > 3 && path.compare(path.size() - 3, 3, "_pf") == 0) {
        int64_t count = 0;
        const uint8_t* p = static_cast<const uint8_t*>(buf);
        // Reads the count back from its eight bytes, lowest first, as the engine stores it.
        for (int i = 7; i >= 0; --i)
            count = (count << 8) | p[i];
        ++g_writeLog->m_countWrites;
        // Every byte below the count must be marked already. For a count of 5000 that is offsets 0
        // to 4999, and one gap among them sets the flag.
        for (int64_t i = 0; i < count; ++i)
            g_writeLog->m_claimedUnwritten |= !g_writeLog->m_written[static_cast<size_t>(i)];
    } else if (r > 0) {
        // Uses r and not len, so a partial write marks only the bytes that reached the file.
        for (ssize_t i = 0; i < r; ++i)
            g_writeLog->m_written[static_cast<size_t>(offset + i)] = true;
    }
    return r;
}

// The resume count is written a few times per download, and each time it
// counts only bytes that are already in the data file.
TEST_F(CxTCPFileRcverTest, TheResumeCountLagsTheDataAndIsWrittenRarely)
{
    constexpr int64_t kSize = 2000000;
    AddFile(500, kSize);
    m_server.PushDownloadScript({Fault::kClose, 1500000});
    CWriteLog log;
    // The log is ready before the hook goes in, since the first write may come as soon as the
    // download starts.
    log.m_written.assign(kSize, false);
    g_writeLog = &log;
    FileTransFileOps saved = g_fileTransOps;
    g_fileTransOps.m_pwrite = &LoggingWrite;
    CRecordingWindow wnd;
    auto records = Download(500, kSize, wnd);
    // Download has stopped its engine before returning, so no thread is inside the hook when it is
    // taken out and the log pointer cleared.
    g_fileTransOps = saved;
    g_writeLog = nullptr;
    EXPECT_EQ(records.back().m_state, FT_STATE_RECV_FAILED);
    EXPECT_FALSE(log.m_claimedUnwritten);
    // One at the start and one at the end; between them far fewer than one
    // per frame (1,112 frames here): at most one per 64 KiB.
    EXPECT_LE(log.m_countWrites, 2 + 1500000 / 65536);
    // Writing rarely must not lose the tail: the last count covers all the bytes served, not just
    // the last 64 KiB step.
    EXPECT_EQ(ReadResumeCount(Path("500_pf")), 1500000);
}

} // namespace
