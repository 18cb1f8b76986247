// A whole login against a server that knows only the wire layouts: every
// datagram and frame the client sends is compared byte for byte with bytes
// written out by hand, and every answer is hand-written too. No peer code and
// no client codec builds or reads these bytes.
#include "client/protocol/ProtocolMgr.h"
#include "tests/client/protocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <map>
#include <thread>

using namespace prototest;

namespace {

// Little-endian hex of a 16-bit number, for the ports known only at run time.
std::string Le16(uint16_t v)
{
    return ToHex({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}

int BoundUdp(uint16_t& port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// The gateway (800, 801) and three stream nodes (802 echo) on UDP sockets of
// their own, served by one thread from hand-written answers.
class CLayoutServer
{
public:
    struct Probe
    {
        int node; // index into the stream sockets
        std::vector<uint8_t> bytes;
    };
    struct EchoValues
    {
        uint32_t counterA;
        uint32_t counterB;
        uint16_t value;
    };

    CLayoutServer()
    {
        m_gateway = BoundUdp(m_gatewayPort);
        for (int i = 0; i < 3; ++i)
            m_stream[i] = BoundUdp(m_streamPort[i]);
    }
    ~CLayoutServer()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
        close(m_gateway);
        for (int fd : m_stream)
            close(fd);
    }

    void Start(std::vector<uint8_t> gatewayReply, std::vector<uint8_t> listReply, const EchoValues (&echo)[3])
    {
        m_gatewayReply = std::move(gatewayReply);
        m_listReply = std::move(listReply);
        for (int i = 0; i < 3; ++i)
            m_echo[i] = echo[i];
        m_thread = std::thread([this] { Serve(); });
    }
    uint16_t GatewayPort() const { return m_gatewayPort; }
    uint16_t StreamPort(int i) const { return m_streamPort[i]; }

    std::vector<std::vector<uint8_t>> Requests()
    {
        std::lock_guard guard(m_lock);
        return m_requests;
    }
    std::vector<Probe> Probes()
    {
        std::lock_guard guard(m_lock);
        return m_probes;
    }

private:
    void Serve()
    {
        uint8_t buffer[2048];
        while (!m_quit) {
            pollfd fds[4] = {{m_gateway, POLLIN, 0}, {m_stream[0], POLLIN, 0}, {m_stream[1], POLLIN, 0},
                             {m_stream[2], POLLIN, 0}};
            if (poll(fds, 4, 20) <= 0)
                continue;
            for (int i = 0; i < 4; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t fromLen = sizeof(from);
                ssize_t got = recvfrom(fds[i].fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
                if (got <= 0)
                    continue;
                std::vector<uint8_t> in(buffer, buffer + got);
                std::vector<uint8_t> out;
                {
                    std::lock_guard guard(m_lock);
                    if (i == 0) {
                        m_requests.push_back(in);
                        out = in.size() >= 2 && in[0] == 0x20 ? m_gatewayReply : m_listReply;
                    } else {
                        m_probes.push_back({i - 1, in});
                        out = in;
                        // The echo: counter A at 28, counter B at 32, a value at 36.
                        const EchoValues& e = m_echo[i - 1];
                        if (out.size() >= 38) {
                            for (int b = 0; b < 4; ++b) {
                                out[28 + b] = static_cast<uint8_t>(e.counterA >> (8 * b));
                                out[32 + b] = static_cast<uint8_t>(e.counterB >> (8 * b));
                            }
                            out[36] = static_cast<uint8_t>(e.value);
                            out[37] = static_cast<uint8_t>(e.value >> 8);
                        }
                    }
                }
                sendto(fds[i].fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
            }
        }
    }

    int m_gateway = -1;
    uint16_t m_gatewayPort = 0;
    int m_stream[3] = {-1, -1, -1};
    uint16_t m_streamPort[3] = {};
    EchoValues m_echo[3] = {};
    std::vector<uint8_t> m_gatewayReply;
    std::vector<uint8_t> m_listReply;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_requests;
    std::vector<Probe> m_probes;
};

} // namespace

TEST(LoginWireTest, TheLoginAndTheFirstQueriesSpeakTheLayoutsByteForByte)
{
    setenv("TZ", "UTC", 1);
    tzset();
    CRecordingWindow window;
    auto ctx = MakeContext(window.Handle(), 7, 12);
    ctx->m_gatewayIp2.clear();
    ctx->m_self.m_nickName = L"Zo\u00eb";
    ctx->m_self.m_userName = L"ann7";
    ctx->m_self.m_role = 1;
    ctx->m_self.m_sex = 2;
    ctx->m_room.m_maxAud = 500;
    ctx->m_room.m_maxAtt = 30;
    ctx->m_room.m_maxHost = 2;
    ctx->m_room.m_startTime = L"20240102030405"; // 1704164645 = 0x65937d25 in UTC
    ctx->m_room.m_duration = L"45";

    CLoopbackServer reg;
    CLayoutServer server;
    const std::string header1of1 = " 0000 01 01"; // message id 0, fragment 1 of 1
    // Server list: five 17-byte nodes {u16 id, u8 kind, u32 IPv4, u16 port, u16 group,
    // u16 rank, u16 network class, u16 unused}. Group 1 has one node of class 0;
    // group 2 has two of class 1, the second of the higher rank.
    const std::string nodes = "1100 01 7f000001 " + Le16(reg.Port()) + " 0000 0000 0000 0000" + // registration
                              "2100 02 7f000001 " + Le16(server.StreamPort(0)) + " 0100 0100 0000 0000" + // A1
                              "3100 02 7f000001 " + Le16(server.StreamPort(1)) + " 0200 0100 0100 0000" + // B1
                              "3200 02 7f000001 " + Le16(server.StreamPort(2)) + " 0200 0200 0100 0000" + // B2
                              "4100 03 7f000001 a00f 0000 0000 0000 0000";                                // file, 4000
    // Header: 0 type, 2 marker, 4 length, 6 result, 8 message id, 10 number, 11 count,
    // 12 sender, 16 node, 18 destination, 22 reserved.
    const std::vector<uint8_t> gatewayReply =
        Hex("2003 ffff 0900 30f8" + header1of1 + " 00000000 0000 00000000 0000  000000000000000000");
    const std::vector<uint8_t> listReply =
        Hex("2103 ffff 5500 0100" + header1of1 + " 00000000 0000 00000000 0000  " + nodes);
    // B2 echoes counter B equal to counter A, so it never ranks before B1.
    const CLayoutServer::EchoValues echo[3] = {{1000, 990, 7}, {1000, 990, 7}, {1000, 1000, 7}};
    server.Start(gatewayReply, listReply, echo);

    CProtocolMgr mgr(ctx.get());
    mgr.ConnectServer(L"127.0.0.1", L"2.0.1.17", server.GatewayPort());
    auto connect = window.WaitFor(WM_CLASSROOM_CONNECT_RESULT);
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->wParam, 1u);
    EXPECT_EQ(connect->lParam, 0);

    // The gateway request (33 bytes) and the server-list request (30 bytes).
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(ToHex(requests[0]), ToHex(Hex("2003 ffff 0900 0000" + header1of1 + " 00000000 0000 00000000 0000"
                                            "  0200 0000 0100 1100 01"))); // version 2.0.1.17, then 1
    EXPECT_EQ(ToHex(requests[1]), ToHex(Hex("2103 ffff 0600 0000" + header1of1 + " 00000000 0000 00000000 0000"
                                            "  0c000000 f401"))); // room 12, maxAud 500

    // The probes: 8 each to the candidates A1 and B2 (ascending groups, sequence 2
    // and 3), then 5 each to the members of group 2 in list order (4 and 5).
    // 0 u16 802, 2 u16 0, 4 u16 1376, 6 u16 0, 8 u16 sequence, 10 index, 11 count,
    // 12 u32 100, 16 u16 100, 18 u32 0, 22 u16 0, 24 u32 send time, 28.. zero.
    struct Burst
    {
        int node;
        uint16_t sequence;
        uint8_t count;
    } const bursts[] = {{0, 2, 8}, {2, 3, 8}, {1, 4, 5}, {2, 5, 5}};
    std::map<uint16_t, std::vector<CLayoutServer::Probe>> bySequence;
    for (const auto& p : server.Probes())
        bySequence[p.bytes.size() >= 10 ? static_cast<uint16_t>(p.bytes[8] | (p.bytes[9] << 8)) : 0].push_back(p);
    ASSERT_EQ(bySequence.size(), std::size(bursts));
    for (const Burst& b : bursts) {
        SCOPED_TRACE("burst " + std::to_string(b.sequence));
        const auto& probes = bySequence[b.sequence];
        ASSERT_EQ(probes.size(), b.count);
        for (size_t i = 0; i < probes.size(); ++i) {
            const std::vector<uint8_t>& d = probes[i].bytes;
            EXPECT_EQ(probes[i].node, b.node);
            ASSERT_EQ(d.size(), 1400u);
            const std::string head = "2203 0000 6005 0000 " + Le16(b.sequence) + ToHex({static_cast<uint8_t>(i + 1), b.count}) +
                                     " 64000000 6400 00000000 0000";
            EXPECT_EQ(ToHex({d.begin(), d.begin() + 24}), ToHex(Hex(head)));
            EXPECT_TRUE(std::equal(d.begin() + 24, d.begin() + 28, probes[0].bytes.begin() + 24)); // one send time
            EXPECT_TRUE(std::all_of(d.begin() + 28, d.end(), [](uint8_t v) { return v == 0; }));
        }
    }
    EXPECT_EQ(ctx->m_regNode.m_id, 0x11);
    EXPECT_EQ(ctx->m_streamNode.m_id, 0x31);
    EXPECT_EQ(ctx->m_fileNode.m_id, 0x41);
    EXPECT_EQ(ctx->m_fileNode.m_port, 4000);

    // The join on the command channel: header from user 7 over node 0x11 to room 12,
    // then the join record:
    //   0 room 12, maxAud 500, maxAtt 30, maxHost 2, state 1, start time, duration 45, mode ffff
    //  23 user 7   27 node 0x11   29 role 1   30 sex 2   31 1   32 nickname "Zoë", user name "ann7"
    ASSERT_TRUE(reg.Accept());
    auto join = reg.ReadFrames(1);
    ASSERT_EQ(join.size(), 1u);
    EXPECT_EQ(ToHex(join[0]),
              ToHex(Hex("2303 ffff 2c00 0000" + header1of1 + " 07000000 1100 0c000000 0000"
                        "  0c000000 f401 1e00 0200 01 257d936500000000 2d00 ffff"
                        "  07000000 1100 01 02 01  0400 5a6fc3ab  0400 616e6e37")));

    // The join reply: room state block (class begun, mode 3), 17 bytes of live
    // state, notation id 42.
    ASSERT_TRUE(reg.Write(Hex("2303 ffff 2c00 0100 0100 01 01 00000000 0000 0c000000 0000"
                              "  0c000000 f401 1e00 0200 02 257d936500000000 2d00 0300"
                              "  09 0100 0300000000000000 41 0200 42 01 40  2a000000")));
    auto joined = window.WaitFor(WM_CLASSROOM_JOIN_ROOM_RESULT);
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->wParam, 1u);
    const auto& reply = *reinterpret_cast<const JoinRoomReply*>(joined->lParam);
    EXPECT_EQ(+reply.m_room.m_roomId, 12u);
    EXPECT_EQ(+reply.m_room.m_classState, 2);
    EXPECT_EQ(+reply.m_room.m_startTime, 1704164645);
    EXPECT_EQ(+reply.m_room.m_mode, 3);
    EXPECT_EQ(ToHex({reply.m_livingState, reply.m_livingState + 17}),
              ToHex(Hex("09 0100 0300000000000000 41 0200 42 01 40")));
    EXPECT_EQ(+reply.m_notationId, 42u);

    // The first queries after the join, empty and to the room: 826, 819, 804.
    CCmdProtocol& channel = *mgr.GetCmdProtocol();
    for (uint16_t type : {826, 819, 804})
        ASSERT_TRUE(channel.SendCommand(type, nullptr, 0, 12));
    auto queries = reg.ReadFrames(3);
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(ToHex(queries[0]), ToHex(Hex("3a03 ffff 0000 0000" + header1of1 + " 07000000 1100 0c000000 0000")));
    EXPECT_EQ(ToHex(queries[1]), ToHex(Hex("3303 ffff 0000 0000" + header1of1 + " 07000000 1100 0c000000 0000")));
    EXPECT_EQ(ToHex(queries[2]), ToHex(Hex("2403 ffff 0000 0000" + header1of1 + " 07000000 1100 0c000000 0000")));

    // 826: i64 id, i64 size, 16 bytes MD5, u32 uploader, i16 name length, name.
    ASSERT_TRUE(reg.Write(Hex("3a03 ffff 2b00 0100 0200 01 01 00000000 0000 0c000000 0000"
                              "  0807060504030201 e803000000000000 0123456789abcdeffedcba9876543210 09000000 0500 612e706466")));
    // 819: a pen entry {op/kind, u32 user, colour index, width, style, u32 sequence}
    // and a stroke {op/kind, u32 user, u16 page, u32 sequence, u64 document, kind,
    // u16 width, u16 height, u16 count, points}.
    ASSERT_TRUE(reg.Write(Hex("3303 ffff 2e00 0100 0300 01 01 00000000 0000 0c000000 0000"
                              "  01 09000000 03 02 00 05000000"
                              "  12 09000000 0100 06000000 0000000000000000 00 2003 5802 0200 0a00 1400 1e00 2800")));
    // 804: {u32 user, u16 server, role, sex, a byte not read, nickname, user name} twice.
    ASSERT_TRUE(reg.Write(Hex("2403 ffff 2900 0100 0400 01 01 00000000 0000 0c000000 0000"
                              "  07000000 1100 01 02 00 0400 5a6fc3ab 0400 616e6e37"
                              "  09000000 1100 03 01 ff 0300 426f62 0400 626f6239")));

    auto docs = window.WaitFor(WM_CLASSROOM_DOC_LIST);
    ASSERT_TRUE(docs);
    const auto& docList = *reinterpret_cast<const DocFileList*>(docs->lParam);
    ASSERT_EQ(docList.size(), 1u);
    EXPECT_EQ(docList[0]->m_fileId, 0x0102030405060708);
    EXPECT_EQ(docList[0]->m_fileSize, 1000);
    EXPECT_EQ(docList[0]->m_md5, L"1032547698badcfeefcdab8967452301");
    EXPECT_EQ(docList[0]->m_uploaderId, 9u);
    EXPECT_EQ(docList[0]->m_fileName, L"a.pdf");

    auto paint = window.WaitFor(WM_CLASSROOM_PAINT_LIST);
    ASSERT_TRUE(paint);
    const auto& entries = *reinterpret_cast<const PaintEntryList*>(paint->lParam);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_TRUE(entries[0]->m_pen);
    EXPECT_EQ(entries[0]->m_pen->m_colourIndex, 3);
    EXPECT_EQ(entries[0]->m_pen->m_width, 2);
    EXPECT_EQ(+entries[0]->m_pen->m_sequence, 5u);
    ASSERT_TRUE(entries[1]->m_shape);
    EXPECT_EQ(entries[1]->m_userId, 9u);
    EXPECT_EQ(entries[1]->m_shape->m_page, 1);
    EXPECT_EQ(entries[1]->m_shape->m_sequence, 6u);
    EXPECT_EQ(entries[1]->m_shape->m_width, 800);
    EXPECT_EQ(entries[1]->m_shape->m_height, 600);
    ASSERT_EQ(entries[1]->m_shape->m_points.size(), 2u);
    EXPECT_EQ(entries[1]->m_shape->m_points[1].x, 30);
    EXPECT_EQ(entries[1]->m_shape->m_points[1].y, 40);

    auto users = window.WaitFor(WM_CLASSROOM_ROOM_USERS);
    ASSERT_TRUE(users);
    ASSERT_EQ(users->wParam, 1u);
    const auto& list = *reinterpret_cast<const ParticipantList*>(users->lParam);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->m_nickName, L"Zo\u00eb");
    EXPECT_EQ(list[1]->m_userId, 9u);
    EXPECT_EQ(list[1]->m_serverId, 0x11);
    EXPECT_EQ(list[1]->m_role, 3);
    EXPECT_EQ(list[1]->m_sex, 1);
    EXPECT_EQ(list[1]->m_nickName, L"Bob");
    EXPECT_EQ(list[1]->m_userName, L"bob9");
    mgr.Stop();
}

// A gateway answer is known by its length (24 + its length field, more than 32
// bytes) and its result alone: 1 and 0xF830 let the client run, every other
// result asks for an update with the URL at the start of the payload.
TEST(LoginWireTest, GatewayAnswersAreReadByTheirResultWhateverTheirType)
{
    struct Case
    {
        const char* name;
        const char* reply; // the whole datagram
        const wchar_t* updateUrl; // nullptr: the run goes on to the server list
    } const cases[] = {
        {"type 0, result 0xF830 runs", "0000 ffff 0900 30f8 0000 0101 00000000 0000 00000000 0000  000000000000000000",
         nullptr},
        {"type 800, result 1 runs", "2003 ffff 0900 0100 0000 0101 00000000 0000 00000000 0000  000000000000000000",
         nullptr},
        {"result 0 asks for an update", "2003 ffff 0900 0000 0000 0101 00000000 0000 00000000 0000  0700 687474703a2f2f",
         L"http://"},
        {"type 0, result 0xF831", "0000 ffff 0a00 31f8 0000 0101 00000000 0000 00000000 0000  0800 68747470733a2f2f",
         L"https://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingWindow window;
        auto ctx = MakeContext(window.Handle());
        ctx->m_gatewayIp2.clear();
        CLayoutServer server;
        // A refused server list ends a run that gets that far.
        const CLayoutServer::EchoValues echo[3] = {};
        server.Start(Hex(c.reply), Hex("2103 ffff 0000 0000 0000 0101 00000000 0000 00000000 0000"), echo);
        CProtocolMgr mgr(ctx.get());
        mgr.ConnectServer(L"127.0.0.1", L"1.0.0.1", server.GatewayPort());
        if (c.updateUrl) {
            auto update = window.WaitFor(WM_CLASSROOM_UPDATE_APP);
            ASSERT_TRUE(update);
            EXPECT_EQ(reinterpret_cast<const UpdateNoticeRecord*>(update->lParam)->m_url, c.updateUrl);
            EXPECT_EQ(server.Requests().size(), 1u);
        } else {
            auto connect = window.WaitFor(WM_CLASSROOM_CONNECT_RESULT);
            ASSERT_TRUE(connect);
            EXPECT_EQ(connect->lParam, -999);
            EXPECT_EQ(server.Requests().size(), 2u);
        }
        mgr.Stop();
    }
}
