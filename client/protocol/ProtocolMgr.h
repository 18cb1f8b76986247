// The protocol manager: one run of its worker takes the client from the
// gateway to a joined room (gateway query, server list, stream-server choice,
// assignment of the three servers, connection and join) or, in refresh mode,
// chooses the stream server again. It owns the command channel and the prober.
#pragma once

#include "client/core/ServerNodeRecord.h"
#include "client/core/Thread.h"
#include "client/protocol/CmdProtocol.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/protocol/UdpProber.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSessionContext;

class CProtocolMgr : public CThread
{
public:
    // The process's manager, made on first use.
    static CProtocolMgr* GetInstance();

    // context: null means CSessionContext::GetInstance() at each use.
    explicit CProtocolMgr(CSessionContext* context = nullptr);
    ~CProtocolMgr() override;

    struct Timing
    {
        uint32_t replyWaitMs = 500;
        uint32_t gatewayLimitMs = 30000;
        uint32_t probeWaitMs = 1500;
        uint32_t stopWaitMs = 2000;
    };
    void SetTiming(const Timing& timing);
    // The millisecond clock of the run's time limits and of the prober.
    void SetClock(std::function<uint32_t()> clock);

    // Keeps the values and starts a run unless one is going (which then reads
    // the new values from its next step on).
    void ConnectServer(const std::wstring& host, const std::wstring& version, int port);
    void Stop() override;
    void Run() override;

    CCmdProtocol* GetCmdProtocol() { return m_channel.get(); }

    // Senders of the catalogue that go through the manager.
    bool SendChangeRole(uint32_t userId, uint8_t role);
    bool SendKickOff(uint32_t userId);
    bool SendLiveWB(const LiveWBRecord& record);
    bool SendLiveCamera(const LiveCameraRecord& record);
    bool SendLiveScreenShare(uint8_t on);
    bool SendPaintObject(const uint8_t* head24, const std::vector<PaintPoint>& points);
    bool SendPaintCommand(const uint8_t* command19);

    // Validation, choice of the stream node, assignment; false with a result code.
    bool SelectStreamServer();
    void ProbeNodes(const std::vector<ServerNodeRecord>& nodes, uint8_t n, std::vector<ServerNodeRecord>& rankedNodes,
                    std::vector<ProbeStats>& rankedStats);
    // 1 when another stream node was written to out, else 0.
    int GetOtherStreamServer(ServerNodeRecord& out);

    int GetResultCode() const { return m_resultCode; }
    std::vector<ServerNodeRecord> GetServerList() const;

    // Result of a run, posted as lParam of a failed connect result: the
    // numbers are what the main window reads.
    enum ConnectResult : int
    {
        kConnected = 0,
        kEmptyList = -1,
        // No server of a third kind (the file server's) is listed, or none
        // with an address could be assigned.
        kNoFileServer = -2,
        // Also: no stream server with an address could be assigned.
        kNoStreamServer = -3,
        // Also: no registration server with an address, or its connection failed.
        kNoRegistrationServer = -4,
        kOnlyOtherKinds = -5,
        kOnlyStreamServers = -6,
        kOnlyRegistrationServers = -7,
        kNoGateway = -8, // no usable gateway reply in time, or the run was stopped
        kListRefused = -999,
    };

private:
    enum class Outcome { kOk, kFailed, kUpdate };

    CSessionContext* Context() const;
    void PostToMain(UINT msg, WPARAM wParam, LPARAM lParam);
    uint32_t Resolve(const std::wstring& host) const;
    void ReResolve();
    // Sends one datagram to the current gateway and waits for a whole reply of
    // the type (kAnyType: whatever its type field says) from the gateway's
    // address (any port; a new port is adopted for later requests).
    enum class Exchange { kReply, kNoReply, kSendFailed };
    static constexpr uint16_t kAnyType = 0;
    Exchange ExchangeDatagram(const std::vector<uint8_t>& request, uint16_t type, size_t minLength,
                              std::vector<uint8_t>& reply);
    // Sleeps out what is left of the reply wait of a try that began at tryStart.
    void WaitOutTry(uint32_t tryStart);
    Outcome QueryGateway();
    bool QueryServerList();
    // Whether the list holds registration, stream and other servers.
    ConnectResult Validate() const;
    bool Assign();

    CSessionContext* m_context;
    std::unique_ptr<CCmdProtocol> m_channel;
    UdpProber m_prober;
    std::function<uint32_t()> m_clock;
    Timing m_timing;

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_resultCode{0};
    // What a run does; the refresh's number goes with its posted result.
    enum class Mode
    {
        kConnect = 0,
        kRefresh = 2,
    };
    Mode m_mode = Mode::kConnect;

    mutable std::mutex m_paramLock; // version, host, gateway address and the list
    std::wstring m_version;
    std::wstring m_host;
    uint32_t m_gatewayIp = 0; // network order
    uint16_t m_gatewayPort = 0;
    bool m_usingIp2 = false;
    std::vector<ServerNodeRecord> m_serverList;

    int m_udp = -1; // worker only
};
