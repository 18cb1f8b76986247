// A protocol manager of its own session, run against a loopback test peer
// with short waits.
#pragma once

#include "client/protocol/ProtocolMgr.h"
#include "testing/TestPeer.h"
#include "tests/client/protocol/ProtocolTestSupport.h"

#include <chrono>

namespace prototest {

inline CProtocolMgr::Timing FastTiming()
{
    CProtocolMgr::Timing t;
    t.replyWaitMs = 20;
    t.gatewayLimitMs = 400;
    t.probeWaitMs = 400;
    return t;
}

// One client: its window, session and manager.
struct PeerClient
{
    PeerClient(const testpeer::CTestPeer& peer, uint32_t userId, const CProtocolMgr::Timing& timing = FastTiming())
        : ctx(MakeContext(window.Handle(), userId)), mgr(std::make_unique<CProtocolMgr>(ctx.get()))
    {
        ctx->m_gatewayIp2.clear();
        ctx->m_gatewayPort = peer.GatewayPort();
        ctx->m_self.m_nickName = L"user" + std::to_wstring(userId);
        mgr->SetTiming(timing);
        port = peer.GatewayPort();
    }
    ~PeerClient() { mgr->Stop(); }
    void Connect(const std::wstring& host = L"127.0.0.1") { mgr->ConnectServer(host, L"1.0.0.1", port); }
    // The connect result as (wParam, lParam), or (-1, -1) when none came.
    std::pair<long, long> Result(uint32_t timeoutMs = kWatchdogMs)
    {
        auto r = window.WaitFor(WM_CLASSROOM_CONNECT_RESULT, 0, timeoutMs);
        return r ? std::pair<long, long>(static_cast<long>(r->wParam), static_cast<long>(r->lParam))
                 : std::pair<long, long>(-1, -1);
    }

    CRecordingWindow window;
    std::unique_ptr<CSessionContext> ctx;
    std::unique_ptr<CProtocolMgr> mgr;
    uint16_t port = 0;
};

// A clock that runs a hundred times faster than the real one.
inline uint32_t FastClock()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() * 100);
}

} // namespace prototest
