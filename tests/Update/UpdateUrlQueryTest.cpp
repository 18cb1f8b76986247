// The gateway query against a fake UDP gateway on loopback: the request's
// bytes, update replies, replies too short or naming more bytes than came,
// replies from another address, and the five tries.
#include "Update/UpdateUrlQuery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A reply datagram: 24 header bytes with the result at offset 6, then a u16
// URL length and the URL (its length field may be given apart from the text).
Bytes Reply(uint16_t result, const std::string& url, int lengthField = -1, size_t padTo = 32)
{
    // Bytes not set below stay zero. Multi-byte fields go low byte first, so result 0xF831 is
    // stored as 0x31, 0xF8 at offsets 6 and 7.
    Bytes b(24, 0);
    b[0] = 0x20; // type 800
    b[1] = 0x03;
    b[2] = b[3] = 0xFF;
    b[6] = static_cast<uint8_t>(result);
    b[7] = static_cast<uint8_t>(result >> 8);
    b[10] = b[11] = 1;
    uint16_t len = static_cast<uint16_t>(lengthField < 0 ? url.size() : lengthField);
    b.push_back(static_cast<uint8_t>(len));
    b.push_back(static_cast<uint8_t>(len >> 8));
    b.insert(b.end(), url.begin(), url.end());
    // An empty URL gives only 26 bytes; padding to 32 keeps such a reply from being dropped as too
    // short.
    if (b.size() < padTo)
        b.resize(padTo, 0);
    return b;
}

int BoundUdp(const char* ip)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    // The port stays 0, so the system picks a free one; PortOf reads it back.
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << ip;
    return fd;
}

uint16_t PortOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Answers the i-th request with the i-th scripted list of datagrams, each
// sent from the gateway's own socket or from one on 127.0.0.2.
class FakeGateway
{
public:
    struct Send
    {
        Bytes bytes;
        bool fromOther = false;
    };

    explicit FakeGateway(std::vector<std::vector<Send>> script)
        : m_script(std::move(script)), m_fd(BoundUdp("127.0.0.1")), m_other(BoundUdp("127.0.0.2")),
          m_thread([this] { Loop(); })
    {
    }
    ~FakeGateway()
    {
        // The thread must be joined before the sockets are closed, since Loop still polls and
        // sends on them. The wait is short because poll gives up after 20 ms and m_stop is read
        // again.
        m_stop = true;
        m_thread.join();
        close(m_fd);
        close(m_other);
    }
    uint16_t Port() const { return PortOf(m_fd); }
    std::vector<Bytes> Requests()
    {
        std::lock_guard g(m_lock);
        return m_requests;
    }

private:
    void Loop()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                continue;
            size_t index;
            {
                // The request is recorded before it is answered, so a client that has its reply is
                // already counted in Requests(). The lock is released before sending.
                std::lock_guard g(m_lock);
                m_requests.emplace_back(buf, buf + n);
                index = m_requests.size() - 1;
            }
            // A request past the end of the script is recorded but gets no answer, so an empty
            // script is a silent gateway.
            if (index >= m_script.size())
                continue;
            for (const Send& s : m_script[index])
                sendto(s.fromOther ? m_other : m_fd, s.bytes.data(), s.bytes.size(), 0,
                       reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    // Read by the thread without the lock, as it does not change after construction.
    std::vector<std::vector<Send>> m_script;
    int m_fd;
    int m_other;
    std::mutex m_lock;
    std::vector<Bytes> m_requests;
    std::atomic<bool> m_stop{false};
    // Declared last so that it starts after the sockets, lock and flag that Loop uses have been
    // constructed.
    std::thread m_thread;
};

TEST(UpdateUrlQueryTest, RepliesAndTries)
{
    const std::string kUrl = "http://127.0.0.1:8080/pkg/KiravoSetup.exe";
    Bytes good = Reply(0xF831, kUrl);
    Bytes shortReply = good;
    // One byte below the 32 that the padded empty-URL reply has, which is accepted.
    shortReply.resize(31);
    struct Case
    {
        const char* name;
        std::vector<std::vector<FakeGateway::Send>> script;
        bool ok;
        std::wstring url;
        size_t requests; // datagrams the gateway saw
    };
    const std::wstring wUrl(kUrl.begin(), kUrl.end());
    // The outer list of a script goes by request, the inner one by datagram. In "another address
    // first" both datagrams answer request one, so one request is enough; in "31 bytes ignored"
    // the good reply waits for the second.
    const Case kCases[] = {
        {"update reply", {{{good}}}, true, wUrl, 1},
        {"other update result", {{{Reply(0xF830, kUrl)}}}, true, wUrl, 1},
        {"empty url counts", {{{Reply(0xF830, "")}}}, true, L"", 1},
        {"31 bytes ignored, next try", {{{shortReply}}, {{good}}}, true, wUrl, 2},
        {"length past the bytes received", {{{Reply(0xF831, "http://x/", 200)}}, {{good}}}, true, wUrl, 2},
        {"another address first", {{{Reply(0xF831, "http://evil/x.exe"), true}, {good}}}, true, wUrl, 1},
        {"not an update result", {{{Reply(0x0001, kUrl)}}}, false, L"", 5},
        {"only another address", {{{good, true}}, {{good, true}}, {{good, true}}, {{good, true}}, {{good, true}}},
         false, L"", 5},
        {"silence", {}, false, L"", 5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new gateway for each case starts the request count and the script from the beginning.
        FakeGateway gateway(c.script);
        // A value no case expects, so the empty-URL case passes only if the query really writes
        // the empty string.
        std::wstring url = L"unset";
        EXPECT_EQ(QueryUpdateUrl(L"127.0.0.1", gateway.Port(), url, 100), c.ok);
        if (c.ok) {
            EXPECT_EQ(url, c.url);
        }
        std::vector<Bytes> requests = gateway.Requests();
        EXPECT_EQ(requests.size(), c.requests);
        // Each request: type 800, marker, payload length 8, fragment 1 of 1, then 8 zero bytes.
        const Bytes kRequest = {0x20, 0x03, 0xFF, 0xFF, 8, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0,
                                0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // Retries must repeat the same 32 bytes, 24 of header and 8 of payload.
        for (const Bytes& r : requests)
            EXPECT_EQ(r, kRequest);
    }
}

TEST(UpdateUrlQueryTest, HostsThatCannotBeResolvedFailAtOnce)
{
    std::wstring url;
    EXPECT_FALSE(QueryUpdateUrl(L"", 6789, url, 100));
    // The address comes back in network byte order, hence htonl on the expected side.
    EXPECT_EQ(ResolveHost(L"127.0.0.1"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ResolveHost(L"localhost"), htonl(INADDR_LOOPBACK));
}

} // namespace
