// The loopback test peer's registration rooms: joins, the roster and
// presence, the room's state, relayed commands, room documents and the
// scripted mute, kick and drop.
#include "testing/TestPeer.h"

#include "testing/PeerWire.h"
#include "testing/TestPeerRecords.h"
#include "testing/krl/KrlWriter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace testpeer {

namespace {

using namespace wire;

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
