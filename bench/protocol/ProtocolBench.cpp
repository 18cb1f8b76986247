// Throughput of the command channel: fragmenting and joining a 64 KiB command
// in process (beside a plain copy of the same bytes), and chat commands from
// one client to another through the loopback test peer.
#include "bench/support/BenchEnv.h"
#include "client/core/SessionContext.h"
#include "client/protocol/CmdFrameHeader.h"
#include "client/protocol/CmdProtocol.h"
#include "client/protocol/FrameReassembler.h"
#include "client/protocol/ProtocolMessages.h"
#include "platform/MessagePost.h"
#include "testing/TestPeer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

// Compares the cost of cutting up and rejoining a command with a bare memcpy of equal size, then
// measures whole chat messages between two clients. The first part calls the header codec and the
// reassembler directly, without sockets or threads. In the second, each RoomClient joins a window,
// a session context and a channel; one client sends in batches, and the other's window counts what
// arrives, which is how the main thread knows that a batch is through.
constexpr size_t kCommandBytes = 64 * 1024;

// Keeps the log and data of the benchmark out of the real home.
benchsupport::BenchEnv g_env("bench");

void BM_Memcpy64K(benchmark::State& state)
{
    std::vector<uint8_t> from(kCommandBytes, 0x5A), to(kCommandBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kCommandBytes);
        // These two calls make the compiler treat the copied bytes as used, so it cannot drop the
        // memcpy.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCommandBytes));
}
BENCHMARK(BM_Memcpy64K);

// Each fragment is framed into one 1400-byte block as the sender does, its
// header read back as the receive thread does, and handed to the reassembler.
void BM_FragmentReassemble64K(benchmark::State& state)
{
    std::vector<uint8_t> payload(kCommandBytes);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i);
    CFrameReassembler reassembler;
    // The number of fragments is worked out once, as the command's size does not change. It has to
    // fit the header's 8-bit count field.
    const size_t count = FragmentCountFor(payload.size());
    uint8_t block[kMaxFrameSize];
    size_t joined = 0;
    uint16_t messageId = 0;
    auto done = [&](const CmdFrameHeader&, const uint8_t* data, size_t n) {
        benchmark::DoNotOptimize(data);
        joined += n;
    };
    for (auto _ : state) {
        CmdFrameHeader h;
        h.m_type = eType_Chat_Notify;
        // Each command gets its own id, so its fragments are not taken for those of the one
        // before. The 16-bit counter wraps to 0 after 65,535.
        h.m_messageId = ++messageId;
        h.m_fragmentCount = static_cast<uint8_t>(count);
        h.m_senderId = 7;
        for (size_t i = 0; i < count; ++i) {
            // Every fragment but the last is full; the last takes what remains. Fragment numbers
            // in the header start at 1 while the loop counts from 0.
            const size_t n = std::min(kMaxFramePayload, payload.size() - i * kMaxFramePayload);
            h.m_fragmentNo = static_cast<uint8_t>(i + 1);
            h.m_length = static_cast<uint16_t>(n);
            h.Encode(block);
            std::memcpy(block + CmdFrameHeader::kSize, payload.data() + i * kMaxFramePayload, n);
            CmdFrameHeader in;
            CmdFrameHeader::Decode(block, CmdFrameHeader::kSize, in);
            reassembler.Add(in, block + CmdFrameHeader::kSize, in.m_length, 0, done);
        }
    }
    // The callback adds up the sizes it is given, so the total equals iterations times 64 KiB only
    // if every command came out complete.
    if (joined != state.iterations() * kCommandBytes)
        state.SkipWithError("a command was not joined");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCommandBytes));
}
BENCHMARK(BM_FragmentReassemble64K);

// Counts chat messages and frees them at once.
class CCountingWindow : public platform::IMessageTarget
{
public:
    CCountingWindow() { m_hwnd = platform::RegisterMessageTarget(this); }
    ~CCountingWindow() override { platform::UnregisterMessageTarget(m_hwnd); }
    bool Post(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_CLASSROOM_CHAT_MESSAGE)
            ++m_chats;
        else if (msg == WM_CLASSROOM_JOIN_ROOM_RESULT)
            ++m_joins;
        // Freed only after counting, and for every message type, because the record behind the
        // parameters has no other reader here.
        FreeProtocolMessageRecord(msg, wParam, lParam);
        return true;
    }
    HWND m_hwnd = nullptr;
    // Atomic because the main thread polls these counters while messages may be posted from a
    // channel's thread.
    std::atomic<uint64_t> m_chats{0};
    std::atomic<int> m_joins{0};
};

struct RoomClient
{
    RoomClient(const testpeer::CTestPeer& peer, uint32_t userId)
        : ctx(L"/nonexistent-kiravo-program-folder/"), channel(&ctx)
    {
        ctx.m_mainWnd = window.m_hwnd;
        ctx.m_self.m_userId = userId;
        ctx.m_self.m_nickName = L"bench";
        ctx.m_room.m_roomId = 12;
        channel.SetRegNode(peer.RegNode());
    }
    bool Join()
    {
        // The order matters: the registration server is asked first, then the channel is started,
        // and only then can the join request be sent. The first step that fails ends the attempt.
        if (!channel.ConnectRegServer() || channel.Start() == 0 || !channel.SendJoinRoom())
            return false;
        // Waits at most about one second, 500 times 2 ms, for the answer to reach the window.
        for (int i = 0; i < 500 && window.m_joins == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return window.m_joins == 1;
    }
    // Members are destroyed in reverse order: the channel goes first, then the context it points
    // to, and last the window whose handle the context holds.
    CCountingWindow window;
    CSessionContext ctx;
    CCmdProtocol channel;
};

void BM_ChatThroughPeer(benchmark::State& state)
{
    constexpr uint64_t kBatch = 1000;
    testpeer::CTestPeer peer;
    if (!peer.Start()) {
        state.SkipWithError("the test peer did not start");
        return;
    }
    // Two different user ids, so the peer sees two participants in the same room.
    RoomClient a(peer, 7), b(peer, 8);
    if (!a.Join() || !b.Join()) {
        state.SkipWithError("join failed");
        return;
    }
    ChatFontRecord font;
    font.m_face = L"Arial";
    const std::wstring text = L"Good morning, class! Page 12, please.";
    uint64_t sent = 0;
    for (auto _ : state) {
        for (uint64_t i = 0; i < kBatch; ++i)
            a.channel.SendChatMessage(font, text);
        // The target is a running total, because the receiver's counter is not reset: the third
        // batch is through at 3000 messages.
        sent += kBatch;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (b.window.m_chats < sent && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (b.window.m_chats < sent) {
            state.SkipWithError("chat messages were lost");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(sent));
    a.channel.Stop();
    b.channel.Stop();
}
// The main thread mostly waits for the message to travel through the peer, so real time is the
// figure that counts.
BENCHMARK(BM_ChatThroughPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
