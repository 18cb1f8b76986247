// The download agent.
#include "client/filetrans/FileRecvAgent.h"

#include "client/filetrans/CxTCPFileRcver.h"
#include "client/filetrans/CxUDPP2PFileRcver.h"
#include "client/filetrans/FileSendAgent.h"

// Runs one download at a time through an engine it owns: SetPeerAddr stores the peer, then
// StartRecv replaces the engine, initialises it and starts it. Stop destroys the engine and
// forgets the peer.
FileRecvAgent::~FileRecvAgent()
{
    Stop();
}

int FileRecvAgent::SetPeerAddr(int sock, uint32_t ip, uint16_t port, const std::wstring& folder)
{
    m_socket = sock == 0 ? -1 : sock;
    m_ip = ip;
    m_port = port;
    m_folder = folder;
    return 1;
}

int FileRecvAgent::StartRecv(const FileTransDescriptor& desc)
{
    m_desc = desc;
    if (m_engine) {
        m_engine->Stop();
        m_engine.reset();
    }
    if (UsesUdpEngine(m_desc.m_transKind, m_socket))
        m_engine = std::make_unique<CxUDPP2PFileRcver>();
    else
        m_engine = std::make_unique<CxTCPFileRcver>();
    // Set before the engine starts, so its first record already has a window to go to.
    m_engine->SetNotify(m_notifyWnd, m_notifyMsg);
    if (m_engine->InitRecv(m_socket, m_ip, m_port, m_folder) < 0) {
        // Stop also clears socket, address and port, so SetPeerAddr is needed before another try;
        // folder and window stay.
        Stop();
        return kInitFailed;
    }
    int r = m_engine->RecvFile(&m_desc);
    if (r < 0) {
        Stop();
        return kRecvFailed;
    }
    return r;
}

void FileRecvAgent::Stop()
{
    if (m_engine) {
        m_engine->Stop();
        m_engine.reset();
    }
    m_socket = -1;
    m_ip = 0;
    m_port = 0;
}
