// One upload or download for a window: turns its FileTransferRequest into a
// descriptor, takes the file server from the session context and drives the
// send or receive agent. Runs on the window's thread.
#pragma once

#include "client/core/FileTransferRequest.h"
#include "client/filetrans/FileRecvAgent.h"
#include "client/filetrans/FileSendAgent.h"

#include <map>
#include <string>

class FileTransferSession
{
public:
    FileTransferSession();
    ~FileTransferSession();
    FileTransferSession(const FileTransferSession&) = delete;
    FileTransferSession& operator=(const FileTransferSession&) = delete;

    // True when the upload started.
    bool StartUpload(const FileTransferRequest& request);
    // True when the download started or the file is already in place (then
    // one state 5 record is posted at once and no engine starts).
    bool StartDownload(const FileTransferRequest& request);
    // Where the last download started stores the file id, else empty.
    std::wstring GetSavedPath(int64_t fileId) const;
    void StopAll();

    CxFileTransBase* GetSendEngine() const { return m_sendAgent.GetEngine(); }
    CxFileTransBase* GetRecvEngine() const { return m_recvAgent.GetEngine(); }

    // The window's side of a posted record: the session's own record or one
    // of either engine, copied out and forgotten; false for an unknown token.
    bool ClaimStatus(LPARAM token, FileTransStatus& out);

    // The data folder + "Downloads/", created on first need; empty when it
    // cannot be created.
    const std::wstring& CreateDefaultPath();

private:
    uint32_t m_taskId = 0;
    uint32_t m_taskId2 = 0;
    int64_t m_fileId = 0;
    std::wstring m_defaultFolder;
    std::map<LPARAM, FileTransStatus> m_posted; // the records the session posted itself
    std::wstring m_savedPath;
    FileSendAgent m_sendAgent;
    FileRecvAgent m_recvAgent;
};
