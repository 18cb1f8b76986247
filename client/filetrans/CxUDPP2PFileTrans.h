// Sending peer of the UDP variant: offers the file, then paces data frames
// with a periodic timer whose period follows the loss the receiver reports;
// unacknowledged ranges are sent again. Only datagrams from the configured
// peer are taken.
#pragma once

#include "client/filetrans/CxFileTransBase.h"
#include "client/filetrans/PeriodicTimer.h"
#include "platform/Sync.h"

#include <atomic>
#include <deque>
#include <list>
#include <netinet/in.h>
#include <thread>
#include <vector>

class CxUDPP2PFileTrans : public CxFileTransBase
{
public:
    CxUDPP2PFileTrans();
    ~CxUDPP2PFileTrans() override;

    // Uses sock, or a UDP socket of its own when it is -1. kFailed without a
    // socket or with address or port 0, else kDone.
    int Connect(int sock, uint32_t ip, uint16_t port) override;
    // Opens the file, names the descriptor after the path, sets its size and
    // starts the thread (kDone), or kFailed / kNotReady.
    int SendFile(const std::wstring& path, FileTransDescriptor* desc) override;
    int InitRecv(int, uint32_t, uint16_t, const std::wstring&) override { return kFailed; }
    int RecvFile(const FileTransDescriptor*) override { return kFailed; }
    void Stop() override;

    virtual int Start(const std::wstring& path, const FileTransDescriptor& desc);
    // One pacing step: a data frame, the end frame, or a requeue.
    virtual void OnTimer();
    // 0 when the resolution is outside 1..1000 ms, else 1.
    virtual int StartTimer(uint32_t periodMs, uint32_t resolutionMs);
    virtual void StopTimer();

    // One datagram from addr (the network thread calls it).
    void OnDatagram(const uint8_t* data, size_t size, const sockaddr_in& from);

    uint32_t GetPeriod() const { return m_period; }
    size_t GetBlockSize() const { return m_blockSize; }
    bool IsPrivateNetwork() const { return m_private; }
    static bool IsPrivateIPv4(uint32_t ipNetOrder);

private:
    struct Range
    {
        int64_t m_start;
        int64_t m_end;
    };
    void NetworkThread();
    void SendOffer();
    void SendEnd();
    void SendFrame(uint8_t* frame, size_t len);
    void OnRequest();
    void OnLoss(uint16_t loss);
    size_t FillWindow(size_t n);
    void Requeue();
    size_t Threshold() const;

    uint32_t m_peerIp = 0;
    uint16_t m_peerPort = 0;
    int m_socket = -1;
    bool m_ownsSocket = false;
    std::thread m_thread;
    platform::Event m_threadEnded{true, false};
    int m_mode = 0; // 0 until a request arrived, 1 while sending
    std::atomic<bool> m_running{false};
    std::wstring m_path;
    FileTransDescriptor m_desc;
    int m_file = -1;
    std::atomic<size_t> m_blockSize{1400};
    std::atomic<uint32_t> m_period{500};
    uint32_t m_resolution = 50;
    bool m_private = false;
    std::vector<uint8_t> m_sendBuf;
    int64_t m_queuedTotal = 0;
    bool m_allQueued = false;
    size_t m_windowSize = 0;
    size_t m_threshold = 0;
    int64_t m_resendReserve = 0;
    std::atomic<uint32_t> m_lastRecv{0};
    std::atomic<bool> m_gotDatagram{false};
    bool m_silenceReported = false;
    bool m_doneReported = false;
    std::deque<Range> m_sendQueue;
    std::list<Range> m_inFlight;
    platform::CriticalSection m_lock;
    CPeriodicTimer m_timer;
};
