// The client's transfer session: folders, the already-downloaded answer,
// names, saved paths, and uploads and downloads end to end.
#include "FileTransTestUtil.h"

#include "client/core/AppFolders.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/filetrans/FileTransferSession.h"
#include "client/filetrans/CxTCPFileSender.h"
#include "testing/fileserver/TestFileServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace {

// Runs real uploads and downloads between a FileTransferSession and a file server on the loopback
// address. The fixture starts the server first, then writes its address and port and the user and
// room ids into the shared session context. A test builds a request that names the recording
// window, starts it on a session and waits for the posted tokens. The same session must turn those
// tokens into status records, so it has to outlive the wait. Uploads and downloads use different
// message numbers, which lets a test tell whose messages arrived.
constexpr UINT kUploadMsg = WM_USER + 131;
constexpr UINT kDownloadMsg = WM_USER + 132;
using Fault = CTestFileServer::Fault;

class FileTransferSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start());
        CSessionContext* ctx = CSessionContext::GetInstance();
        ASSERT_NE(ctx, nullptr);
        // The server is already running here, so the port read below is the one it listens on.
        ctx->m_fileNode.m_ip = CTestFileServer::LoopbackIp();
        ctx->m_fileNode.m_port = m_server.GetPort();
        ctx->m_self.m_userId = 1234;
        ctx->m_room.m_roomId = 5678;
        m_folder = MakeTempFolder("session");
    }

    FileTransferRequest Request(int64_t id, uint64_t size, const std::wstring& folder, UINT msg = kDownloadMsg)
    {
        FileTransferRequest req;
        req.m_notifyWnd = m_wnd.Handle();
        req.m_notifyMsg = msg;
        req.m_fileId = static_cast<uint64_t>(id);
        req.m_fileSize = size;
        req.m_taskId1 = 11;
        req.m_taskId2 = 22;
        req.m_fileName = L"lesson.krl";
        req.m_targetFolder = folder;
        return req;
    }

    // Waits for the transfer to end and returns the records claimed so far, in posting order, so
    // callers look at the last one for the outcome.
    std::vector<FileTransStatus> Final(FileTransferSession& session)
    {
        std::vector<FileTransStatus> records;
        EXPECT_TRUE(WaitForFinal(m_wnd, [&](LPARAM t, FileTransStatus& r) { return session.ClaimStatus(t, r); }, records));
        return records;
    }

    // Declared first, so the short waits are set before the server and window exist and the
    // defaults return only after both are gone.
    CShortTimings m_timings;
    CTestFileServer m_server;
    CRecordingWindow m_wnd;
    std::string m_folder;
};

TEST_F(FileTransferSessionTest, DownloadIntoTheTargetFolderAndSavedPath)
{
    auto content = MakeContent(30000, 1);
    m_server.AddFile(42, content);
    FileTransferSession session;
    // This folder ends in '/', while other tests pass it without one. Both must give a single
    // slash in the saved path.
    ASSERT_TRUE(session.StartDownload(Request(42, 30000, Utf8ToWideString(m_folder) + L"/")));
    auto records = Final(session);
    EXPECT_EQ(records.back().m_state, FT_STATE_RECV_DONE);
    EXPECT_EQ(records.back().m_taskId, 11u);
    EXPECT_EQ(records.back().m_taskId2, 22u);
    // The file is saved under its id, not under the request's name lesson.krl.
    EXPECT_EQ(session.GetSavedPath(42), Utf8ToWideString(m_folder) + L"/42");
    // An id this session never downloaded has an empty saved path.
    EXPECT_EQ(session.GetSavedPath(43), L"");
    EXPECT_EQ(ReadFileBytes(m_folder + "/42"), content);
    for (const auto& m : m_wnd.Messages())
        EXPECT_EQ(m.m_msg, kDownloadMsg);
}

TEST_F(FileTransferSessionTest, MissingTargetFolderUsesTheDefaultDownloads)
{
    m_server.AddFile(43, MakeContent(5000, 2));
    FileTransferSession session;
    ASSERT_TRUE(session.StartDownload(Request(43, 5000, L"/no/such/folder")));
    auto records = Final(session);
    EXPECT_EQ(records.back().m_state, FT_STATE_RECV_DONE);
    std::wstring expected = GetDataFolder() + L"Downloads/43";
    EXPECT_EQ(session.GetSavedPath(43), expected);
    EXPECT_TRUE(FileExists(WideToUtf8String(expected)));
}

TEST_F(FileTransferSessionTest, AlreadyDownloadedPostsOneDoneRecordAndStartsNothing)
{
    // The finished file is put in place beforehand: its name is the id, and its 3 bytes match the
    // requested size.
    WriteFileBytes(m_folder + "/44", {1, 2, 3});
    FileTransferSession session;
    ASSERT_TRUE(session.StartDownload(Request(44, 3, Utf8ToWideString(m_folder))));
    // The start succeeds without a receive engine, so no transfer is running behind the record
    // awaited below.
    EXPECT_EQ(session.GetRecvEngine(), nullptr);
    ASSERT_TRUE(m_wnd.WaitForCount(1));
    auto records = ClaimAll(m_wnd, [&](LPARAM t, FileTransStatus& r) { return session.ClaimStatus(t, r); });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_state, FT_STATE_RECV_DONE);
    EXPECT_EQ(records[0].m_percent, 100);
    EXPECT_EQ(records[0].m_fileId, 44);
    EXPECT_EQ(records[0].m_taskId, 11u);
    EXPECT_EQ(session.GetSavedPath(44), Utf8ToWideString(m_folder) + L"/44");
    // File 44 was never added to the server either, so the done record can only come from the file
    // on disk.
    EXPECT_EQ(m_server.GetConnectionCount(), 0);

}

TEST_F(FileTransferSessionTest, AFolderOfTheFilesNameIsNotADownloadedFile)
{
    std::filesystem::create_directories(m_folder + "/45");
    m_server.AddFile(45, MakeContent(10, 3));
    FileTransferSession session;
    ASSERT_TRUE(session.StartDownload(Request(45, 10, Utf8ToWideString(m_folder))));
    // An engine exists, so the folder named 45 was not taken for a finished download and the
    // transfer really began.
    ASSERT_NE(session.GetRecvEngine(), nullptr);
    auto records = Final(session);
    // The finished file cannot take the folder's place.
    EXPECT_EQ(records.back().m_state, FT_STATE_RECV_FAILED);
    EXPECT_EQ(records.back().m_error, -300);
}

TEST_F(FileTransferSessionTest, LongNamesAreCutAtACharacterBoundary)
{
    std::string folder = MakeTempFolder("names");
    std::wstring name = std::wstring(40, L'\u00E9') + L".krl"; // 84 bytes of UTF-8
    std::string path = folder + "/" + WideToUtf8String(name);
    auto content = MakeContent(2000, 4);
    WriteFileBytes(path, content);
    // The request carries id 0. The server hands out 880, and the final record must report that
    // one.
    m_server.SetNextUploadId(880);
    FileTransferSession session;
    FileTransferRequest req = Request(0, content.size(), L"", kUploadMsg);
    req.m_fileName = name;
    req.m_fullPath = Utf8ToWideString(path);
    req.m_md5 = Utf8ToWideString(Md5Hex(content));
    ASSERT_TRUE(session.StartUpload(req));
    auto records = Final(session);
    EXPECT_EQ(records.back().m_state, FT_STATE_SEND_DONE);
    EXPECT_EQ(records.back().m_fileId, 880);
    auto frames = m_server.GetReceivedFrames();
    ASSERT_FALSE(frames.empty());
    // The descriptor is decoded from offset 35 of the first raw frame the server received.
    FileTransDescriptor desc = DecodeDescriptor(frames[0].m_raw.data() + 35);
    // Each of these letters takes two bytes, so 31 of them make 62 and one more would make 64. A
    // cut at an odd byte count would leave half a letter at the end.
    EXPECT_EQ(std::string(desc.m_name), WideToUtf8String(std::wstring(31, L'\u00E9'))); // 62 bytes, whole characters
    EXPECT_EQ(desc.m_transKind, 3);
    EXPECT_EQ(desc.m_subKind, 6);
    // The user and room ids come from the context filled in SetUp, not from the request, and must
    // appear in the descriptor as well as in the frame itself.
    EXPECT_EQ(desc.m_userId, 1234u);
    EXPECT_EQ(desc.m_roomId, 5678u);
    EXPECT_EQ(std::string(desc.m_md5), Md5Hex(content));
    EXPECT_EQ(frames[0].m_userId, 1234u);
    EXPECT_EQ(frames[0].m_roomId, 5678u);
    EXPECT_EQ(m_server.GetFile(880), content);
}

TEST_F(FileTransferSessionTest, FailedStartsAreFalse)
{
    FileTransferSession session;
    FileTransferRequest up = Request(0, 10, L"", kUploadMsg);
    up.m_fullPath = L"/no/such/file";
    EXPECT_FALSE(session.StartUpload(up));
    // A refused start leaves no engine behind, so there is no final record to wait for.
    EXPECT_EQ(session.GetSendEngine(), nullptr);
    EXPECT_FALSE(session.StartDownload(Request(46, 0, Utf8ToWideString(m_folder)))); // size 0
    EXPECT_EQ(session.GetRecvEngine(), nullptr);
}

TEST_F(FileTransferSessionTest, DeletingTheSessionStopsItsDownloadPromptly)
{
    m_server.AddFile(47, MakeContent(10000, 5));
    // Pushed before the start, so that the download meets the silent server.
    m_server.PushDownloadScript({Fault::kSilent, 2000});
    auto session = std::make_unique<FileTransferSession>();
    ASSERT_TRUE(session->StartDownload(Request(47, 10000, Utf8ToWideString(m_folder))));
    auto start = std::chrono::steady_clock::now();
    session.reset();
    // The bound is half of the 1000 ms silence limit set by CShortTimings: a destructor that
    // merely waited for the transfer to time out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

} // namespace
