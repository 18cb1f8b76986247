// TCP connection base of the transfer engines: a timed connect, sends and
// receives of whole buffers within a time budget, and reading one frame.
#pragma once

#include <cstddef>
#include <cstdint>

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

    // Waits up to waitMs for readability, then reads one frame (19-byte
    // header, then its payload behind it) into buf within budgetMs each.
    // The frame size, or one of the kFrame codes. A payload that would not
    // fit the buffer is never read.
    int ReadFrame(int sock, uint8_t* buf, size_t bufSize, uint32_t waitMs, uint32_t budgetMs);

    int m_lastError = 0;
};

// Shuts a socket down in both directions (the owner closes it).
void ShutdownSocket(int sock);
