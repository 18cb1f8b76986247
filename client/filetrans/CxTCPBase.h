// TCP connection base of the transfer engines: a timed connect, sends and
// receives of whole buffers within a time budget, and reading one frame.
#pragma once

#include <cstddef>
#include <cstdint>

class CFrameStream;

class CxTCPBase
{
public:
    // Results of ReadFrame besides a frame size.
    static constexpr int kFrameNone = 0;          // nothing readable within the wait
    static constexpr int kFrameWaitFailed = -1;   // the readability wait failed
    static constexpr int kFrameShortHeader = -2;
    static constexpr int kFrameShortPayload = -3;
    static constexpr int kFrameTooLong = -4;      // the payload does not fit the buffer

    // A connected socket or -1; the wait is timeoutMs plus 30 ms.
    int ConnectTimed(uint32_t ip, uint16_t port, uint32_t timeoutMs);
    // Passes of at most 50 ms each (budget / 50, rounded up); the number of
    // bytes that went out or came in. A shorter count is the caller's failure.
    int SendTimed(int sock, const uint8_t* buf, size_t len, uint32_t budgetMs);
    int RecvTimed(int sock, uint8_t* buf, size_t len, uint32_t budgetMs);
    static int SetNonBlocking(int sock, bool on);
    // >0 ready, 0 time-out, <0 failure.
    static int WaitWritable(int sock, uint32_t ms);
    static int WaitReadable(int sock, uint32_t ms);

    // Hands out the next whole frame of the stream. When the stream holds
    // none, waits up to waitMs for readability, then receives (as much as
    // fits, often many frames) until the front frame is whole: its header
    // within budgetMs, then its payload within budgetMs. The frame's size
    // (frame then points at it, valid until the next call), or one of the
    // kFrame codes. A frame longer than the stream's largest is never read.
    int ReadFrame(int sock, CFrameStream& stream, const uint8_t*& frame, uint32_t waitMs, uint32_t budgetMs);

    int m_lastError = 0;

private:
    // Receives into the stream, in passes like RecvTimed, until it holds at
    // least `want` bytes; whether it does.
    bool FillStream(int sock, CFrameStream& stream, size_t want, uint32_t budgetMs);
    // The receive passes both of them run: until `enough()` holds or the
    // budget is spent, `room(size)` names where bytes go and `commit(n)`
    // takes them.
    template <typename Enough, typename Room, typename Commit>
    void RecvPasses(int sock, uint32_t budgetMs, Enough enough, Room room, Commit commit);
};

// Shuts a socket down in both directions (the owner closes it).
void ShutdownSocket(int sock);
