// The loopback test peer's serving thread and scripts.
#include "testing/TestPeer.h"

#include "testing/PeerWire.h"
#include "testing/krl/KrlWriter.h"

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

// Room state block, the first 23 bytes of a join record, a class-state payload
// and a join reply: 0 u32 room id, 4 u16 maxAud, 6 u16 maxAtt, 8 u16 maxHost,
// 10 u8 class state, 11 i64 start time, 19 u16 duration, 21 u16 mode.
constexpr size_t kRoomStateSize = 23;
constexpr size_t kStateMaxAud = 4;
constexpr size_t kStateClass = 10;
constexpr size_t kStateMode = 21;
// The room's live state (17 bytes): 0 flags (bit 2 screen share), 1..11 the
// live document (u16 page, i64 id, u8 live and position), 12..14 the live
// whiteboard (u16 board, u8), 15..16 the live camera (u8 index, u8).
constexpr size_t kLivingStateSize = 17;
constexpr size_t kDocByte = 11, kWbByte = 14, kCameraByte = 16;

// A live/position byte: bit 6 (or 7) live, bits 0..5 the position as a
// signed 6-bit number (1 main screen, 2 vice screen).
int PositionOf(uint8_t b)
{
    const int p = b & 0x3F;
    return p >= 32 ? p - 64 : p;
}

void SetPosition(uint8_t& b, int position)
{
    b = static_cast<uint8_t>((b & 0xC0) | (position & 0x3F));
}

int OtherPosition(int p)
{
    return p == 1 ? 2 : 1;
}

// A partial live record applied as a server keeps the room's state: one item
// per screen. The board (document or whiteboard) set last keeps its place,
// takes the other board's place and live flag away and pushes a camera off
// that place; a camera set on the board's place pushes the board away.
void ApplyBoard(uint8_t* s, bool document)
{
    const size_t own = document ? kDocByte : kWbByte, other = document ? kWbByte : kDocByte;
    s[0] = static_cast<uint8_t>((s[0] | (document ? 0x01 : 0x02)) & ~(document ? 0x02 : 0x01));
    if (s[own] >= 64)
        s[other] &= 0x3F;
    const int position = PositionOf(s[own]);
    SetPosition(s[other], position);
    if (PositionOf(s[kCameraByte]) == position && position > 0)
        SetPosition(s[kCameraByte], OtherPosition(position));
}

void ApplyCamera(uint8_t* s)
{
    s[0] |= 0x08;
    const int doc = PositionOf(s[kDocByte]), wb = PositionOf(s[kWbByte]);
    const int board = doc == wb ? doc : (s[kDocByte] >= 64 ? doc : (s[kWbByte] >= 64 ? wb : -1));
    const int camera = PositionOf(s[kCameraByte]);
    if (camera == board && board > 0) {
        SetPosition(s[kDocByte], OtherPosition(camera));
        SetPosition(s[kWbByte], OtherPosition(camera));
    }
}

uint32_t NowMs()
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

int BindSocket(int type, uint32_t ip, uint16_t port, uint16_t* boundPort)
{
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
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
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *boundPort = ntohs(addr.sin_port);
    return fd;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// The digest text of an offer as the document record carries it: the first
// digit of each pair in the low four bits, so that a client reading the low
// bits first gets the uploader's text back.
void PackMd5(const std::string& text, uint8_t out[16])
{
    for (size_t i = 0; i < 16; ++i) {
        const int low = 2 * i < text.size() ? HexDigit(text[2 * i]) : 0;
        const int high = 2 * i + 1 < text.size() ? HexDigit(text[2 * i + 1]) : 0;
        out[i] = static_cast<uint8_t>(low | (high << 4));
    }
}

// Document record (826 list entries, 830): 0 i64 file id, 8 i64 size,
// 16 16 bytes MD5, 32 u32 uploader, 36 i16 name length (> 0), 38 the name.
void AppendDocument(std::vector<uint8_t>& out, const CTestPeer::Document& d)
{
    Writer w(out);
    w.U64(static_cast<uint64_t>(d.fileId));
    w.U64(static_cast<uint64_t>(d.size));
    w.Bytes(d.md5, 16);
    w.U32(d.uploaderId);
    w.U16(static_cast<uint16_t>(d.name.size()));
    w.Bytes(d.name.data(), d.name.size());
}

} // namespace

struct CTestPeer::Client
{
    int fd = -1;
    std::vector<uint8_t> in;
    Joiner joiner;
    bool joined = false;
    uint32_t roomId = 0;
    uint32_t userId = 0;
    uint16_t node = 0;
    uint8_t role = 0;
    uint8_t sex = 0;
    std::string nickName; // UTF-8 as it arrived
    std::string userName;
    std::vector<uint8_t> joinRecord;
    std::vector<uint8_t> out; // queued bytes from outAt on
    size_t outAt = 0;
    bool failed = false;      // dropped by the serving thread at its next turn
};

struct CTestPeer::EchoNode
{
    int fd = -1;
    uint16_t port = 0;
    EchoScript script;
    uint16_t burst = 0; // sequence of the burst being answered
    uint32_t inBurst = 0;
    int received = 0;
};

struct CTestPeer::Room
{
    uint8_t state[kRoomStateSize] = {};
    uint8_t livingState[kLivingStateSize] = {};
    std::vector<int> members; // client fds in join order
    std::vector<std::vector<uint8_t>> paintEntries;
};

struct CTestPeer::PendingEcho
{
    uint32_t due;
    int fd;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
};

CTestPeer::CTestPeer() : CTestPeer(Options()) {}

CTestPeer::CTestPeer(const Options& options) : m_options(options)
{
    inet_pton(AF_INET, options.host.c_str(), &m_ip);
}

CTestPeer::~CTestPeer()
{
    Stop();
}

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

void CTestPeer::Stop()
{
    // First, so that no conversion runs while the rest goes.
    if (m_files)
        m_files->Stop();
    m_quit = true;
    if (m_wakeFds[1] >= 0)
        (void)!write(m_wakeFds[1], "q", 1);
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

std::vector<ServerNodeRecord> CTestPeer::DefaultNodes() const
{
    ServerNodeRecord file;
    file.m_id = 3;
    file.m_kind = ServerNodeRecord::kFile;
    file.m_ip = m_ip;
    file.m_port = FilePort();
    return {RegNode(), StreamNode(2, m_defaultEchoPort, 1, 1, 0), file};
}

uint16_t CTestPeer::FilePort() const
{
    if (m_files)
        return m_files->GetPort();
    return m_options.filePort ? m_options.filePort : static_cast<uint16_t>(m_gatewayPort + 1);
}

void CTestPeer::SetConversionPages(int pages)
{
    std::lock_guard guard(m_lock);
    m_conversionPages = std::clamp(pages, 0, 32767);
}

void CTestPeer::SetConversionResult(int16_t status)
{
    std::lock_guard guard(m_lock);
    m_conversionResult = status;
}

std::vector<CTestPeer::Document> CTestPeer::Documents(uint32_t roomId) const
{
    std::lock_guard guard(m_lock);
    auto it = m_documents.find(roomId);
    return it == m_documents.end() ? std::vector<Document>() : it->second;
}

bool CTestPeer::WaitForConversions(int count, uint32_t timeoutMs) const
{
    const uint32_t start = NowMs();
    while (m_conversions < count) {
        if (NowMs() - start > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The conversion server's part: runs on the upload's connection thread. The
// package is drawn outside the lock; the announcement goes to everyone in the
// uploader's room (830, the header's result the conversion's).
void CTestPeer::OnUploadStored(const CTestFileServer::Upload& upload)
{
    int pages;
    int16_t status;
    {
        std::lock_guard guard(m_lock);
        pages = m_conversionPages;
        status = m_conversionResult;
    }
    Document d;
    d.fileId = upload.m_id;
    d.size = upload.m_size;
    PackMd5(upload.m_md5, d.md5);
    d.uploaderId = upload.m_userId;
    // A record's name is never empty (an empty one ends a list).
    d.name = upload.m_name.empty() ? "document" : upload.m_name;
    if (status == 0) {
        std::vector<uint8_t> package = krl::MakeDocument(d.name, pages);
        if (package.empty()) {
            status = -1;
        } else {
            d.size = static_cast<int64_t>(package.size());
            m_files->AddFile(upload.m_id, std::move(package));
        }
    }
    std::vector<uint8_t> record;
    AppendDocument(record, d);
    std::lock_guard guard(m_lock);
    if (status == 0)
        m_documents[upload.m_roomId].push_back(d);
    if (auto room = m_rooms.find(upload.m_roomId); room != m_rooms.end()) {
        for (int fd : room->second.members) {
            auto it = m_clients.find(fd);
            if (it != m_clients.end())
                SendCommandTo(*it->second, kDocConvert, record.data(), record.size(), static_cast<uint16_t>(status), 0,
                              0, upload.m_roomId);
        }
    }
    ++m_conversions;
}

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

int CTestPeer::EchoesReceived(uint16_t port) const
{
    std::lock_guard guard(m_lock);
    for (const auto& n : m_echoNodes)
        if (n->port == port)
            return n->received;
    return 0;
}

size_t CTestPeer::UsersInRoom(uint32_t roomId) const
{
    return RoomMembers(roomId).size();
}

std::vector<uint32_t> CTestPeer::RoomMembers(uint32_t roomId) const
{
    std::lock_guard guard(m_memberLock);
    auto it = m_memberSnapshot.find(roomId);
    return it == m_memberSnapshot.end() ? std::vector<uint32_t>() : *it->second;
}

bool CTestPeer::IsRoomMember(uint32_t roomId, uint32_t userId) const
{
    std::shared_ptr<const std::vector<uint32_t>> members;
    {
        std::lock_guard guard(m_memberLock);
        auto it = m_memberSnapshot.find(roomId);
        if (it == m_memberSnapshot.end())
            return false;
        members = it->second;
    }
    return std::find(members->begin(), members->end(), userId) != members->end();
}

void CTestPeer::PublishMembers(uint32_t roomId)
{
    auto users = std::make_shared<std::vector<uint32_t>>();
    if (auto room = m_rooms.find(roomId); room != m_rooms.end()) {
        for (int fd : room->second.members) {
            auto c = m_clients.find(fd);
            if (c != m_clients.end() && c->second->joined)
                users->push_back(c->second->userId);
        }
    }
    std::lock_guard guard(m_memberLock);
    m_memberSnapshot[roomId] = std::move(users);
}

bool CTestPeer::WaitForUsers(uint32_t roomId, size_t count, uint32_t timeoutMs) const
{
    const uint32_t start = NowMs();
    while (UsersInRoom(roomId) != count) {
        if (NowMs() - start > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<uint16_t> CTestPeer::ReceivedTypes() const
{
    std::lock_guard guard(m_lock);
    return m_receivedTypes;
}

CTestPeer::Client* CTestPeer::FindUser(uint32_t userId)
{
    for (auto& [fd, c] : m_clients)
        if (c->joined && c->userId == userId)
            return c.get();
    return nullptr;
}

bool CTestPeer::SendToUser(uint32_t userId, uint16_t type, const std::vector<uint8_t>& payload, uint16_t result,
                           uint32_t sender, uint32_t destination)
{
    std::lock_guard guard(m_lock);
    Client* c = FindUser(userId);
    return c && SendCommandTo(*c, type, payload.data(), payload.size(), result, sender, 0, destination);
}

bool CTestPeer::SendRawToUser(uint32_t userId, const std::vector<uint8_t>& bytes)
{
    std::lock_guard guard(m_lock);
    Client* c = FindUser(userId);
    return c && QueueBytes(*c, bytes.data(), bytes.size());
}

bool CTestPeer::CloseUser(uint32_t userId)
{
    std::lock_guard guard(m_lock);
    Client* c = FindUser(userId);
    if (!c)
        return false;
    DropClient(c->fd);
    return true;
}

bool CTestPeer::Mute(uint32_t roomId, uint32_t userId, int16_t seconds)
{
    // Mute record: 0 u32 room id, 4 u32 user id, 8 two bytes not read, 10 i16 seconds.
    std::vector<uint8_t> payload;
    Writer w(payload);
    w.U32(roomId);
    w.U32(userId);
    w.U16(0);
    w.U16(static_cast<uint16_t>(seconds));
    return SendToUser(userId, kMute, payload, 1, 0, roomId);
}

bool CTestPeer::Kick(uint32_t userId)
{
    std::lock_guard guard(m_lock);
    Client* c = FindUser(userId);
    if (!c)
        return false;
    uint8_t payload[4];
    Put32(payload, c->roomId);
    return SendCommandTo(*c, kKickOff, payload, sizeof(payload), 1, 0, 0, userId);
}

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
    std::vector<uint8_t> bytes;
    for (const auto& frame : frames)
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    return QueueBytes(c, bytes.data(), bytes.size());
}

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

void CTestPeer::FlushClient(Client& c)
{
    while (!c.failed && c.outAt < c.out.size()) {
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
        c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.outAt));
        c.outAt = 0;
    }
}

void CTestPeer::DropFailedClients()
{
    for (;;) {
        auto it = std::find_if(m_clients.begin(), m_clients.end(), [](const auto& entry) { return entry.second->failed; });
        if (it == m_clients.end())
            return;
        DropClient(it->first);
    }
}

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
            DropFailedClients();
            for (auto& [fd, c] : m_clients)
                fds.push_back({fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
            // Echoes that are due leave now; the next due time bounds the wait.
            for (auto it = m_pending.begin(); it != m_pending.end();) {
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
        if (ready <= 0)
            continue;
        std::lock_guard guard(m_lock);
        if (fds[0].revents) {
            char drain[64];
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
            auto it = m_clients.find(fds[at].fd);
            if (it == m_clients.end())
                continue;
            if (fds[at].revents & POLLOUT)
                FlushClient(*it->second);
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
        ++m_gatewayRequests;
        m_lastGatewayRequest.assign(buffer, buffer + got);
        if (m_gatewaySilent)
            return;
        out.result = m_gatewayResult;
        if (m_rawGatewayPayload)
            w.Bytes(m_gatewayPayload.data(), m_gatewayPayload.size());
        else
            w.String(m_updateUrl);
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
    if (got < 40 || Get16(buffer) != kProbe)
        return;
    ++node.received;
    uint16_t burst = Get16(buffer + 8);
    if (burst != node.burst) {
        node.burst = burst;
        node.inBurst = 0;
    }
    if (node.inBurst++ < node.script.dropFirst)
        return;
    Put32(buffer + 28, node.script.counterA);
    Put32(buffer + 32, node.script.counterB);
    Put16(buffer + 36, node.script.echoValue);
    m_pending.push_back({NowMs() + node.script.delayMs, node.fd, from, std::vector<uint8_t>(buffer, buffer + got)});
}

void CTestPeer::OnAccept()
{
    int fd = accept4(m_listenSock, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    auto c = std::make_unique<Client>();
    c->fd = fd;
    m_clients[fd] = std::move(c);
}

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
        if (h.length > kMaxFragment)
            return false;
        if (c.in.size() - used < kHeaderSize + h.length)
            break;
        const uint8_t* payload = c.in.data() + used + kHeaderSize;
        used += kHeaderSize + h.length;
        if (h.count <= 1) {
            OnCommand(c, h.type, h.result, h.destination, std::vector<uint8_t>(payload, payload + h.length));
        } else {
            std::vector<uint8_t> whole;
            if (c.joiner.Add(h, payload, whole))
                OnCommand(c, h.type, h.result, h.destination, whole);
        }
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

void CTestPeer::Relay(Client& from, uint16_t type, uint32_t destination, const std::vector<uint8_t>& payload,
                      bool includeSender)
{
    auto room = m_rooms.find(from.roomId);
    if (room == m_rooms.end())
        return;
    for (int fd : room->second.members) {
        if (fd == from.fd && !includeSender)
            continue;
        auto it = m_clients.find(fd);
        if (it != m_clients.end()) {
            SendCommandTo(*it->second, type, payload.data(), payload.size(), 1, from.userId, from.node, destination);
            ++m_relayed;
        }
    }
}

void CTestPeer::OnCommand(Client& c, uint16_t type, uint16_t /*result*/, uint32_t destination,
                          const std::vector<uint8_t>& payload)
{
    m_receivedTypes.push_back(type);
    if (type == kJoinRoom) {
        // Join record: 0 room state block (23), 23 u32 user id, 27 u16 node, 29 u8 role,
        // 30 u8 sex, 31 u8 1, 32 wire string nickname, then wire string user name.
        Reader r(payload.data(), payload.size());
        const uint8_t* state = r.Take(kRoomStateSize);
        uint32_t userId = r.U32();
        uint16_t node = r.U16();
        uint8_t role = r.U8();
        uint8_t sex = r.U8();
        r.U8();
        std::string nick = r.String();
        std::string name = r.String();
        if (!r.Ok()) {
            SendCommandTo(c, kJoinRoom, nullptr, 0, 0, 0, 0, destination);
            return;
        }
        const uint32_t roomId = Reader(state, 4).U32();
        // A second login of the same user ends the first one.
        if (Client* old = FindUser(userId); old && old != &c) {
            SendCommandTo(*old, kLoginElsewhere, nullptr, 0, 1, 0, 0, userId);
            DropClient(old->fd);
        }
        auto [roomIt, made] = m_rooms.try_emplace(roomId);
        Room& room = roomIt->second;
        if (made) {
            std::memcpy(room.state, state, kRoomStateSize);
            Put16(room.state + kStateMaxAud, static_cast<uint16_t>(m_options.roomMaxAud));
        }
        c.joined = true;
        c.roomId = roomId;
        c.userId = userId;
        c.node = node;
        c.role = role;
        c.sex = sex;
        c.nickName = nick;
        c.userName = name;
        c.joinRecord = payload;
        room.members.push_back(c.fd);
        PublishMembers(roomId);
        // Join reply: 0 room state block, 23 the live state (17), 40 u32 notation id.
        std::vector<uint8_t> reply;
        Writer w(reply);
        w.Bytes(room.state, kRoomStateSize);
        w.Bytes(room.livingState, kLivingStateSize);
        w.U32(0);
        SendCommandTo(c, kJoinRoom, reply.data(), reply.size(), 1, 0, 0, c.roomId);
        Relay(c, kUserOnline, c.roomId, payload, false);
        return;
    }
    if (!c.joined)
        return;
    Room& room = m_rooms[c.roomId];
    switch (type) {
    case kRoomUsers: {
        // Entries: u32 id, u16 server, u8 role, u8 sex, u8 0, nickname, user name.
        std::vector<uint8_t> list;
        Writer w(list);
        for (int fd : room.members) {
            const Client& m = *m_clients[fd];
            w.U32(m.userId);
            w.U16(m.node);
            w.U8(m.role);
            w.U8(m.sex);
            w.U8(0);
            w.String(m.nickName);
            w.String(m.userName);
        }
        SendCommandTo(c, type, list.data(), list.size(), 1, 0, 0, c.roomId);
        return;
    }
    case kPaintList: {
        std::vector<uint8_t> list;
        for (const auto& e : room.paintEntries)
            list.insert(list.end(), e.begin(), e.end());
        SendCommandTo(c, type, list.data(), list.size(), 1, 0, 0, c.roomId);
        return;
    }
    case kDocList: {
        std::vector<uint8_t> list;
        if (auto it = m_documents.find(c.roomId); it != m_documents.end())
            for (const Document& d : it->second)
                AppendDocument(list, d);
        SendCommandTo(c, type, list.data(), list.size(), 1, 0, 0, c.roomId);
        return;
    }
    case kPaint: {
        // Kept for the list: pens (12 bytes) and strokes (head, u16 count, points); a clear drops the page.
        if (payload.size() >= 12 && (payload[0] & 0x0F) == 1) {
            room.paintEntries.emplace_back(payload.begin(), payload.begin() + 12);
        } else if (payload.size() >= 24 && (payload[0] >> 4) == 1) {
            std::vector<uint8_t> e(payload.begin(), payload.begin() + 24);
            uint16_t count = static_cast<uint16_t>((payload.size() - 24) / 4);
            e.push_back(static_cast<uint8_t>(count));
            e.push_back(static_cast<uint8_t>(count >> 8));
            e.insert(e.end(), payload.begin() + 24, payload.begin() + 24 + 4 * count);
            room.paintEntries.push_back(std::move(e));
        } else if (payload.size() >= 19 && (payload[0] >> 4) == 3) {
            std::erase_if(room.paintEntries, [&](const std::vector<uint8_t>& e) {
                return e.size() >= 19 && (e[0] & 0x0F) == (payload[0] & 0x0F) &&
                       std::memcmp(e.data() + 5, payload.data() + 5, 2) == 0 &&
                       std::memcmp(e.data() + 11, payload.data() + 11, 8) == 0;
            });
        }
        // The whole room, the sender too: its own pen takes effect and its own
        // strokes reach its store only when they come back.
        Relay(c, type, destination, payload, true);
        return;
    }
    case kClassState:
        if (payload.size() >= kRoomStateSize) {
            room.state[kStateClass] = payload[kStateClass];
            std::memcpy(room.state + kStateMode, payload.data() + kStateMode, 2);
        }
        Relay(c, type, destination, payload, true);
        return;
    case kLivingState:
        if (payload.size() >= kLivingStateSize)
            std::memcpy(room.livingState, payload.data(), kLivingStateSize);
        Relay(c, type, destination, payload, true);
        return;
    case kLiveDoc:
        if (payload.size() >= 11) {
            std::memcpy(room.livingState + 1, payload.data(), 11);
            ApplyBoard(room.livingState, true);
        }
        Relay(c, type, destination, payload, true);
        return;
    case kLiveWB:
        if (payload.size() >= 3) {
            std::memcpy(room.livingState + 12, payload.data(), 3);
            ApplyBoard(room.livingState, false);
        }
        Relay(c, type, destination, payload, true);
        return;
    case kLiveCamera:
        if (payload.size() >= 2) {
            std::memcpy(room.livingState + 15, payload.data(), 2);
            ApplyCamera(room.livingState);
        }
        Relay(c, type, destination, payload, true);
        return;
    case kLiveScreenShare:
        if (payload.size() >= 1)
            room.livingState[0] = static_cast<uint8_t>((room.livingState[0] & ~0x04) | (payload[0] == 1 ? 0x04 : 0));
        Relay(c, type, destination, payload, true);
        return;
    case kChangeRole:
        // Role change: 0 u32 room id, 4 u8 role; the destination is the user. The
        // user list answers later queries (a late joiner, a reconnection) with it.
        if (Client* target = FindUser(destination); target && target->roomId == c.roomId && payload.size() >= 5)
            target->role = payload[4];
        Relay(c, type, destination, payload, true);
        return;
    case kSwapScreen:
        Relay(c, type, destination, payload, true);
        return;
    case kKickOff:
        if (Client* target = FindUser(destination); target && target->roomId == c.roomId) {
            SendCommandTo(*target, type, payload.data(), payload.size(), 1, c.userId, c.node, destination);
            ++m_relayed;
        }
        return;
    default:
        Relay(c, type, destination, payload, false); // chat and the rest: the others in the room
        return;
    }
}

void CTestPeer::DropClient(int fd)
{
    auto it = m_clients.find(fd);
    if (it == m_clients.end())
        return;
    std::unique_ptr<Client> c = std::move(it->second);
    m_clients.erase(it);
    close(fd);
    if (!c->joined)
        return;
    auto room = m_rooms.find(c->roomId);
    if (room == m_rooms.end())
        return;
    std::erase(room->second.members, fd);
    PublishMembers(c->roomId);
    for (int other : room->second.members) {
        auto o = m_clients.find(other);
        if (o != m_clients.end())
            SendCommandTo(*o->second, kUserOffline, nullptr, 0, 1, c->userId, c->node, c->roomId);
    }
}

} // namespace testpeer
