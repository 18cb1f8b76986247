// Shared fixtures of the protocol tests: a recording main window, a one-client
// TCP listener standing in for the registration server, hex helpers and a
// session context of our own. Frames are built and read with the test peer's
// wire code, not the client's.
#pragma once

#include "client/core/SessionContext.h"
#include "client/protocol/ProtocolMessages.h"
#include "platform/MessagePost.h"
#include "testing/PeerWire.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace prototest {

// Gives a test both sides of the client: the messages it posts to its window and the bytes it
// exchanges with a server. A test passes the handle of a CRecordingWindow to MakeContext; what is
// posted to that handle arrives in Post, which takes it under a lock and wakes the waiting test.
// CLoopbackServer listens from its construction on, and Accept must succeed before its reads and
// writes. By default a wait ends after this many milliseconds, so a missing event fails a test
// instead of hanging it.
constexpr uint32_t kWatchdogMs = 5000;

// Pairs hex digits in order and skips every other character, so the spaces in a payload text are
// there for the reader: "0c 0000 00" gives 0c 00 00 00. A pair may even straddle a space, and an
// odd last digit yields no byte.
inline std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

// One accepted message. lParam may point to a record that the window owns, so a copy of this
// struct is usable only while the window lives.
struct Posted
{
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// A main window that records every posted message and frees the records when
// it goes (or at once, when keep is false).
class CRecordingWindow : public platform::IMessageTarget
{
public:
    explicit CRecordingWindow(bool keep = true) : m_keep(keep) { m_hwnd = platform::RegisterMessageTarget(this); }
    ~CRecordingWindow() override
    {
        // The handle is given up before the records are freed, so the list is not walked while
        // this is still a registered target.
        platform::UnregisterMessageTarget(m_hwnd);
        for (const Posted& p : m_posted)
            FreeProtocolMessageRecord(p.msg, p.wParam, p.lParam);
    }
    HWND Handle() const { return m_hwnd; }
    void SetRefuse(bool refuse)
    {
        std::lock_guard guard(m_lock);
        m_refuse = refuse;
    }

    bool Post(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard guard(m_lock);
        // A refused message is neither counted nor freed here: its record stays with the caller,
        // while returning true takes it over.
        if (m_refuse)
            return false;
        // Counted even when keep is false, so Total and WaitForTotal work in that mode while
        // WaitFor and Count find nothing.
        ++m_total;
        if (m_keep)
            m_posted.push_back({msg, wParam, lParam});
        else
            FreeProtocolMessageRecord(msg, wParam, lParam);
        m_changed.notify_all();
        return true;
    }

    // The n-th (from 0) message of this number, waiting for it up to the watchdog.
    std::optional<Posted> WaitFor(UINT msg, size_t n = 0, uint32_t timeoutMs = kWatchdogMs)
    {
        std::unique_lock guard(m_lock);
        std::optional<Posted> found;
        // The predicate walks the whole list on each wake-up, so a message that came before the
        // call is found as well. With n = 1 the first match is passed over and the second is
        // returned. On a timeout the result is empty.
        m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            size_t seen = 0;
            for (const Posted& p : m_posted)
                if (p.msg == msg && seen++ == n) {
                    found = p;
                    return true;
                }
            return false;
        });
        return found;
    }
    size_t Count(UINT msg)
    {
        std::lock_guard guard(m_lock);
        size_t n = 0;
        for (const Posted& p : m_posted)
            n += p.msg == msg;
        return n;
    }
    size_t Total()
    {
        std::lock_guard guard(m_lock);
        return m_total;
    }
    bool WaitForTotal(size_t total, uint32_t timeoutMs = kWatchdogMs)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_total >= total; });
    }
    std::vector<Posted> Snapshot()
    {
        std::lock_guard guard(m_lock);
        return m_posted;
    }

private:
    HWND m_hwnd = nullptr;
    bool m_keep;
    bool m_refuse = false;
    size_t m_total = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Posted> m_posted;
};

// A listening socket on 127.0.0.1 that takes one client.
class CLoopbackServer
{
public:
    CLoopbackServer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port field is still 0, so the kernel picks a free port, which getsockname reads back
        // below. Once listen has run, clients can connect before Accept is called.
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(m_listen, 4);
        socklen_t len = sizeof(addr);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~CLoopbackServer()
    {
        CloseClient();
        close(m_listen);
    }
    uint16_t Port() const { return m_port; }
    uint32_t Ip() const { return htonl(INADDR_LOOPBACK); }

    bool Accept(uint32_t timeoutMs = kWatchdogMs)
    {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeoutMs)) != 1)
            return false;
        m_client = accept(m_listen, nullptr, nullptr);
        return m_client >= 0;
    }
    void CloseClient()
    {
        if (m_client >= 0)
            close(m_client);
        // Back to -1, so that a second call or the destructor does not close the same descriptor
        // twice.
        m_client = -1;
    }
    bool Write(const std::vector<uint8_t>& bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into a failed send instead of a
        // SIGPIPE that would end the process. A partial send counts as a failure too.
        return send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Exactly n bytes, or what arrived before the watchdog.
    std::vector<uint8_t> Read(size_t n, uint32_t timeoutMs = kWatchdogMs)
    {
        std::vector<uint8_t> out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        uint8_t buffer[65536];
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            // Polls in slices of 20 ms, so the deadline is checked again even when no byte comes.
            pollfd p{m_client, POLLIN, 0};
            if (poll(&p, 1, 20) != 1)
                continue;
            // Takes at most what is still wanted, so bytes of the next frame stay in the socket
            // for the next Read.
            ssize_t got = recv(m_client, buffer, std::min(sizeof(buffer), n - out.size()), 0);
            if (got <= 0)
                break;
            out.insert(out.end(), buffer, buffer + got);
        }
        return out;
    }
    // Frames as they arrive: header + payload each.
    std::vector<std::vector<uint8_t>> ReadFrames(size_t count)
    {
        std::vector<std::vector<uint8_t>> frames;
        for (size_t i = 0; i < count; ++i) {
            // The header tells how many payload bytes follow. A short header ends the list early,
            // while a short payload is still returned, so the number of frames alone does not
            // prove them whole.
            std::vector<uint8_t> head = Read(testpeer::wire::kHeaderSize);
            if (head.size() != testpeer::wire::kHeaderSize)
                break;
            std::vector<uint8_t> body = Read(testpeer::wire::ReadHeader(head.data()).length);
            head.insert(head.end(), body.begin(), body.end());
            frames.push_back(std::move(head));
        }
        return frames;
    }
    // True when nothing more arrives within the time.
    bool Quiet(uint32_t ms)
    {
        // A close by the client also makes the socket readable, so it counts as not quiet.
        pollfd p{m_client, POLLIN, 0};
        return poll(&p, 1, static_cast<int>(ms)) == 0;
    }

private:
    int m_listen = -1;
    int m_client = -1;
    uint16_t m_port = 0;
};

// Builds one frame (header + payload) as a server would send it.
inline std::vector<uint8_t> Frame(uint16_t type, const std::vector<uint8_t>& payload, uint16_t result = 1,
                                  uint32_t sender = 0, uint16_t messageId = 0, uint8_t number = 1, uint8_t count = 1,
                                  uint32_t destination = 0, uint16_t node = 0)
{
    testpeer::wire::Header h;
    h.type = type;
    // The field is 16 bits wide, so a payload must stay below 65536 bytes to agree with its
    // header.
    h.length = static_cast<uint16_t>(payload.size());
    h.result = result;
    h.messageId = messageId;
    h.number = number;
    h.count = count;
    h.sender = sender;
    h.node = node;
    h.destination = destination;
    std::vector<uint8_t> out;
    testpeer::wire::AppendHeader(out, h);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A session context of the test's own: no configuration file, user 7 in room 12.
inline std::unique_ptr<CSessionContext> MakeContext(HWND mainWnd, uint32_t userId = 7, uint32_t roomId = 12)
{
    auto ctx = std::make_unique<CSessionContext>(L"/nonexistent-kiravo-program-folder/");
    ctx->m_mainWnd = mainWnd;
    ctx->m_self.m_userId = userId;
    ctx->m_self.m_nickName = L"Ann";
    ctx->m_self.m_userName = L"ann7";
    ctx->m_self.m_role = 4;
    ctx->m_self.m_sex = 2;
    ctx->m_room.m_roomId = roomId;
    ctx->m_room.m_maxAud = 500;
    ctx->m_room.m_startTime = L"20240102030405";
    ctx->m_room.m_duration = L"45";
    return ctx;
}

} // namespace prototest
