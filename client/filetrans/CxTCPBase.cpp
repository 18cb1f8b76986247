// Timed TCP connect, send and receive.
#include "client/filetrans/CxTCPBase.h"

#include "client/filetrans/FileTransFrames.h"
#include "client/filetrans/FrameStream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connects, sends and receives over TCP within time budgets that are counted in passes of this
// length. Each transfer call is tried without blocking first, and only when the socket has nothing
// to give or no room does poll wait for up to one pass. RecvPasses is the shared receive loop:
// RecvTimed fills a plain buffer with it, FillStream a frame stream. ReadFrame builds on
// FillStream and fetches first the header, then the payload. Socket errors are left in
// m_lastError.
constexpr uint32_t kPassMs = 50;

// Rounds up, so 120 ms gives 3 passes and even 1 ms gives one; a budget of 0 gives none, and
// nothing is tried.
uint32_t Passes(uint32_t budgetMs)
{
    return budgetMs / kPassMs + (budgetMs % kPassMs ? 1 : 0);
}

// A signal restarts the wait with the full time. Poll reports a bad descriptor as a positive
// result, so that case is turned into -1 here.
int WaitFor(int sock, short events, uint32_t ms)
{
    pollfd p{sock, events, 0};
    int r;
    do {
        r = poll(&p, 1, static_cast<int>(ms));
    } while (r < 0 && errno == EINTR);
    if (r > 0 && (p.revents & POLLNVAL))
        return -1;
    return r;
}

} // namespace

void ShutdownSocket(int sock)
{
    if (sock >= 0)
        shutdown(sock, SHUT_RDWR);
}

int CxTCPBase::SetNonBlocking(int sock, bool on)
{
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0)
        return -1;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(sock, F_SETFL, flags);
}

int CxTCPBase::WaitWritable(int sock, uint32_t ms)
{
    return WaitFor(sock, POLLOUT, ms);
}

int CxTCPBase::WaitReadable(int sock, uint32_t ms)
{
    return WaitFor(sock, POLLIN, ms);
}

int CxTCPBase::ConnectTimed(uint32_t ip, uint16_t port, uint32_t timeoutMs)
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        m_lastError = errno;
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Stored as it comes, so ip must already be in network byte order, while port is in host
    // order.
    addr.sin_addr.s_addr = ip;
    SetNonBlocking(sock, true);
    // On a non-blocking socket this normally returns before the connection stands, so its result
    // is not used; the wait and SO_ERROR below give the outcome.
    connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int ready = WaitWritable(sock, timeoutMs + 30);
    SetNonBlocking(sock, false);
    // Here a refused connection also makes the socket writable: its pending
    // error tells the two apart.
    int soError = 0;
    socklen_t len = sizeof(soError);
    if (ready > 0 && (getsockopt(sock, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0))
        ready = -1;
    if (ready <= 0) {
        m_lastError = soError;
        shutdown(sock, SHUT_RDWR);
        close(sock);
        return -1;
    }
    return sock;
}

int CxTCPBase::SendTimed(int sock, const uint8_t* buf, size_t len, uint32_t budgetMs)
{
    size_t done = 0;
    for (uint32_t pass = Passes(budgetMs); done < len && pass > 0; --pass) {
        // Room in the socket buffer is used without a wait.
        ssize_t n = send(sock, buf + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            // Cancels the loop's own decrement, so passes that move bytes are free. Only passes
            // without progress are charged: a budget of 3000 ms allows 60 of them, and a wait
            // costs a whole pass even when it ends early.
            ++pass;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            m_lastError = errno;
            break;
        }
        if (WaitWritable(sock, kPassMs) < 0) {
            m_lastError = errno;
            break;
        }
    }
    return static_cast<int>(done);
}

// While enough() is false, room must offer at least one byte: a zero-sized recv returns 0, which
// is taken for a closed peer.
template <typename Enough, typename Room, typename Commit>
void CxTCPBase::RecvPasses(int sock, uint32_t budgetMs, Enough enough, Room room, Commit commit)
{
    for (uint32_t pass = Passes(budgetMs); !enough() && pass > 0; --pass) {
        size_t size = 0;
        uint8_t* to = room(size);
        // Data already queued is taken without a wait.
        ssize_t n = recv(sock, to, size, MSG_DONTWAIT);
        if (n > 0) {
            commit(static_cast<size_t>(n));
            ++pass;
            continue;
        }
        if (n == 0)
            continue; // peer closed: only uses up a pass
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            m_lastError = errno;
            break;
        }
        if (WaitReadable(sock, kPassMs) < 0) {
            m_lastError = errno;
            break;
        }
    }
}

int CxTCPBase::RecvTimed(int sock, uint8_t* buf, size_t len, uint32_t budgetMs)
{
    size_t done = 0;
    RecvPasses(
        sock, budgetMs, [&] { return done >= len; },
        [&](size_t& size) {
            size = len - done;
            return buf + done;
        },
        [&](size_t n) { done += n; });
    return static_cast<int>(done);
}

// May take in more than want, as each recv offers all the room the stream gives; the surplus stays
// there for later frames. want has to fit in the stream.
bool CxTCPBase::FillStream(int sock, CFrameStream& stream, size_t want, uint32_t budgetMs)
{
    RecvPasses(
        sock, budgetMs, [&] { return stream.Pending() >= want; }, [&](size_t& size) { return stream.Room(size); },
        [&](size_t n) { stream.Commit(n); });
    return stream.Pending() >= want;
}

int CxTCPBase::ReadFrame(int sock, CFrameStream& stream, const uint8_t*& frame, uint32_t waitMs, uint32_t budgetMs)
{
    size_t size = 0;
    CFrameStream::Front front = stream.Next(frame, size);
    if (front == CFrameStream::Front::kFrame)
        return static_cast<int>(size);
    if (front == CFrameStream::Front::kTooLong)
        return kFrameTooLong;
    // With part of a frame already held, waitMs is skipped and the frame budget applies at once.
    if (stream.Pending() == 0) {
        // Bytes already queued are taken without the readability wait.
        size_t room = 0;
        uint8_t* to = stream.Room(room);
        ssize_t n = recv(sock, to, room, MSG_DONTWAIT);
        if (n > 0) {
            stream.Commit(static_cast<size_t>(n));
        } else {
            // A closed peer counts as readable here; FillStream then gets no bytes, and the result
            // is kFrameShortHeader rather than kFrameNone.
            int ready = WaitReadable(sock, waitMs);
            if (ready < 0)
                return kFrameWaitFailed;
            if (ready == 0)
                return kFrameNone;
        }
    }
    if (!FillStream(sock, stream, FileTransHeader::kSize, budgetMs))
        return kFrameShortHeader;
    // Asked again because the first answer predates the received bytes. The length check must come
    // before the payload is fetched, since a frame that is too long could never be held whole.
    front = stream.Next(frame, size);
    if (front == CFrameStream::Front::kTooLong)
        return kFrameTooLong;
    if (front == CFrameStream::Front::kPartialPayload) {
        // The payload gets a new budget, so with 5000 ms a slow frame may use 100 idle passes for
        // its header and another 100 here.
        if (!FillStream(sock, stream, stream.FrontSize(), budgetMs))
            return kFrameShortPayload;
        front = stream.Next(frame, size);
    }
    return front == CFrameStream::Front::kFrame ? static_cast<int>(size) : kFrameShortPayload;
}
