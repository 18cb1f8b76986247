// QueryUpdateUrl and ResolveHost on POSIX sockets.
//
// Request, 32 bytes: the 24-byte command frame header (type 800, marker
// 0xFFFF, payload length 8, result 0, message id 0, fragment 1 of 1, sender,
// node and destination 0) and 8 zero bytes. The reply: UpdateReply.h.
#include "Update/UpdateUrlQuery.h"

#include "Update/UpdateReply.h"

#include "client/core/TextHelpers.h"
#include "client/protocol/CmdFrameHeader.h"
#include "platform/Sync.h"
#include "platform/SocketIo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kTries = 5;
constexpr size_t kMaxReply = 1400;

} // namespace

uint32_t ResolveHost(const std::wstring& name)
{
    uint32_t address = 0;
    return platform::ResolveIPv4(WideToUtf8String(name), &address) ? address : 0xFFFFFFFFu;
}

bool QueryUpdateUrl(const std::wstring& host, uint16_t port, std::wstring& url, uint32_t replyWaitMs)
{
    uint32_t address = ResolveHost(host);
    if (address == 0xFFFFFFFFu)
        return false;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in gateway{};
    gateway.sin_family = AF_INET;
    gateway.sin_port = htons(port);
    gateway.sin_addr.s_addr = address;

    CmdFrameHeader header;
    header.m_type = eType_Gateway_Request;
    header.m_length = 8;
    uint8_t request[CmdFrameHeader::kSize + 8] = {};
    header.Encode(request);

    bool ok = false;
    uint8_t reply[kMaxReply];
    for (int attempt = 0; attempt < kTries && !ok; ++attempt) {
        if (sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&gateway), sizeof gateway) !=
            static_cast<ssize_t>(sizeof request)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        uint32_t start = GetTickCount();
        for (;;) {
            uint32_t waited = GetTickCount() - start;
            if (waited >= replyWaitMs)
                break;
            pollfd pfd{fd, POLLIN, 0};
            int ready = poll(&pfd, 1, static_cast<int>(replyWaitMs - waited));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            ssize_t n = recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 0)
                break;
            // Datagrams from anywhere but the gateway are not replies: keep waiting.
            if (fromLen != sizeof from || from.sin_family != AF_INET || from.sin_addr.s_addr != address ||
                from.sin_port != gateway.sin_port)
                continue;
            ok = ReadUpdateReply(reply, static_cast<size_t>(n), url);
            break; // the gateway answered: this try is over either way
        }
    }
    close(fd);
    return ok;
}
