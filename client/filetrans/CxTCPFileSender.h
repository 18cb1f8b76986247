// Upload of one local file to the file server over one TCP connection: offer,
// wait for the server's request, send the range in data frames, end, and
// report completion when the server confirms it with a done frame.
#pragma once

#include "client/filetrans/CxFileTransBase.h"
#include "client/filetrans/CxTCPBase.h"
#include "platform/Sync.h"

#include <atomic>
#include <thread>
#include <vector>

class CxTCPFileSender : public CxFileTransBase, public CxTCPBase
{
public:
    CxTCPFileSender();
    ~CxTCPFileSender() override;

    // The socket argument is not used: the engine connects itself.
    // kDone, or kFailed when there is no connection within the connect time.
    int Connect(int sock, uint32_t ip, uint16_t port) override;
    // Opens the file, fills in the descriptor's size (and its name when it
    // has none) and starts the control thread, which offers the file.
    // kDone, kFailed (file cannot be opened) or kNotReady (not connected).
    int SendFile(const std::wstring& path, FileTransDescriptor* desc) override;
    int InitRecv(int, uint32_t, uint16_t, const std::wstring&) override { return kFailed; }
    int RecvFile(const FileTransDescriptor*) override { return kFailed; }
    // Ends both threads, the connection and the file.
    void Stop() override;

    const FileTransDescriptor& GetDescriptor() const { return m_desc; }

private:
    void ControlThread();
    void DataThread();
    void SendOffer();
    void OnFrame(const uint8_t* frame, size_t size);
    void OnRequest(const uint8_t* frame, size_t size);
    void SendEnd();
    FileTransHeader MakeHeader(uint8_t type, uint16_t payloadLen) const;
    FileTransStatus BaseRecord() const;

    uint32_t m_ip = 0;
    uint16_t m_port = 0;
    std::atomic<int> m_socket{-1};
    std::thread m_controlThread;
    platform::Event m_controlEnded{true, false};
    int m_file = -1;
    std::wstring m_path;
    FileTransDescriptor m_desc;
    std::atomic<int64_t> m_fileId{0}; // the server's id once it gave one
    int64_t m_pos = 0;
    int64_t m_end = 0;
    size_t m_blockSize = kUploadFrameMax;
    std::vector<uint8_t> m_dataBuf;
    std::thread m_dataThread; // started and joined by the control thread
    std::atomic<bool> m_dataActive{false};
    std::atomic<int64_t> m_bytesSent{0};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_doneReceived{false};
};
