// Drives one upload: picks the engine for the descriptor, gives it the
// window and message, connects it and starts it.
#pragma once

#include "client/filetrans/CxFileTransBase.h"

#include <memory>
#include <string>

class FileSendAgent
{
public:
    FileSendAgent() = default;
    ~FileSendAgent();

    // Stores the peer (socket 0 becomes -1); a running engine is stopped. 1.
    int SetStun(int sock, uint32_t ip, uint16_t port);
    // Why a start failed; a start that went answers with SendFile's result.
    enum StartError : int
    {
        kNoEngine = -1,
        kConnectFailed = -2, // the engine's Connect answered a negative code
        kSendFailed = -3,    // the engine's SendFile answered a negative code
    };

    // A StartError, or SendFile's result. A failed start stops the agent.
    int StartSend(const std::wstring& path, const FileTransDescriptor& desc);
    void Stop();

    CxFileTransBase* GetEngine() const { return m_engine.get(); }

    HWND m_notifyWnd = nullptr;
    UINT m_notifyMsg = 0;

private:
    void StopEngine();

    int m_socket = -1;
    uint32_t m_ip = 0;
    uint16_t m_port = 0;
    std::wstring m_path;
    FileTransDescriptor m_desc;
    std::unique_ptr<CxFileTransBase> m_engine;
};

// The UDP engines serve a transport kind other than 2, 3 and 4 on a real
// socket; everything else goes over TCP.
bool UsesUdpEngine(uint8_t transKind, int sock);
