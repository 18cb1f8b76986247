// The client's transfer session.
#include "client/filetrans/FileTransferSession.h"

#include "client/core/AppFolders.h"
#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/filetrans/FileTransPaths.h"
#include "platform/Folders.h"
#include "platform/MessagePost.h"

#include <cerrno>
#include <cstring>

namespace {

// Turns a window's request into a descriptor and hands it to the send or receive agent, after
// giving that agent the window to notify and the server address from the session context. A
// download whose target file already exists skips the agent: the session posts a finished record
// itself and keeps it in m_posted. ClaimStatus later resolves a posted token against that map
// first, then the two engines. This helper cuts text on a UTF-8 character start so that the NUL
// fits.
template <size_t N>
void CopyText(char (&to)[N], const std::string& text)
{
    std::string cut = CutUtf8(text, N - 1);
    memcpy(to, cut.data(), cut.size());
    to[cut.size()] = 0;
}

} // namespace

FileTransferSession::FileTransferSession() = default;

FileTransferSession::~FileTransferSession()
{
    m_posted.clear();
    StopAll();
}

void FileTransferSession::StopAll()
{
    m_sendAgent.Stop();
    m_recvAgent.Stop();
}

bool FileTransferSession::StartUpload(const FileTransferRequest& request)
{
    CSessionContext* ctx = CSessionContext::GetInstance();
    if (!ctx) {
        CLogFile::GetInstance().Write(L"fileTransfer: Err, start send err , errcode = %d", -1);
        return false;
    }
    // Window, message and server address are set before StartSend, so they are in place when the
    // transfer begins.
    m_sendAgent.m_notifyWnd = request.m_notifyWnd;
    m_sendAgent.m_notifyMsg = request.m_notifyMsg;
    m_sendAgent.SetStun(-1, ctx->m_fileNode.m_ip, ctx->m_fileNode.m_port);

    // The file id keeps its default 0, because the server does not know the file yet.
    FileTransDescriptor desc;
    CopyText(desc.m_name, WideToUtf8String(request.m_fileName));
    desc.m_size = static_cast<int64_t>(request.m_fileSize);
    desc.m_transKind = 3;
    desc.m_subKind = 6;
    CopyText(desc.m_md5, WideToUtf8String(request.m_md5));
    desc.m_userId = ctx->m_self.m_userId;
    desc.m_roomId = ctx->m_room.m_roomId;
    desc.m_taskId = request.m_taskId1;
    desc.m_taskId2 = request.m_taskId2;

    int r = m_sendAgent.StartSend(request.m_fullPath, desc);
    if (r < 0) {
        CLogFile::GetInstance().Write(L"fileTransfer: Err, start send err , errcode = %d", r);
        return false;
    }
    return true;
}

bool FileTransferSession::StartDownload(const FileTransferRequest& request)
{
    std::wstring folder = request.m_targetFolder;
    // An unusable target folder is replaced by the default one, so the file may land elsewhere
    // than requested. Only when that cannot be created either does the download fail.
    if (!IsDirectoryW(folder))
        folder = CreateDefaultPath();
    if (folder.empty()) {
        CLogFile::GetInstance().Write(L"fileTransfer: Err, start recv err, errcode = %d", -2);
        return false;
    }
    int64_t fileId = static_cast<int64_t>(request.m_fileId);
    // The file is stored under its id, not its name: id 42 in "/tmp" gives "/tmp/42". Two files
    // with the same name therefore do not collide.
    std::wstring savedPath = JoinPath(folder, FileIdText(fileId));

    // Already downloaded: the engine keeps finished files as folder/id.
    if (IsRegularFileW(savedPath)) {
        // Remembered here as well, so that GetSavedPath answers for a file that needed no
        // transfer.
        m_fileId = fileId;
        m_taskId = request.m_taskId1;
        m_taskId2 = request.m_taskId2;
        m_savedPath = savedPath;
        FileTransStatus rec;
        rec.m_fileId = fileId;
        rec.m_state = FT_STATE_RECV_DONE;
        rec.m_percent = 100;
        rec.m_taskId = request.m_taskId1;
        rec.m_taskId2 = request.m_taskId2;
        LPARAM token = CxFileTransBase::NextStatusToken();
        // Stored before posting, because the handler may look the token up as soon as the message
        // is out. If posting fails, nobody will claim the record, so it is dropped again.
        m_posted.emplace(token, rec);
        if (!PostMessageW(request.m_notifyWnd, request.m_notifyMsg, 0, token))
            m_posted.erase(token);
        CLogFile::GetInstance().Write(L"FileTransfer: Err, file has been downloaded.");
        return true;
    }

    // Needed only for a real transfer; a file already on disk is reported above even without a
    // session context.
    CSessionContext* ctx = CSessionContext::GetInstance();
    if (!ctx) {
        CLogFile::GetInstance().Write(L"fileTransfer: Err, start recv err, errcode = %d", -1);
        return false;
    }
    m_recvAgent.m_notifyWnd = request.m_notifyWnd;
    m_recvAgent.m_notifyMsg = request.m_notifyMsg;
    m_recvAgent.SetPeerAddr(-1, ctx->m_fileNode.m_ip, ctx->m_fileNode.m_port, folder);

    m_fileId = fileId;
    m_taskId = request.m_taskId1;
    m_taskId2 = request.m_taskId2;
    // User, room, kinds and MD5 keep their zero defaults; a download fills in just the id, size,
    // task ids and name.
    FileTransDescriptor desc;
    desc.m_fileId = fileId;
    desc.m_size = static_cast<int64_t>(request.m_fileSize);
    desc.m_taskId = request.m_taskId1;
    desc.m_taskId2 = request.m_taskId2;
    CopyText(desc.m_name, WideToUtf8String(request.m_fileName));

    int r = m_recvAgent.StartRecv(desc);
    if (r < 0) {
        CLogFile::GetInstance().Write(L"fileTransfer: Err, start recv err, errcode = %d", r);
        return false;
    }
    m_savedPath = savedPath;
    return true;
}

std::wstring FileTransferSession::GetSavedPath(int64_t fileId) const
{
    // Before the first download m_fileId is 0 and m_savedPath is empty, so asking for id 0 also
    // gives an empty path.
    return fileId == m_fileId ? m_savedPath : std::wstring();
}

bool FileTransferSession::ClaimStatus(LPARAM token, FileTransStatus& out)
{
    auto it = m_posted.find(token);
    if (it != m_posted.end()) {
        out = it->second;
        m_posted.erase(it);
        return true;
    }
    // An agent may have no engine, hence the null test before asking it.
    if (CxFileTransBase* engine = GetSendEngine(); engine && engine->ClaimStatus(token, out))
        return true;
    if (CxFileTransBase* engine = GetRecvEngine(); engine && engine->ClaimStatus(token, out))
        return true;
    return false;
}

const std::wstring& FileTransferSession::CreateDefaultPath()
{
    // A folder once created is reused without another check. A failure clears the member, so the
    // next call tries again.
    if (m_defaultFolder.empty()) {
        m_defaultFolder = GetDataFolder() + L"Downloads/";
        if (!platform::CreateDirectories(PathToUtf8(m_defaultFolder))) {
            CLogFile::GetInstance().Write(L"FileTransfer: Err, CreateDefaultPath err, %d", errno);
            m_defaultFolder.clear();
        }
    }
    return m_defaultFolder;
}
