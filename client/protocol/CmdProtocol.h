// The command channel: one TCP connection to the registration server, a
// fragmenting sender, a receive thread that joins fragments again and turns
// every complete command into a message for the main window, and the loss
// notice WM_CLASSROOM_OFFLINE, posted once per lost connection.
#pragma once

#include "client/core/ChatFontRecord.h"
#include "client/core/RoomInfoRecord.h"
#include "client/core/ServerNodeRecord.h"
#include "client/core/Thread.h"
#include "client/protocol/CmdFrameHeader.h"
#include "client/protocol/FrameReassembler.h"
#include "client/protocol/ProtocolRecords.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class CSessionContext;

class CCmdProtocol : public CThread
{
public:
    // context: the session whose ids are sent and whose main window gets the
    // events; null means CSessionContext::GetInstance() at each use.
    explicit CCmdProtocol(CSessionContext* context = nullptr);
    ~CCmdProtocol() override;

    struct Timing
    {
        uint32_t connectTimeoutMs = 10000;
        uint32_t waitMs = 1000;      // one wait of the receive thread while a message is partial
        uint32_t stopWaitMs = 2000;  // Stop's wait for the receive thread
    };
    void SetTiming(const Timing& timing) { m_timing = timing; }
    void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }
    void SetReassemblyLimits(const CFrameReassembler::Limits& limits) { m_reassembler = CFrameReassembler(limits); }

    void SetRegNode(const ServerNodeRecord& node);
    ServerNodeRecord GetRegNode() const;

    // Clears the stop and closing flags for a new login. A Stop issued after
    // this is kept until the next call, also when the thread has not started.
    void ClearStopFlags();

    // Connects (with a time-out that also ends on Stop) to the registration
    // node; closes what is left of an earlier connection first.
    bool ConnectRegServer();
    bool IsConnected() const;

    // Frames and sends one command; true when every fragment went out. A
    // payload above kMaxCommandPayload is refused. Commands never interleave.
    bool SendCommand(uint16_t type, const void* payload, size_t length, uint32_t destination);

    void Stop() override;
    void Run() override;

    // Decodes one complete command and posts it to the main window.
    void OnRecvMessage(const CmdFrameHeader& header, const uint8_t* payload, size_t length);

    // Senders of the catalogue.
    bool SendJoinRoom();
    bool SendChatMessage(const ChatFontRecord& font, const std::wstring& text);
    bool SendClassState(const RoomInfoRecord& room);
    bool SendPaintObject(const uint8_t* head24, const std::vector<PaintPoint>& points);
    bool SendPaintCommand(const uint8_t* command19);
    bool SendLiveDoc(const LiveDocRecord& record);

private:
    CSessionContext* Context() const;
    uint32_t RoomId() const;
    // Marks the connection lost and posts the notice, once, unless closing.
    void OnSocketFailure();
    void CloseSockets();
    bool ReadExact(int fd, uint8_t* out, size_t n);

    CSessionContext* m_context;
    Timing m_timing;
    std::function<uint32_t()> m_clock;

    mutable std::mutex m_sockLock; // the socket values and the node
    int m_sock = -1;               // the open connection, -1 when none
    int m_lostSock = -1;           // shut down after a loss, closed when nothing uses it
    ServerNodeRecord m_regNode;

    std::mutex m_sendLock; // one whole command at a time
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closing{false};

    // Receive thread only.
    uint8_t m_recvBuffer[kMaxFrameSize];
    CFrameReassembler m_reassembler;
};
