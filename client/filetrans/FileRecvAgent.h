// Drives one download: picks the engine for the descriptor, gives it the
// window, message and folder, and starts it.
#pragma once

#include "client/filetrans/CxFileTransBase.h"

#include <memory>
#include <string>

class FileRecvAgent
{
public:
    FileRecvAgent() = default;
    ~FileRecvAgent();

    // Why a start failed; a start that went answers with RecvFile's result.
    enum StartError : int
    {
        kNoEngine = -1,
        kInitFailed = -2, // the engine's InitRecv answered a negative code
        kRecvFailed = -3, // the engine's RecvFile answered a negative code
    };

    // Stores the peer and folder (socket 0 becomes -1); a running engine is
    // left alone. 1.
    int SetPeerAddr(int sock, uint32_t ip, uint16_t port, const std::wstring& folder);
    // A StartError, or RecvFile's result. A failed start stops the agent.
    int StartRecv(const FileTransDescriptor& desc);
    void Stop();

    CxFileTransBase* GetEngine() const { return m_engine.get(); }

    HWND m_notifyWnd = nullptr;
    UINT m_notifyMsg = 0;

private:
    int m_socket = -1;
    uint32_t m_ip = 0;
    uint16_t m_port = 0;
    std::wstring m_folder;
    FileTransDescriptor m_desc;
    std::unique_ptr<CxFileTransBase> m_engine;
};
