// The loopback test peer's sockets and serving thread: the gateway, the
// server list, echo nodes and the connections' send queues.
#include "testing/TestPeer.h"

#include "testing/PeerWire.h"
#include "testing/TestPeerRecords.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testpeer {

namespace {

using namespace wire;

// Returns a bound IPv4 socket, listening if it is a stream socket, or -1 with nothing left open.
// ip is in network order, port in host order.
int BindSocket(int type, uint32_t ip, uint16_t port, uint16_t* boundPort)
{
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    // Lets a fixed registration port be bound again while connections of an earlier run are still
    // in TIME_WAIT.
    if (type == SOCK_STREAM)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = ip;
    addr.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || (type == SOCK_STREAM && listen(fd, 64) != 0)) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof(addr);
    // With port 0 the system picks the port, so the real one is read back for the caller to
    // advertise.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *boundPort = ntohs(addr.sin_port);
    return fd;
}

} // namespace

CTestPeer::CTestPeer() : CTestPeer(Options()) {}

CTestPeer::CTestPeer(const Options& options) : m_options(options)
{
    inet_pton(AF_INET, options.host.c_str(), &m_ip);
}

CTestPeer::~CTestPeer()
{
    Stop();
}

// Everything the serving thread uses is set up before the thread starts, and each failure goes
// through Stop, which copes with a half-built peer: it skips sockets that are -1 and a thread that
// never ran.
bool CTestPeer::Start()
{
    m_gatewaySock = BindSocket(SOCK_DGRAM, m_ip, m_options.gatewayPort, &m_gatewayPort);
    m_listenSock = BindSocket(SOCK_STREAM, m_ip, m_options.regPort, &m_regPort);
    m_secondSock = BindSocket(SOCK_DGRAM, m_ip, 0, &m_secondPort);
    uint32_t otherIp = 0;
    uint16_t otherPort = 0;
    if (inet_pton(AF_INET, m_options.otherHost.c_str(), &otherIp) == 1)
        m_otherAddrSock = BindSocket(SOCK_DGRAM, otherIp, 0, &otherPort); // -1 where the address is not ours
    if (m_gatewaySock < 0 || m_listenSock < 0 || m_secondSock < 0 || pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        Stop();
        return false;
    }
    if (m_options.serveFiles) {
        m_files = std::make_unique<CTestFileServer>();
        // Set before the file server starts, so that its first upload already finds the handler.
        m_files->SetUploadHandler([this](const CTestFileServer::Upload& upload) { OnUploadStored(upload); });
        if (!m_files->Start(m_options.filePort, m_ip)) {
            Stop();
            return false;
        }
    }
    m_defaultEchoPort = AddEchoNode(EchoScript());
    if (m_defaultEchoPort == 0) {
        Stop();
        return false;
    }
    m_quit = false;
    m_thread = std::thread(&CTestPeer::Serve, this);
    return true;
}

// May be called again, or after a failed Start: closed descriptors become -1 and the thread is
// joined only when joinable.
void CTestPeer::Stop()
{
    // First, so that no conversion runs while the rest goes.
    if (m_files)
        m_files->Stop();
    // The flag comes before the wake byte: the thread then leaves poll at once and finds m_quit
    // set, instead of sleeping out its timeout.
    m_quit = true;
    if (m_wakeFds[1] >= 0)
        (void)!write(m_wakeFds[1], "q", 1);
    // Joined before m_lock is taken, because Serve needs that lock to finish its round; holding it
    // here would deadlock.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard guard(m_lock);
    for (auto& [fd, c] : m_clients)
        close(fd);
    m_clients.clear();
    m_rooms.clear();
    {
        std::lock_guard members(m_memberLock);
        m_memberSnapshot.clear();
    }
    for (auto& n : m_echoNodes)
        close(n->fd);
    m_echoNodes.clear();
    for (int* fd : {&m_gatewaySock, &m_secondSock, &m_otherAddrSock, &m_listenSock, &m_wakeFds[0], &m_wakeFds[1]})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

void CTestPeer::SetGatewayReply(uint16_t result, const std::string& url)
{
    std::lock_guard guard(m_lock);
    m_gatewayResult = result;
    m_updateUrl = url;
    m_rawGatewayPayload = false;
}

void CTestPeer::SetGatewayPayload(uint16_t result, const std::vector<uint8_t>& payload)
{
    std::lock_guard guard(m_lock);
    m_gatewayResult = result;
    m_rawGatewayPayload = true;
    m_gatewayPayload = payload;
}

void CTestPeer::SetReplyFrom(ReplyFrom from)
{
    std::lock_guard guard(m_lock);
    m_replyFrom = from;
}

void CTestPeer::SetGatewaySilent(bool silent)
{
    std::lock_guard guard(m_lock);
    m_gatewaySilent = silent;
}

std::vector<uint8_t> CTestPeer::LastGatewayRequest() const
{
    std::lock_guard guard(m_lock);
    return m_lastGatewayRequest;
}

// Once a list was set, it is sent as given, even an empty one; the default nodes do not come back.
void CTestPeer::SetServerList(uint16_t result, const std::vector<ServerNodeRecord>& nodes)
{
    std::lock_guard guard(m_lock);
    m_listScripted = true;
    m_listResult = result;
    m_list = nodes;
}

void CTestPeer::SetServerListSilent(bool silent)
{
    std::lock_guard guard(m_lock);
    m_listSilent = silent;
}

ServerNodeRecord CTestPeer::RegNode() const
{
    ServerNodeRecord n;
    n.m_id = 1;
    n.m_kind = ServerNodeRecord::kRegistration;
    n.m_ip = m_ip;
    n.m_port = m_regPort;
    return n;
}

ServerNodeRecord CTestPeer::StreamNode(uint16_t id, uint16_t port, uint16_t group, uint16_t rank,
                                       uint16_t netClass) const
{
    ServerNodeRecord n;
    n.m_id = id;
    n.m_kind = ServerNodeRecord::kStream;
    n.m_ip = m_ip;
    n.m_port = port;
    n.m_group = group;
    n.m_rank = rank;
    n.m_netClass = netClass;
    return n;
}

// Takes no lock: OnGatewayDatagram calls it with m_lock already held, and the mutex is not
// recursive. The same goes for FilePort.
std::vector<ServerNodeRecord> CTestPeer::DefaultNodes() const
{
    ServerNodeRecord file;
    file.m_id = 3;
    file.m_kind = ServerNodeRecord::kFile;
    file.m_ip = m_ip;
    file.m_port = FilePort();
    return {RegNode(), StreamNode(2, m_defaultEchoPort, 1, 1, 0), file};
}

// The file server's real port when it runs in-process; otherwise the configured port or the one
// after the gateway's, such as 5001 for a gateway at 5000.
uint16_t CTestPeer::FilePort() const
{
    if (m_files)
        return m_files->GetPort();
    return m_options.filePort ? m_options.filePort : static_cast<uint16_t>(m_gatewayPort + 1);
}

// Works before Start's thread runs and while it serves. Nodes are removed only in Stop, after the
// join, so the plain pointers Serve keeps across its unlocked poll stay valid even when the vector
// grows.
uint16_t CTestPeer::AddEchoNode(const EchoScript& script)
{
    auto node = std::make_unique<EchoNode>();
    node->fd = BindSocket(SOCK_DGRAM, m_ip, 0, &node->port);
    if (node->fd < 0)
        return 0;
    node->script = script;
    uint16_t port = node->port;
    std::lock_guard guard(m_lock);
    m_echoNodes.push_back(std::move(node));
    if (m_wakeFds[1] >= 0)
        (void)!write(m_wakeFds[1], "n", 1); // poll the new socket too
    return port;
}

// Counts probes that arrived, including those the script left without an echo; 0 for an unknown
// port.
int CTestPeer::EchoesReceived(uint16_t port) const
{
    std::lock_guard guard(m_lock);
    for (const auto& n : m_echoNodes)
        if (n->port == port)
            return n->received;
    return 0;
}

// Needs m_lock held, for the message id and the client's queue. False when the payload needs more
// than 255 fragments or the client has failed.
bool CTestPeer::SendCommandTo(Client& c, uint16_t type, const uint8_t* payload, size_t length, uint16_t result,
                              uint32_t sender, uint16_t senderNode, uint32_t destination)
{
    Header h;
    h.type = type;
    h.result = result;
    h.messageId = m_nextMessageId++;
    h.sender = sender;
    h.node = senderNode;
    h.destination = destination;
    const auto frames = Frames(h, payload, length);
    if (frames.empty())
        return false;
    // All fragments are queued as one block, so no other command can get between them.
    std::vector<uint8_t> bytes;
    for (const auto& frame : frames)
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    return QueueBytes(c, bytes.data(), bytes.size());
}

// Only marks a client failed and leaves the drop to DropFailedClients, so that c stays valid for
// the caller. The limit applies to what is still unsent after the flush, not to the size of one
// message.
bool CTestPeer::QueueBytes(Client& c, const uint8_t* data, size_t length)
{
    if (c.failed)
        return false;
    c.out.insert(c.out.end(), data, data + length);
    FlushClient(c);
    if (c.out.size() - c.outAt > kSendQueueLimit)
        c.failed = true; // it stopped reading: a server would not wait for it either
    // A script call from another thread: the serving thread polls for the
    // rest, or drops the client.
    if ((c.failed || !c.out.empty()) && std::this_thread::get_id() != m_thread.get_id() && m_wakeFds[1] >= 0)
        (void)!write(m_wakeFds[1], "s", 1);
    return !c.failed;
}

// Sends until the queue is empty or the socket is full. outAt marks how much of out has gone, so a
// partial send resumes at the right byte.
void CTestPeer::FlushClient(Client& c)
{
    while (!c.failed && c.outAt < c.out.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process.
        ssize_t sent = send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
            c.outAt += static_cast<size_t>(sent);
        else if (sent < 0 && errno == EINTR)
            continue;
        else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            c.failed = true;
    }
    if (c.outAt == c.out.size()) {
        c.out.clear();
        c.outAt = 0;
    } else if (c.outAt >= (64u << 10)) {
        // The sent front is cut off only from 64 KiB on, to avoid moving the rest after each small
        // send. With 100 KiB queued and 70 KiB sent, 30 KiB remain and outAt returns to 0.
        c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.outAt));
        c.outAt = 0;
    }
}

void CTestPeer::DropFailedClients()
{
    // Searches from the beginning after each drop, since a drop changes the map and can mark a
    // client that was already passed.
    for (;;) {
        auto it = std::find_if(m_clients.begin(), m_clients.end(), [](const auto& entry) { return entry.second->failed; });
        if (it == m_clients.end())
            return;
        DropClient(it->first);
    }
}

// Each round builds the poll list under m_lock, waits without it so that script calls can get in,
// then handles the events under it again. The list's order is fixed: wake pipe, gateway, second
// port, listener, echo nodes, clients; the index at below relies on it.
void CTestPeer::Serve()
{
    while (!m_quit) {
        std::vector<pollfd> fds;
        std::vector<EchoNode*> echoes;
        uint32_t now = NowMs();
        int timeout = 100;
        {
            std::lock_guard guard(m_lock);
            fds.push_back({m_wakeFds[0], POLLIN, 0});
            fds.push_back({m_gatewaySock, POLLIN, 0});
            fds.push_back({m_secondSock, POLLIN, 0});
            fds.push_back({m_listenSock, POLLIN, 0});
            for (auto& n : m_echoNodes) {
                fds.push_back({n->fd, POLLIN, 0});
                echoes.push_back(n.get());
            }
            // Before the clients are listed, so that no descriptor of a dropped client is polled.
            DropFailedClients();
            for (auto& [fd, c] : m_clients)
                fds.push_back({fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
            // Echoes that are due leave now; the next due time bounds the wait.
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                // The signed difference survives the wrap of the 32-bit clock: with now 4294967290
                // and due 3 it is -9, so the echo waits, and the timeout below becomes 9 ms.
                if (static_cast<int32_t>(now - it->due) >= 0) {
                    sendto(it->fd, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<sockaddr*>(&it->to),
                           sizeof(it->to));
                    it = m_pending.erase(it);
                } else {
                    timeout = std::min<int>(timeout, static_cast<int>(it->due - now));
                    ++it;
                }
            }
        }
        int ready = poll(fds.data(), fds.size(), timeout);
        // On a timeout or an interrupted poll the next round sends the echoes that have come due.
        if (ready <= 0)
            continue;
        std::lock_guard guard(m_lock);
        if (fds[0].revents) {
            char drain[64];
            // The pipe is non-blocking, so this ends once it is empty. The bytes' values do not
            // matter: waking up rebuilds the list.
            while (read(m_wakeFds[0], drain, sizeof(drain)) > 0) {
            }
        }
        if (fds[1].revents & POLLIN)
            OnGatewayDatagram(m_gatewaySock);
        if (fds[2].revents & POLLIN)
            OnGatewayDatagram(m_secondSock);
        if (fds[3].revents & POLLIN)
            OnAccept();
        size_t at = 4;
        for (EchoNode* n : echoes)
            if (fds[at++].revents & POLLIN)
                OnEchoDatagram(*n);
        for (; at < fds.size(); ++at) {
            if (!fds[at].revents)
                continue;
            // Looked up again by descriptor, because the client may have gone during the unlocked
            // wait or through an earlier event of this round.
            auto it = m_clients.find(fds[at].fd);
            if (it == m_clients.end())
                continue;
            if (fds[at].revents & POLLOUT)
                FlushClient(*it->second);
            // Hang-ups and errors take the read path too, where recv reports them and the client
            // is dropped.
            if ((fds[at].revents & (POLLIN | POLLHUP | POLLERR)) && !OnClientReadable(*it->second))
                DropClient(fds[at].fd);
        }
        DropFailedClients();
    }
}

// Gateway reply: header {800, result, length}, payload: wire string URL padded to
// at least 9 bytes. Server-list reply: header {801, result, length}, 17-byte nodes:
//   0 u16 id, 2 u8 kind, 3 u32 IPv4 (network order), 7 u16 port, 9 u16 group,
//  11 u16 rank, 13 u16 network class, 15 u16 unused.
void CTestPeer::OnGatewayDatagram(int sock)
{
    uint8_t buffer[1500];
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    ssize_t got = recvfrom(sock, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got < static_cast<ssize_t>(kHeaderSize))
        return;
    const Header in = ReadHeader(buffer);
    if (sock == m_secondSock && (in.type == kGateway || in.type == kServerList))
        ++m_secondPortRequests;
    std::vector<uint8_t> payload;
    Writer w(payload);
    Header out;
    out.type = in.type;
    if (in.type == kGateway) {
        // Counted and recorded before the silence check, so a test can see requests that got no
        // answer.
        ++m_gatewayRequests;
        m_lastGatewayRequest.assign(buffer, buffer + got);
        if (m_gatewaySilent)
            return;
        out.result = m_gatewayResult;
        if (m_rawGatewayPayload)
            w.Bytes(m_gatewayPayload.data(), m_gatewayPayload.size());
        else
            w.String(m_updateUrl);
        // A URL of 3 bytes makes 5 with its count and gets 4 zeros. A longer payload stays as it
        // is.
        while (payload.size() < 9)
            payload.push_back(0);
    } else if (in.type == kServerList) {
        ++m_listRequests;
        if (m_listSilent)
            return;
        out.result = m_listScripted ? m_listResult : 1;
        for (const auto& n : m_listScripted ? m_list : DefaultNodes()) {
            w.U16(n.m_id);
            w.U8(n.m_kind);
            // Copied as it lies in memory, because m_ip is already in network order; U32 would
            // write it reversed on a big-endian host.
            w.Bytes(&n.m_ip, 4);
            w.U16(n.m_port);
            w.U16(n.m_group);
            w.U16(n.m_rank);
            w.U16(n.m_netClass);
            w.U16(n.m_reserved);
        }
    } else {
        return;
    }
    out.length = static_cast<uint16_t>(payload.size());
    std::vector<uint8_t> reply;
    AppendHeader(reply, out);
    reply.insert(reply.end(), payload.begin(), payload.end());
    int replySock = sock;
    if (m_replyFrom == ReplyFrom::kSecondPort)
        replySock = m_secondSock;
    else if (m_replyFrom == ReplyFrom::kOtherAddress)
        replySock = m_otherAddrSock;
    // Without a socket for the chosen source nothing is sent, which the client sees as silence.
    if (replySock >= 0)
        sendto(replySock, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
}

// Echo: the datagram back with counter A at 28, counter B at 32 and a value at 36.
void CTestPeer::OnEchoDatagram(EchoNode& node)
{
    uint8_t buffer[1500];
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    ssize_t got = recvfrom(node.fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // 40 bytes cover the fields overwritten below, the last of which ends at offset 38.
    if (got < 40 || Get16(buffer) != kProbe)
        return;
    ++node.received;
    uint16_t burst = Get16(buffer + 8);
    if (burst != node.burst) {
        node.burst = burst;
        node.inBurst = 0;
    }
    // inBurst counts the datagrams seen before this one: with dropFirst 2 the first two (0 and 1)
    // get no echo and the third does. A new value at offset 8 starts the count again.
    if (node.inBurst++ < node.script.dropFirst)
        return;
    Put32(buffer + 28, node.script.counterA);
    Put32(buffer + 32, node.script.counterB);
    Put16(buffer + 36, node.script.echoValue);
    // Queued even without a delay, and sent at the start of a later Serve round, so a slow node
    // never holds up the serving thread.
    m_pending.push_back({NowMs() + node.script.delayMs, node.fd, from, std::vector<uint8_t>(buffer, buffer + got)});
}

void CTestPeer::OnAccept()
{
    int fd = accept4(m_listenSock, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    int one = 1;
    // Small commands leave at once instead of waiting for earlier data to be acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    auto c = std::make_unique<Client>();
    c->fd = fd;
    m_clients[fd] = std::move(c);
}

// Does one read per event; poll reports again if more is waiting. TCP keeps no frame borders, so
// whole frames are cut from c.in and an incomplete one stays for the next read.
bool CTestPeer::OnClientReadable(Client& c)
{
    uint8_t buffer[65536];
    ssize_t got = recv(c.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (got <= 0)
        return false;
    c.in.insert(c.in.end(), buffer, buffer + got);
    size_t used = 0;
    while (c.in.size() - used >= kHeaderSize) {
        const Header h = ReadHeader(c.in.data() + used);
        // The stream has no other way to find the next header, so a length beyond the frame limit
        // ends the connection.
        if (h.length > kMaxFragment)
            return false;
        // With 60 bytes buffered and a first frame of 24 + 10, 26 remain; if the next header
        // announces 20 bytes, 44 are needed, so those 26 wait.
        if (c.in.size() - used < kHeaderSize + h.length)
            break;
        const uint8_t* payload = c.in.data() + used + kHeaderSize;
        used += kHeaderSize + h.length;
        // A count of 0 is taken as a single frame as well.
        if (h.count <= 1) {
            OnCommand(c, h.type, h.result, h.destination, std::vector<uint8_t>(payload, payload + h.length));
        } else {
            std::vector<uint8_t> whole;
            if (c.joiner.Add(h, payload, whole))
                OnCommand(c, h.type, h.result, h.destination, whole);
        }
    }
    // Removed once after the loop, because payload points into c.in while the frames are handled.
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

} // namespace testpeer
