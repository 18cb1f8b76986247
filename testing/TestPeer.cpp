// The loopback test peer's serving thread and scripts.
#include "testing/TestPeer.h"

#include "client/protocol/ByteReader.h"
#include "client/protocol/CmdFrameHeader.h"
#include "client/protocol/FrameReassembler.h"
#include "client/protocol/WireString.h"
#include "client/protocol/ProtocolRecords.h"
#include "platform/SocketIo.h"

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

} // namespace

struct CTestPeer::Client
{
    int fd = -1;
    std::vector<uint8_t> in;
    CFrameReassembler reassembler;
    bool joined = false;
    uint32_t roomId = 0;
    uint32_t userId = 0;
    uint16_t node = 0;
    uint8_t role = 0;
    uint8_t sex = 0;
    std::wstring nickName;
    std::wstring userName;
    std::vector<uint8_t> joinRecord;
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
    RoomStateBlock state{};
    uint8_t livingState[17] = {};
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
    if (m_gatewaySock < 0 || m_listenSock < 0 || pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        Stop();
        return false;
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
    for (auto& n : m_echoNodes)
        close(n->fd);
    m_echoNodes.clear();
    for (int* fd : {&m_gatewaySock, &m_listenSock, &m_wakeFds[0], &m_wakeFds[1]})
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
    file.m_port = m_options.filePort ? m_options.filePort : static_cast<uint16_t>(m_gatewayPort + 1);
    return {RegNode(), StreamNode(2, m_defaultEchoPort, 1, 1, 0), file};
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
    std::lock_guard guard(m_lock);
    auto it = m_rooms.find(roomId);
    return it == m_rooms.end() ? 0 : it->second.members.size();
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
    return c && platform::SendAll(c->fd, bytes.data(), bytes.size());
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
    std::vector<uint8_t> payload;
    ByteWriter w(payload);
    w.U32(roomId);
    w.U32(userId);
    w.U16(0);
    w.U16(static_cast<uint16_t>(seconds));
    return SendToUser(userId, eType_Mute_Notify, payload, 1, 0, roomId);
}

bool CTestPeer::Kick(uint32_t userId)
{
    std::lock_guard guard(m_lock);
    Client* c = FindUser(userId);
    if (!c)
        return false;
    uint8_t payload[4];
    PutU32(payload, c->roomId);
    return SendCommandTo(*c, eType_KickOff_Notify, payload, sizeof(payload), 1, 0, 0, userId);
}

bool CTestPeer::SendCommandTo(Client& c, uint16_t type, const uint8_t* payload, size_t length, uint16_t result,
                              uint32_t sender, uint16_t senderNode, uint32_t destination)
{
    const size_t count = FragmentCountFor(length);
    if (count == 0)
        return false;
    CmdFrameHeader h;
    h.m_type = type;
    h.m_result = result;
    h.m_messageId = m_nextMessageId++;
    h.m_fragmentCount = static_cast<uint8_t>(count);
    h.m_senderId = sender;
    h.m_senderNode = senderNode;
    h.m_destination = destination;
    uint8_t block[kMaxFrameSize];
    for (size_t i = 0; i < count; ++i) {
        size_t n = std::min(kMaxFramePayload, length - i * kMaxFramePayload);
        h.m_fragmentNo = static_cast<uint8_t>(i + 1);
        h.m_length = static_cast<uint16_t>(n);
        h.Encode(block);
        if (n)
            std::memcpy(block + CmdFrameHeader::kSize, payload + i * kMaxFramePayload, n);
        if (!platform::SendAll(c.fd, block, CmdFrameHeader::kSize + n))
            return false;
    }
    return true;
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
            fds.push_back({m_listenSock, POLLIN, 0});
            for (auto& n : m_echoNodes) {
                fds.push_back({n->fd, POLLIN, 0});
                echoes.push_back(n.get());
            }
            for (auto& [fd, c] : m_clients)
                fds.push_back({fd, POLLIN, 0});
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
            OnGatewayDatagram();
        if (fds[2].revents & POLLIN)
            OnAccept();
        size_t at = 3;
        for (EchoNode* n : echoes)
            if (fds[at++].revents & POLLIN)
                OnEchoDatagram(*n);
        for (; at < fds.size(); ++at) {
            if (!fds[at].revents)
                continue;
            auto it = m_clients.find(fds[at].fd);
            if (it != m_clients.end() && !OnClientReadable(*it->second))
                DropClient(fds[at].fd);
        }
    }
}

// Gateway reply: header {800, result, length}, payload: wire string URL padded to
// at least 9 bytes. Server-list reply: header {801, result, length}, 17-byte nodes.
void CTestPeer::OnGatewayDatagram()
{
    uint8_t buffer[1500];
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    ssize_t got = recvfrom(m_gatewaySock, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    CmdFrameHeader h;
    if (got < 0 || !CmdFrameHeader::Decode(buffer, static_cast<size_t>(got), h))
        return;
    std::vector<uint8_t> reply(CmdFrameHeader::kSize);
    CmdFrameHeader out;
    out.m_type = h.m_type;
    if (h.m_type == eType_Gateway_Request) {
        ++m_gatewayRequests;
        m_lastGatewayRequest.assign(buffer, buffer + got);
        if (m_gatewaySilent)
            return;
        out.m_result = m_gatewayResult;
        WriteWireString(reply, std::wstring(m_updateUrl.begin(), m_updateUrl.end()));
        while (reply.size() < CmdFrameHeader::kSize + 9)
            reply.push_back(0);
    } else if (h.m_type == eType_ServerList_Request) {
        ++m_listRequests;
        if (m_listSilent)
            return;
        out.m_result = m_listScripted ? m_listResult : 1;
        ByteWriter w(reply);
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
    out.m_length = static_cast<uint16_t>(reply.size() - CmdFrameHeader::kSize);
    out.Encode(reply.data());
    sendto(m_gatewaySock, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
}

// Echo: the datagram back with counter A at 28, counter B at 32 and a value at 36.
void CTestPeer::OnEchoDatagram(EchoNode& node)
{
    uint8_t buffer[1500];
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    ssize_t got = recvfrom(node.fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got < 40 || GetU16(buffer) != eType_Probe_Echo)
        return;
    ++node.received;
    uint16_t burst = GetU16(buffer + 8);
    if (burst != node.burst) {
        node.burst = burst;
        node.inBurst = 0;
    }
    if (node.inBurst++ < node.script.dropFirst)
        return;
    PutU32(buffer + 28, node.script.counterA);
    PutU32(buffer + 32, node.script.counterB);
    PutU16(buffer + 36, node.script.echoValue);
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
    while (c.in.size() - used >= CmdFrameHeader::kSize) {
        CmdFrameHeader h;
        CmdFrameHeader::Decode(c.in.data() + used, CmdFrameHeader::kSize, h);
        if (h.m_length > kMaxFramePayload)
            return false;
        if (c.in.size() - used < CmdFrameHeader::kSize + h.m_length)
            break;
        const uint8_t* payload = c.in.data() + used + CmdFrameHeader::kSize;
        used += CmdFrameHeader::kSize + h.m_length;
        if (h.m_fragmentCount <= 1) {
            OnCommand(c, h.m_type, h.m_result, h.m_destination, std::vector<uint8_t>(payload, payload + h.m_length));
        } else {
            c.reassembler.Add(h, payload, h.m_length, NowMs(), [&](const CmdFrameHeader& done, const uint8_t* p, size_t n) {
                OnCommand(c, done.m_type, done.m_result, done.m_destination, std::vector<uint8_t>(p, p + n));
            });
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
    if (type == eType_JoinRoom_Request) {
        ByteReader r(payload.data(), payload.size());
        RoomStateBlock state;
        r.Bytes(&state, sizeof(state));
        uint32_t userId = r.U32();
        uint16_t node = r.U16();
        uint8_t role = r.U8();
        uint8_t sex = r.U8();
        r.U8();
        std::wstring nick, name;
        r.WireString(nick);
        r.WireString(name);
        if (!r.Ok()) {
            SendCommandTo(c, eType_JoinRoom_Request, nullptr, 0, 0, 0, 0, destination);
            return;
        }
        // A second login of the same user ends the first one.
        if (Client* old = FindUser(userId); old && old != &c) {
            SendCommandTo(*old, eType_LoginElsewhere_Notify, nullptr, 0, 1, 0, 0, userId);
            DropClient(old->fd);
        }
        auto [roomIt, made] = m_rooms.try_emplace(state.m_roomId);
        Room& room = roomIt->second;
        if (made) {
            room.state = state;
            room.state.m_maxAud = static_cast<uint16_t>(m_options.roomMaxAud);
        }
        c.joined = true;
        c.roomId = state.m_roomId;
        c.userId = userId;
        c.node = node;
        c.role = role;
        c.sex = sex;
        c.nickName = nick;
        c.userName = name;
        c.joinRecord = payload;
        room.members.push_back(c.fd);
        JoinRoomReply reply{};
        reply.m_room = room.state;
        std::memcpy(reply.m_livingState, room.livingState, sizeof(room.livingState));
        SendCommandTo(c, eType_JoinRoom_Request, reinterpret_cast<uint8_t*>(&reply), sizeof(reply), 1, 0, 0,
                      c.roomId);
        Relay(c, eType_UserOnline_Notify, c.roomId, payload, false);
        return;
    }
    if (!c.joined)
        return;
    Room& room = m_rooms[c.roomId];
    switch (type) {
    case eType_RoomUsers_Request: {
        std::vector<uint8_t> list;
        ByteWriter w(list);
        for (int fd : room.members) {
            const Client& m = *m_clients[fd];
            w.U32(m.userId);
            w.U16(m.node);
            w.U8(m.role);
            w.U8(m.sex);
            w.U8(0);
            w.WireString(m.nickName);
            w.WireString(m.userName);
        }
        SendCommandTo(c, type, list.data(), list.size(), 1, 0, 0, c.roomId);
        return;
    }
    case eType_PaintList_Request: {
        std::vector<uint8_t> list;
        for (const auto& e : room.paintEntries)
            list.insert(list.end(), e.begin(), e.end());
        SendCommandTo(c, type, list.data(), list.size(), 1, 0, 0, c.roomId);
        return;
    }
    case eType_DocList_Request:
        SendCommandTo(c, type, nullptr, 0, 1, 0, 0, c.roomId);
        return;
    case eType_Paint_Notify: {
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
        Relay(c, type, destination, payload, false);
        return;
    }
    case eType_ClassState_Notify:
        if (payload.size() >= sizeof(RoomStateBlock)) {
            RoomStateBlock s;
            std::memcpy(&s, payload.data(), sizeof(s));
            room.state.m_classState = s.m_classState;
            room.state.m_mode = s.m_mode;
        }
        Relay(c, type, destination, payload, true);
        return;
    case eType_LivingState_Notify:
        if (payload.size() >= 17)
            std::memcpy(room.livingState, payload.data(), 17);
        Relay(c, type, destination, payload, true);
        return;
    case eType_LiveDoc_Notify:
        if (payload.size() >= 11)
            std::memcpy(room.livingState + 1, payload.data(), 11);
        Relay(c, type, destination, payload, true);
        return;
    case eType_LiveWB_Notify:
        if (payload.size() >= 3)
            std::memcpy(room.livingState + 12, payload.data(), 3);
        Relay(c, type, destination, payload, true);
        return;
    case eType_LiveCamera_Notify:
        if (payload.size() >= 2)
            std::memcpy(room.livingState + 15, payload.data(), 2);
        Relay(c, type, destination, payload, true);
        return;
    case eType_LiveScreenShare_Notify:
        if (payload.size() >= 1)
            room.livingState[0] = static_cast<uint8_t>((room.livingState[0] & ~0x04) | (payload[0] == 1 ? 0x04 : 0));
        Relay(c, type, destination, payload, true);
        return;
    case eType_SwapScreen_Notify:
    case eType_ChangeRole_Notify:
        Relay(c, type, destination, payload, true);
        return;
    case eType_KickOff_Notify:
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
    for (int other : room->second.members) {
        auto o = m_clients.find(other);
        if (o != m_clients.end())
            SendCommandTo(*o->second, eType_UserOffline_Notify, nullptr, 0, 1, c->userId, c->node, c->roomId);
    }
}

} // namespace testpeer
