// Clients in one room of the loopback test peer see each other: join, user
// list, chat, presence, the peer's scripted mute, kick, drop and bad frames,
// the documents it converts from uploads to its file server, and a stopped
// client that holds up nobody.
// The peer's own wire code is checked against bytes written out by hand.
#include "testing/PeerWire.h"
#include "testing/TestPeer.h"
#include "testing/streamrelay/PeerStreamNode.h"
#include "testing/streamrelay/StreamRelay.h"
#include "tests/client/protocol/PeerFixture.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

using namespace prototest;
using testpeer::CTestPeer;

namespace wire = testpeer::wire;

TEST(PeerWireTest, HeaderBytesAsLaidOut)
{
    wire::Header h;
    h.type = 808;
    h.length = 0x0102;
    h.result = 0xF837;
    h.messageId = 0x0304;
    h.number = 2;
    h.count = 3;
    h.sender = 0x05060708;
    h.node = 0x090A;
    h.destination = 0x0B0C0D0E;
    std::vector<uint8_t> out;
    wire::AppendHeader(out, h);
    EXPECT_EQ(ToHex(out), "2803" "ffff" "0201" "37f8" "0403" "02" "03" "08070605" "0a09" "0e0d0c0b" "0000");
    const wire::Header back = wire::ReadHeader(out.data());
    EXPECT_EQ(back.type, 808);
    EXPECT_EQ(back.result, 0xF837);
    EXPECT_EQ(back.sender, 0x05060708u);
    EXPECT_EQ(back.destination, 0x0B0C0D0Eu);
}

TEST(PeerWireTest, FramesAndJoining)
{
    struct Case
    {
        size_t length;
        std::vector<uint16_t> frames;
    } const cases[] = {{0, {0}}, {1376, {1376}}, {1377, {1376, 1}}, {255 * 1376 + 1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> payload(c.length);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>(i * 13);
        wire::Header h;
        h.type = 808;
        h.messageId = 9;
        h.sender = 7;
        auto frames = wire::Frames(h, payload.data(), payload.size());
        ASSERT_EQ(frames.size(), c.frames.size());
        if (frames.empty())
            continue;
        // Joined in fragment order whatever the arrival order (last first here).
        wire::Joiner joiner;
        std::vector<uint8_t> whole;
        bool done = false;
        for (size_t i = frames.size(); i-- > 0;) {
            const wire::Header f = wire::ReadHeader(frames[i].data());
            EXPECT_EQ(f.length, c.frames[i]);
            EXPECT_EQ(f.number, i + 1);
            EXPECT_EQ(f.count, frames.size());
            done = joiner.Add(f, frames[i].data() + wire::kHeaderSize, whole);
            EXPECT_EQ(done, i == 0);
        }
        EXPECT_EQ(whole, payload);
    }
}

TEST(PeerWireTest, ReaderStopsAtTheEnd)
{
    const std::vector<uint8_t> bytes = Hex("0300 616263 0500 6162");
    wire::Reader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.String(), "abc");
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.String(), "");
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.U32(), 0u);
}

namespace {

CTestPeer::Options WithFiles()
{
    CTestPeer::Options options;
    options.serveFiles = true;
    return options;
}

class RoomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start());
        m_a = std::make_unique<PeerClient>(m_peer, 7);
        m_a->Connect();
        ASSERT_EQ(m_a->Result(), std::make_pair(1L, 0L));
        ASSERT_TRUE(m_peer.WaitForUsers(12, 1, kWatchdogMs));
        m_b = std::make_unique<PeerClient>(m_peer, 8);
        m_b->Connect();
        ASSERT_EQ(m_b->Result(), std::make_pair(1L, 0L));
        ASSERT_TRUE(m_peer.WaitForUsers(12, 2, kWatchdogMs));
    }
    CCmdProtocol& A() { return *m_a->mgr->GetCmdProtocol(); }
    CCmdProtocol& B() { return *m_b->mgr->GetCmdProtocol(); }

    CTestPeer m_peer{WithFiles()};
    std::unique_ptr<PeerClient> m_a, m_b;
};

// File frames, written here from their layout: header 0 i64 file id, 8 u8
// type, 9 u16 payload length, 11 u32 room, 15 u32 user; payloads a range
// {i64 offset, i64 length} and, for the offer, the 131-byte descriptor.
std::vector<uint8_t> FileFrame(int64_t id, uint8_t type, const std::vector<uint8_t>& payload, uint32_t room,
                               uint32_t user)
{
    std::vector<uint8_t> out;
    wire::Writer w(out);
    w.U64(static_cast<uint64_t>(id));
    w.U8(type);
    w.U16(static_cast<uint16_t>(payload.size()));
    w.U32(room);
    w.U32(user);
    w.Bytes(payload.data(), payload.size());
    return out;
}

bool ReadExact(int fd, uint8_t* to, size_t n)
{
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(kWatchdogMs)) <= 0)
            return false;
        ssize_t got = recv(fd, to, n, 0);
        if (got <= 0)
            return false;
        to += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// One upload as a client makes it (offer, the server's request, data, end,
// done); the id the server gave it, or -1.
int64_t Upload(uint16_t port, const std::string& name, const std::string& md5, const std::vector<uint8_t>& content,
               uint32_t room, uint32_t user)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int64_t id = -1;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
        std::vector<uint8_t> offer;
        wire::Writer w(offer);
        w.U64(0);
        w.U64(content.size());
        w.U64(0); // descriptor: id 0, name[64], size, kinds 3 and 6, md5[33], user, room, task ids
        std::vector<uint8_t> text(64, 0);
        std::copy(name.begin(), name.end(), text.begin());
        w.Bytes(text.data(), text.size());
        w.U64(content.size());
        w.U8(3);
        w.U8(6);
        text.assign(33, 0);
        std::copy(md5.begin(), md5.end(), text.begin());
        w.Bytes(text.data(), text.size());
        w.U32(user);
        w.U32(room);
        w.U32(1);
        w.U32(0);
        auto frame = FileFrame(0, 2, offer, room, user);
        uint8_t head[19 + 16];
        if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size()) &&
            ReadExact(fd, head, sizeof head) && head[8] == 1) {
            const int64_t given = static_cast<int64_t>(wire::Reader(head, 8).U64());
            std::vector<uint8_t> data;
            wire::Writer(data).U64(0);
            wire::Writer(data).U64(content.size());
            data.insert(data.end(), content.begin(), content.end());
            auto dataFrame = FileFrame(given, 3, data, room, user);
            auto end = FileFrame(given, 6, {}, room, user);
            dataFrame.insert(dataFrame.end(), end.begin(), end.end());
            if (send(fd, dataFrame.data(), dataFrame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(dataFrame.size()) &&
                ReadExact(fd, head, 19) && head[8] == 7)
                id = given;
        }
    }
    if (fd >= 0)
        close(fd);
    return id;
}

} // namespace

TEST_F(RoomTest, TwoClientsExchangeChatAndPresence)
{
    // A sees B enter.
    auto online = m_a->window.WaitFor(WM_USER_PRESENCE);
    ASSERT_TRUE(online);
    EXPECT_EQ(online->wParam, 805u);
    auto* entered = reinterpret_cast<PresenceRecord*>(online->lParam);
    EXPECT_EQ(entered->m_user.m_userId, 8u);
    EXPECT_EQ(entered->m_user.m_nickName, L"user8");
    EXPECT_EQ(entered->m_roomId, 12u);

    // B asks for the user list: both are in it.
    ASSERT_TRUE(B().SendCommand(eType_RoomUsers_Request, nullptr, 0, 12));
    auto users = m_b->window.WaitFor(WM_CLASSROOM_ROOM_USERS);
    ASSERT_TRUE(users);
    ASSERT_EQ(users->wParam, 1u);
    auto* list = reinterpret_cast<ParticipantList*>(users->lParam);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]->m_userId, 7u);
    EXPECT_EQ((*list)[1]->m_userName, L"ann7");

    // A long chat line travels in fragments and arrives whole at B only.
    ChatFontRecord font;
    font.m_face = L"Arial";
    std::wstring text = std::wstring(3000, L'\u00e9') + L"!";
    ASSERT_TRUE(A().SendChatMessage(font, text));
    auto chat = m_b->window.WaitFor(WM_CLASSROOM_CHAT_MESSAGE);
    ASSERT_TRUE(chat);
    auto* message = reinterpret_cast<ChatMessageRecord*>(chat->lParam);
    EXPECT_EQ(message->m_text, text);
    EXPECT_EQ(message->m_senderId, 7u);
    EXPECT_EQ(message->m_destination, 12u);
    EXPECT_EQ(message->m_shown, 1u);

    // B leaves: A sees it.
    m_b->mgr->Stop();
    auto offline = m_a->window.WaitFor(WM_USER_PRESENCE, 1);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->wParam, 806u);
    EXPECT_EQ(reinterpret_cast<PresenceRecord*>(offline->lParam)->m_user.m_userId, 8u);
    EXPECT_EQ(m_a->window.Count(WM_CLASSROOM_CHAT_MESSAGE), 0u);
}

TEST_F(RoomTest, LiveCommandsReachTheWholeRoomAndLaterJoiners)
{
    ASSERT_TRUE(m_a->mgr->SendLiveWB({3, 0x41}));
    for (PeerClient* c : {m_a.get(), m_b.get()}) {
        auto live = c->window.WaitFor(WM_CLASSROOM_LIVE_WB);
        ASSERT_TRUE(live);
        EXPECT_EQ(+reinterpret_cast<LiveWBRecord*>(live->lParam)->m_board, 3);
    }
    PeerClient late(m_peer, 9);
    late.Connect();
    auto join = late.window.WaitFor(WM_CLASSROOM_JOIN_ROOM_RESULT);
    ASSERT_TRUE(join);
    auto* reply = reinterpret_cast<JoinRoomReply*>(join->lParam);
    EXPECT_EQ(reply->m_livingState[12], 3);    // the whiteboard stretch of the live state
    EXPECT_EQ(reply->m_livingState[14], 0x41);
}

TEST_F(RoomTest, PaintEntriesReachTheWholeRoomTheSenderToo)
{
    // A pen entry as a client sends it (kind 1, sender 7, colour index 3, width 6,
    // style 0, sequence 0, the rest zero): the sender's own pen takes effect only
    // when it comes back.
    const uint8_t pen[31] = {0x01, 7, 0, 0, 0, 3, 6, 0};
    ASSERT_TRUE(A().SendCommand(eType_Paint_Notify, pen, sizeof pen, 12));
    for (PeerClient* c : {m_a.get(), m_b.get()}) {
        auto posted = c->window.WaitFor(WM_CLASSROOM_PAINT_PEN);
        ASSERT_TRUE(posted);
        auto* entry = reinterpret_cast<PaintEntryRecord*>(posted->lParam);
        EXPECT_EQ(entry->m_opKind, 0x01);
        EXPECT_EQ(entry->m_userId, 7u);
        ASSERT_TRUE(entry->m_pen);
        EXPECT_EQ(entry->m_pen->m_colourIndex, 3);
        EXPECT_EQ(entry->m_pen->m_width, 6);
    }
}

TEST_F(RoomTest, RoleChangesReachTheWholeRoomAndTheUserList)
{
    ASSERT_TRUE(m_a->mgr->SendChangeRole(8, 131));
    for (PeerClient* c : {m_a.get(), m_b.get()}) {
        auto change = c->window.WaitFor(WM_CLASSROOM_ROLE_CHANGED);
        ASSERT_TRUE(change);
        auto* record = reinterpret_cast<RoleChangeRecord*>(change->lParam);
        EXPECT_EQ(record->m_userId, 8u);
        EXPECT_EQ(+record->m_role, 131);
    }
    // A later user list carries the new role, not the one of the join.
    ASSERT_TRUE(A().SendCommand(eType_RoomUsers_Request, nullptr, 0, 12));
    auto users = m_a->window.WaitFor(WM_CLASSROOM_ROOM_USERS);
    ASSERT_TRUE(users);
    auto* list = reinterpret_cast<ParticipantList*>(users->lParam);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1]->m_userId, 8u);
    EXPECT_EQ(+(*list)[1]->m_role, 131);
}

TEST_F(RoomTest, ScriptedMuteKickAndLoginElsewhere)
{
    ASSERT_TRUE(m_peer.Mute(12, 8, 30));
    auto mute = m_b->window.WaitFor(WM_CLASSROOM_MUTE);
    ASSERT_TRUE(mute);
    EXPECT_EQ(reinterpret_cast<MuteRecord*>(mute->lParam)->m_seconds, 30);

    ASSERT_TRUE(m_a->mgr->SendKickOff(8));
    EXPECT_TRUE(m_b->window.WaitFor(WM_CLASSROOM_KICKED_OFF));

    PeerClient again(m_peer, 8); // the same user logs in a second time
    again.Connect();
    ASSERT_EQ(again.Result(), std::make_pair(1L, 0L));
    EXPECT_TRUE(m_b->window.WaitFor(WM_CLASSROOM_LOGIN_ELSEWHERE));
    EXPECT_TRUE(m_b->window.WaitFor(WM_CLASSROOM_OFFLINE));
}

TEST_F(RoomTest, DroppedConnectionOrBadFrameGivesOneLossNotice)
{
    ASSERT_TRUE(m_peer.CloseUser(7));
    ASSERT_TRUE(m_a->window.WaitFor(WM_CLASSROOM_OFFLINE));

    std::vector<uint8_t> bad = Frame(808, std::vector<uint8_t>(10, 0));
    bad[4] = 0xFF; // 65535 payload bytes named
    bad[5] = 0xFF;
    ASSERT_TRUE(m_peer.SendRawToUser(8, bad));
    ASSERT_TRUE(m_b->window.WaitFor(WM_CLASSROOM_OFFLINE));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_a->window.Count(WM_CLASSROOM_OFFLINE), 1u);
    EXPECT_EQ(m_b->window.Count(WM_CLASSROOM_OFFLINE), 1u);
    EXPECT_EQ(m_b->window.Count(WM_CLASSROOM_CHAT_MESSAGE), 0u);
}

TEST_F(RoomTest, UploadsBecomeRoomDocuments)
{
    // The file node the clients were given is the peer's own file server.
    ASSERT_NE(m_peer.FileServer(), nullptr);
    EXPECT_EQ(m_a->ctx->m_fileNode.m_port, m_peer.FilePort());
    m_peer.SetConversionPages(3);
    const std::string md5 = "0123456789abcdef00112233445566f7";
    const int64_t id = Upload(m_peer.FilePort(), "lesson.pptx", md5, std::vector<uint8_t>(5000, 0x5A), 12, 7);
    ASSERT_GT(id, 0);

    // Both hear of the conversion; the digest reads back as the uploader wrote it.
    ASSERT_TRUE(m_peer.WaitForConversions(1, kWatchdogMs));
    const std::optional<std::vector<uint8_t>> package = m_peer.FileServer()->GetFile(id);
    ASSERT_TRUE(package);
    ASSERT_GT(package->size(), 9u);
    EXPECT_EQ(std::string(package->begin(), package->begin() + 3), "krl");
    EXPECT_EQ((*package)[7] | ((*package)[8] << 8), 3);
    for (PeerClient* c : {m_a.get(), m_b.get()}) {
        auto converted = c->window.WaitFor(WM_CLASSROOM_DOC_CONVERTED);
        ASSERT_TRUE(converted);
        auto* doc = reinterpret_cast<DocFileRecord*>(converted->lParam);
        EXPECT_EQ(doc->m_status, 0);
        EXPECT_EQ(doc->m_fileId, id);
        EXPECT_EQ(doc->m_fileSize, static_cast<int64_t>(package->size()));
        EXPECT_EQ(doc->m_fileName, L"lesson.pptx");
        EXPECT_EQ(doc->m_md5, std::wstring(md5.begin(), md5.end()));
        EXPECT_EQ(doc->m_uploaderId, 7u);
    }

    // A failing conversion is announced with its status and listed nowhere.
    m_peer.SetConversionResult(-5);
    const int64_t failed = Upload(m_peer.FilePort(), "broken.ppt", md5, std::vector<uint8_t>(10, 1), 12, 8);
    ASSERT_GT(failed, id);
    auto bad = m_b->window.WaitFor(WM_CLASSROOM_DOC_CONVERTED, 1);
    ASSERT_TRUE(bad);
    EXPECT_EQ(reinterpret_cast<DocFileRecord*>(bad->lParam)->m_status, -5);
    EXPECT_EQ(reinterpret_cast<DocFileRecord*>(bad->lParam)->m_fileId, failed);

    // The room's list holds the converted one; a latecomer gets it too.
    PeerClient late(m_peer, 9);
    late.Connect();
    ASSERT_EQ(late.Result(), std::make_pair(1L, 0L));
    ASSERT_TRUE(late.mgr->GetCmdProtocol()->SendCommand(eType_DocList_Request, nullptr, 0, 12));
    auto listed = late.window.WaitFor(WM_CLASSROOM_DOC_LIST);
    ASSERT_TRUE(listed);
    auto* docs = reinterpret_cast<DocFileList*>(listed->lParam);
    ASSERT_EQ(docs->size(), 1u);
    EXPECT_EQ((*docs)[0]->m_fileId, id);
    EXPECT_EQ((*docs)[0]->m_md5, std::wstring(md5.begin(), md5.end()));
    EXPECT_EQ(late.window.Count(WM_CLASSROOM_DOC_CONVERTED), 0u);
}

namespace {

// A room member on raw sockets: the command channel over TCP, read and
// written with the peer's wire code, and a media socket to the relay node.
class RawMember
{
public:
    // `stalls`: a receive window of a few kilobytes, for a member that will
    // stop reading.
    RawMember(uint16_t regPort, uint16_t mediaPort, uint32_t userId, bool stalls = false) : m_userId(userId)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (stalls) {
            int window = 4096;
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof(window));
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(regPort);
        connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)); // completes below, in the first send
        m_media = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        m_node = addr;
        m_node.sin_port = htons(mediaPort);
    }
    ~RawMember() { Close(); }
    RawMember(const RawMember&) = delete;
    RawMember& operator=(const RawMember&) = delete;

    void Close()
    {
        for (int* fd : {&m_fd, &m_media})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }

    // One command, all of it sent within `ms`.
    bool Send(uint16_t type, const std::vector<uint8_t>& payload, uint32_t destination, int ms = 2000)
    {
        wire::Header h;
        h.type = type;
        h.sender = m_userId;
        h.destination = destination;
        std::vector<uint8_t> bytes;
        for (const auto& frame : wire::Frames(h, payload.data(), payload.size()))
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (size_t done = 0; done < bytes.size();) {
            ssize_t sent = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent > 0) {
                done += static_cast<size_t>(sent);
                continue;
            }
            if (sent < 0 && errno != EAGAIN && errno != EINTR && errno != ENOTCONN)
                return false;
            const int left = MsLeft(deadline);
            pollfd p{m_fd, POLLOUT, 0};
            if (left <= 0 || poll(&p, 1, left) < 0)
                return false;
        }
        return true;
    }

    // Join record: 23-byte room state (room id, class state 1), u32 user,
    // u16 node, u8 role, u8 sex, u8 1, nickname and user name.
    bool Join(uint32_t room, int ms = 3000)
    {
        std::vector<uint8_t> record(23, 0);
        wire::Put32(record.data(), room);
        record[10] = 1;
        wire::Writer w(record);
        w.U32(m_userId);
        w.U16(1);
        w.U8(1);
        w.U8(0);
        w.U8(1);
        w.String("member" + std::to_string(m_userId));
        w.String("m" + std::to_string(m_userId));
        return Send(wire::kJoinRoom, record, room, ms) && WaitUntil([this] { return m_joined; }, ms);
    }

    // Reads whatever arrived; false when the connection is gone.
    bool Drain()
    {
        uint8_t buffer[65536];
        for (;;) {
            ssize_t got = recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got == 0)
                return false;
            if (got < 0)
                return errno == EAGAIN || errno == EINTR;
            m_in.insert(m_in.end(), buffer, buffer + got);
            size_t used = 0;
            while (m_in.size() - used >= wire::kHeaderSize) {
                const wire::Header h = wire::ReadHeader(m_in.data() + used);
                if (m_in.size() - used < wire::kHeaderSize + h.length)
                    break;
                const uint8_t* payload = m_in.data() + used + wire::kHeaderSize;
                used += wire::kHeaderSize + h.length;
                std::vector<uint8_t> whole(payload, payload + h.length);
                if (h.count > 1 && !m_joiner.Add(h, payload, whole))
                    continue;
                OnCommand(h, whole);
            }
            m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(used));
        }
    }

    // Reads until `done` holds or `ms` pass.
    bool WaitUntil(const std::function<bool()>& done, int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (!Drain())
                return done();
            if (done())
                return true;
            const int left = MsLeft(deadline);
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0)
                return false;
            poll(&p, 1, left);
        }
    }

    // Media: the relay header {'K', 'S', 1, kind, u32 room, u32 user, role, 3 bytes} and a body.
    void SendMedia(uint8_t kind, uint32_t room)
    {
        std::vector<uint8_t> d(kind == 1 ? 16 : 200, 0x5A);
        d[0] = 'K';
        d[1] = 'S';
        d[2] = 1;
        d[3] = kind;
        wire::Put32(&d[4], room);
        wire::Put32(&d[8], m_userId);
        sendto(m_media, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&m_node), sizeof(m_node));
    }
    // Until an audio datagram of `from` arrives within `ms`.
    bool ReceiveAudioFrom(uint32_t from, int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (int left; (left = MsLeft(deadline)) > 0;) {
            pollfd p{m_media, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            uint8_t d[2048];
            const ssize_t got = recv(m_media, d, sizeof(d), 0);
            if (got > 16 && d[3] == 3 && wire::Reader(d + 8, 4).U32() == from)
                return true;
        }
        return false;
    }

    size_t m_chatLines = 0;
    std::set<uint32_t> m_left;   // users whose leaving was announced
    std::vector<uint32_t> m_users; // the last user list
    bool m_joined = false;

private:
    static int MsLeft(std::chrono::steady_clock::time_point deadline)
    {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    }
    void OnCommand(const wire::Header& h, const std::vector<uint8_t>& payload)
    {
        if (h.type == wire::kJoinRoom && h.result == 1)
            m_joined = true;
        else if (h.type == 808)
            ++m_chatLines;
        else if (h.type == wire::kUserOffline)
            m_left.insert(h.sender);
        else if (h.type == wire::kRoomUsers) {
            // Entries: u32 id, u16 server, u8 role, u8 sex, u8 0, nickname, user name.
            m_users.clear();
            wire::Reader r(payload.data(), payload.size());
            while (r.Remaining() >= 9) {
                const uint32_t id = r.U32();
                r.Take(5);
                r.String();
                r.String();
                if (r.Ok())
                    m_users.push_back(id);
            }
        }
    }

    uint32_t m_userId;
    int m_fd = -1;
    int m_media = -1;
    sockaddr_in m_node{};
    std::vector<uint8_t> m_in;
    wire::Joiner m_joiner;
};

} // namespace

// Four members, one of whom stops reading (a client stopped in a debugger or
// by SIGSTOP) while the teacher chats: the other two keep getting every line
// and each other's audio through the relay, the stopped member is dropped
// once its queue passes the bound, and a newcomer joins the room.
TEST(RoomStallTest, AStoppedClientHoldsUpNeitherChatNorMediaNorANewcomer)
{
    testsupport::Watchdog watchdog{60};
    constexpr uint32_t kRoom = 31;
    constexpr size_t kLineBytes = 60000;
    constexpr size_t kLines = 200; // 12 MB: far past the stopped member's window and queue
    CTestPeer peer;
    ASSERT_TRUE(peer.Start());
    streamrelay::CStreamRelay relay; // stops before the peer
    const uint16_t node = streamrelay::ServeAsPeerStreamNode(relay, peer);
    ASSERT_NE(node, 0);
    ASSERT_TRUE(relay.Start());

    RawMember teacher(peer.RegPort(), node, 1), a(peer.RegPort(), node, 2), b(peer.RegPort(), node, 3);
    RawMember stopped(peer.RegPort(), node, 4, true);
    for (RawMember* m : {&teacher, &a, &b, &stopped})
        ASSERT_TRUE(m->Join(kRoom));
    // From here on the stopped member reads nothing.

    size_t delivered = 0;
    for (; delivered < kLines; ++delivered) {
        std::vector<uint8_t> line(kLineBytes, static_cast<uint8_t>(delivered));
        const bool sent = teacher.Send(808, line, kRoom);
        const bool heard = sent && a.WaitUntil([&] { return a.m_chatLines > delivered; }, 3000) &&
                           b.WaitUntil([&] { return b.m_chatLines > delivered; }, 3000);
        teacher.Drain();
        if (!heard)
            break;
    }
    EXPECT_EQ(delivered, kLines) << "the chat stopped for everyone";
    EXPECT_TRUE(a.WaitUntil([&] { return a.m_left.count(4) == 1; }, 3000)) << "the stopped member was never dropped";

    // Audio between the three who listen: each hears the other two.
    RawMember* listeners[] = {&teacher, &a, &b};
    for (RawMember* m : listeners)
        m->SendMedia(1, kRoom); // hello
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint32_t ids[] = {1, 2, 3};
    for (int from = 0; from < 3; ++from) {
        listeners[from]->SendMedia(3, kRoom);
        for (int to = 0; to < 3; ++to) {
            if (to == from)
                continue;
            EXPECT_TRUE(listeners[to]->ReceiveAudioFrom(ids[from], 1000)) << ids[from] << " -> " << ids[to];
        }
    }

    // A newcomer gets in and finds the room as it is now.
    RawMember late(peer.RegPort(), node, 5);
    ASSERT_TRUE(late.Join(kRoom)) << "the newcomer was kept out";
    ASSERT_TRUE(late.Send(wire::kRoomUsers, {}, kRoom));
    EXPECT_TRUE(late.WaitUntil([&] { return !late.m_users.empty(); }, 3000));
    EXPECT_EQ(late.m_users, (std::vector<uint32_t>{1, 2, 3, 5}));

    stopped.Close(); // lets a peer that blocked on it go on, so that it can stop
}
