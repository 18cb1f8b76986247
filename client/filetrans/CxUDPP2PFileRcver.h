// Receiving peer of the UDP variant: requests the file, writes and
// acknowledges every data frame, reports progress and loss to the sender and
// puts the file in place on the end frame once every byte is there. Only
// datagrams from the configured peer are taken.
#pragma once

#include "client/filetrans/CxFileTransBase.h"
#include "client/filetrans/PeriodicTimer.h"
#include "client/filetrans/ReceivedRuns.h"
#include "platform/Sync.h"

#include <atomic>
#include <netinet/in.h>
#include <thread>
#include <vector>

class CxUDPP2PFileRcver : public CxFileTransBase
{
public:
    static constexpr int kErrEmptyFile = -5;
    static constexpr int kErrFiles = -100;   // also: the peer went silent
    static constexpr int kErrWrite = -300;

    CxUDPP2PFileRcver();
    ~CxUDPP2PFileRcver() override;

    int Connect(int, uint32_t, uint16_t) override { return kFailed; }
    int SendFile(const std::wstring&, FileTransDescriptor*) override { return kFailed; }
    // Uses sock, or a UDP socket of its own when it is -1. kDone (or
    // kFailed without a socket).
    int InitRecv(int sock, uint32_t ip, uint16_t port, const std::wstring& folder) override;
    // Creates the data file and starts the thread and the silence timer.
    // kDone, kFailed (no descriptor or socket, or already running),
    // kErrEmptyFile (negative size) or kErrFiles.
    int RecvFile(const FileTransDescriptor* desc) override;
    void Stop() override;

    virtual int StartTimer(uint32_t periodMs, uint32_t resolutionMs);
    virtual void StopTimer();

    // One datagram from addr (the network thread calls it).
    void OnDatagram(const uint8_t* data, size_t size, const sockaddr_in& from);

    // The finished file's path (folder and the sender's base name, or the
    // file id when the name is unusable).
    const std::wstring& GetTargetPath() const { return m_targetPath; }

private:
    void NetworkThread();
    void SendControl(uint8_t type, const uint8_t* payload, uint16_t len);
    void WriteBlock(const FileTransRange& range, const uint8_t* bytes);
    void ProgressStep();
    void Complete();
    void SilenceCheck();
    void Fail(int code);

    int m_socket = -1;
    bool m_ownsSocket = false;
    uint32_t m_peerIp = 0;
    uint16_t m_peerPort = 0;
    std::wstring m_folder;
    int m_dataFile = -1;
    std::wstring m_dataPath;
    std::wstring m_targetPath;
    FileTransDescriptor m_desc;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    platform::Event m_threadEnded{true, false};
    std::vector<uint8_t> m_buffer;
    CReceivedRuns m_runs;
    int64_t m_highestEnd = 0;
    bool m_progressStarted = false;
    uint32_t m_lastProgress = 0;
    uint32_t m_lastLossReport = 0;
    int64_t m_lossHighAt = 0;
    int64_t m_lossRecvAt = 0;
    std::atomic<uint32_t> m_lastRecv{0};
    std::atomic<bool> m_gotDatagram{false};
    bool m_finalPosted = false;
    platform::CriticalSection m_lock;
    CPeriodicTimer m_timer;
};
