// The upload agent.
#include "client/filetrans/FileSendAgent.h"

#include "client/filetrans/CxTCPFileSender.h"
#include "client/filetrans/CxUDPP2PFileTrans.h"

// Runs one upload at a time through an engine it owns, UDP or TCP by transport kind and socket;
// kind 0 with socket -1, for example, goes over TCP. SetStun stores the peer, then StartSend
// builds, connects and starts the engine.
bool UsesUdpEngine(uint8_t transKind, int sock)
{
    return transKind != 2 && transKind != 3 && transKind != 4 && sock != 0 && sock != -1;
}

FileSendAgent::~FileSendAgent()
{
    StopEngine();
}

void FileSendAgent::StopEngine()
{
    if (m_engine) {
        m_engine->Stop();
        m_engine.reset();
    }
}

int FileSendAgent::SetStun(int sock, uint32_t ip, uint16_t port)
{
    m_socket = sock == 0 ? -1 : sock;
    m_ip = ip;
    m_port = port;
    StopEngine();
    return 1;
}

int FileSendAgent::StartSend(const std::wstring& path, const FileTransDescriptor& desc)
{
    m_path = path;
    m_desc = desc;
    // Stop would not do here: it also clears the peer, the window and the descriptor just stored.
    StopEngine();
    if (UsesUdpEngine(m_desc.m_transKind, m_socket))
        m_engine = std::make_unique<CxUDPP2PFileTrans>();
    else
        m_engine = std::make_unique<CxTCPFileSender>();
    m_engine->SetNotify(m_notifyWnd, m_notifyMsg);
    if (m_engine->Connect(m_socket, m_ip, m_port) < 0) {
        // The window and message are cleared too, so they must be set again, along with the peer,
        // before a retry.
        Stop();
        return kConnectFailed;
    }
    int r = m_engine->SendFile(m_path, &m_desc);
    if (r < 0) {
        Stop();
        return kSendFailed;
    }
    return r;
}

void FileSendAgent::Stop()
{
    StopEngine();
    m_notifyWnd = nullptr;
    m_notifyMsg = 0;
    m_socket = -1;
    m_ip = 0;
    m_port = 0;
    m_desc = FileTransDescriptor();
}
