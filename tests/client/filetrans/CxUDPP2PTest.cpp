// The UDP peer engines: pacing and loss handling, datagram checks, and a
// whole transfer through a lossy relay on loopback.
#include "FileTransTestUtil.h"

#include "client/core/TextHelpers.h"
#include "client/filetrans/CxUDPP2PFileRcver.h"
#include "client/filetrans/CxUDPP2PFileTrans.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr UINT kMsg = WM_USER + 140;

// Takes the port in host order. The result of inet_pton is not checked, so ip has to be a valid
// dotted address; otherwise the address stays 0.0.0.0.
sockaddr_in Addr(const char* ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// Builds a whole datagram, a 19-byte header and then the payload. File, room and user id keep
// their defaults, and the length field has 16 bits, so a payload may have at most 65535 bytes.
std::vector<uint8_t> Frame(uint8_t type, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> f(19 + payload.size());
    FileTransHeader h;
    h.m_type = type;
    h.m_payloadLen = static_cast<uint16_t>(payload.size());
    EncodeHeader(h, f.data());
    std::copy(payload.begin(), payload.end(), f.begin() + 19);
    return f;
}

std::vector<uint8_t> RangePayload(int64_t offset, int64_t length)
{
    std::vector<uint8_t> p(16);
    EncodeRange(FileTransRange{offset, length}, p.data());
    return p;
}

// Forwards datagrams between a sender (side A) and a receiver (side B),
// dropping every nth datagram from the sender.
class CLossyRelay
{
public:
    // dropEvery is used as a divisor and must not be 0; with 1 nothing from the sender would get
    // through. The thread starts last, when both sockets are bound.
    explicit CLossyRelay(int dropEvery) : m_dropEvery(dropEvery)
    {
        m_a = Bound();
        m_b = Bound();
        m_thread = std::thread(&CLossyRelay::Run, this);
    }
    // The thread is joined before the sockets are closed, since it would otherwise poll
    // descriptors that are gone or already reused. It sees the flag within one poll timeout, about
    // 20 ms.
    ~CLossyRelay()
    {
        m_running = false;
        m_thread.join();
        close(m_a);
        close(m_b);
    }
    uint16_t PortA() const { return Port(m_a); }
    uint16_t PortB() const { return Port(m_b); }
    int Dropped() const { return m_dropped; }

private:
    // Binding to port 0 lets the system pick a free port, which Port then reads back from the
    // socket.
    static int Bound()
    {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = Addr("127.0.0.1", 0);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        // Asks for a 4 MiB receive buffer so that a burst is less likely to overflow it. Such
        // losses would come on top of the planned ones and not show in Dropped.
        int size = 4 << 20;
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        return s;
    }
    static uint16_t Port(int s)
    {
        sockaddr_in a{};
        socklen_t len = sizeof(a);
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    // The relay learns both addresses from the traffic: the source of the latest datagram on one
    // side is where datagrams from the other side go. Until a side has been heard from, datagrams
    // meant for it are discarded without being counted in Dropped.
    void Run()
    {
        // Larger than any UDP payload, so no datagram is cut short on its way through.
        std::vector<uint8_t> buf(65536);
        sockaddr_in sender{}, receiver{};
        bool haveSender = false, haveReceiver = false;
        int count = 0;
        while (m_running) {
            pollfd p[2] = {{m_a, POLLIN, 0}, {m_b, POLLIN, 0}};
            // A timeout and an error both lead back to the loop condition, which is how the thread
            // notices the end when there is no traffic.
            if (poll(p, 2, 20) <= 0)
                continue;
            for (int side = 0; side < 2; ++side) {
                if (!(p[side].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t len = sizeof(from);
                ssize_t n = recvfrom(side == 0 ? m_a : m_b, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n < 0)
                    continue;
                if (side == 0) {
                    sender = from;
                    haveSender = true;
                    // With 4, the sender's datagrams number 4, 8, 12 and so on are dropped. The
                    // sender's address has been noted by then, so a dropped datagram still tells
                    // the relay where to send replies.
                    if (++count % m_dropEvery == 0) {
                        ++m_dropped;
                        continue;
                    }
                    if (haveReceiver)
                        sendto(m_b, buf.data(), n, 0, reinterpret_cast<sockaddr*>(&receiver), sizeof(receiver));
                } else {
                    receiver = from;
                    haveReceiver = true;
                    if (haveSender)
                        sendto(m_a, buf.data(), n, 0, reinterpret_cast<sockaddr*>(&sender), sizeof(sender));
                }
            }
        }
    }

    int m_a, m_b;
    int m_dropEvery;
    // Counted by the relay thread while the test thread may read it.
    std::atomic<int> m_dropped{0};
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

// One datagram in four from the sender is lost, so the received file can only match if the two
// engines repair the gaps between them.
TEST(CxUDPP2P, TransferThroughALossyRelayEndsByteIdentical)
{
    // Default silence limits: a loaded machine must not pass for a silent peer.
    CLossyRelay relay(4);
    std::string folder = MakeTempFolder("udp");
    auto content = MakeContent(1000000, 9);
    WriteFileBytes(folder + "/source.bin", content);
    std::string into = MakeTempFolder("udp_in");

    CRecordingWindow sendWnd, recvWnd;
    CxUDPP2PFileTrans sender;
    sender.SetNotify(sendWnd.Handle(), kMsg);
    ASSERT_EQ(sender.Connect(-1, inet_addr("127.0.0.1"), relay.PortA()), 1);
    FileTransDescriptor sdesc;
    sdesc.m_fileId = 31;
    ASSERT_EQ(sender.SendFile(Utf8ToWideString(folder + "/source.bin"), &sdesc), 1);
    EXPECT_STREQ(sdesc.m_name, "source.bin");
    EXPECT_EQ(sdesc.m_size, 1000000);

    CxUDPP2PFileRcver receiver;
    receiver.SetNotify(recvWnd.Handle(), kMsg);
    ASSERT_EQ(receiver.InitRecv(-1, inet_addr("127.0.0.1"), relay.PortB(), Utf8ToWideString(into)), 1);
    FileTransDescriptor rdesc;
    // No server sits between the two ends, so the test gives the receiver the sender's file id and
    // size itself.
    rdesc.m_fileId = 31;
    rdesc.m_size = 1000000;
    strcpy(rdesc.m_name, "../../escaped.bin"); // only the base name is used
    ASSERT_EQ(receiver.RecvFile(&rdesc), 1);

    std::vector<FileTransStatus> recvRecords, sendRecords;
    ASSERT_TRUE(WaitForFinal(recvWnd, [&](LPARAM t, FileTransStatus& r) { return receiver.ClaimStatus(t, r); }, recvRecords, 15000));
    ASSERT_TRUE(WaitForFinal(sendWnd, [&](LPARAM t, FileTransStatus& r) { return sender.ClaimStatus(t, r); }, sendRecords, 15000));
    receiver.Stop();
    sender.Stop();
    // Without a single loss the test would pass without having tried any repair.
    EXPECT_GT(relay.Dropped(), 0);
    EXPECT_EQ(recvRecords.back().m_state, FT_STATE_RECV_DONE);
    EXPECT_EQ(sendRecords.back().m_state, FT_STATE_SEND_DONE) << "error " << sendRecords.back().m_error;
    // Checks the records before the last one: a percentage above 98 is kept back until the
    // transfer has ended. Writing i + 1 < size() avoids the wrap-around that size() - 1 would have
    // on an empty vector.
    for (size_t i = 0; i + 1 < recvRecords.size(); ++i)
        EXPECT_LE(recvRecords[i].m_percent, 98);
    // The folders in "../../escaped.bin" are thrown away, so the file ends up as escaped.bin
    // inside the target folder and not two levels above it.
    EXPECT_EQ(receiver.GetTargetPath(), Utf8ToWideString(into + "/escaped.bin"));
    EXPECT_EQ(Md5Hex(ReadFileBytes(into + "/escaped.bin")), Md5Hex(content));
}

// A sender whose peer is a given address; the request comes from the test.
class CUdpSenderFixture : public ::testing::Test
{
protected:
    // Starts the sender and then plays its peer by handing it a request for the whole file. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void StartSender(const char* peerIp)
    {
        // Serves both as the address the sender connects to and as the source of the delivered
        // datagrams. The two must be the same, because the sender ignores a done frame from any
        // other address.
        m_peer = Addr(peerIp, 9);
        std::string folder = MakeTempFolder("udp_send");
        WriteFileBytes(folder + "/f.bin", MakeContent(300000, 1));
        m_sender.SetNotify(m_wnd.Handle(), kMsg);
        ASSERT_EQ(m_sender.Connect(-1, m_peer.sin_addr.s_addr, 9), 1);
        FileTransDescriptor desc;
        ASSERT_EQ(m_sender.SendFile(Utf8ToWideString(folder + "/f.bin"), &desc), 1);
        Deliver(Frame(FILE_FRAME_REQUEST, RangePayload(0, -1)));
    }
    // Calls the engine directly instead of sending through a socket, so the frame has been handled
    // when the call returns and the caller can check the result at once.
    void Deliver(const std::vector<uint8_t>& f) { m_sender.OnDatagram(f.data(), f.size(), m_peer); }
    // The loss is a 16-bit percentage with the low byte first: 100 becomes 64 00 and 65535 becomes
    // FF FF.
    void Loss(uint16_t percent) { Deliver(Frame(FILE_FRAME_LOSS, {static_cast<uint8_t>(percent), static_cast<uint8_t>(percent >> 8)})); }

    CRecordingWindow m_wnd;
    CxUDPP2PFileTrans m_sender;
    sockaddr_in m_peer{};
};

// Loss reports move the pacing period; each row follows the one before.
TEST_F(CUdpSenderFixture, LossTablePublicNetwork)
{
    StartSender("192.0.2.1"); // a public address; nothing answers there
    EXPECT_FALSE(m_sender.IsPrivateNetwork());
    EXPECT_EQ(m_sender.GetPeriod(), 20u);
    EXPECT_EQ(m_sender.GetBlockSize(), 1400u);
    // Below 5 percent the period shrinks by 5 until it reaches 10; from 10 percent on it becomes
    // period x 100 / (100 - loss) + 5. The last two rows both count as 99: 10 x 100 / 1 + 5 =
    // 1005, and then 1005 x 100 / 1 + 5 = 100505. The rows build on each other, so inserting or
    // moving one changes the results after it.
    struct Step
    {
        uint16_t loss;
        uint32_t period;
    } steps[] = {
        {20, 30},   // 20 x 100 / 80 + 5
        {7, 30},    // 5 to 9: nothing
        {3, 25},
        {0, 20},
        {4, 15},
        {3, 10},
        {3, 10},    // not below 10
        {100, 1005}, // clamped to 99: no division by zero
        {65535, 100505},
    };
    for (const Step& s : steps) {
        Loss(s.loss);
        EXPECT_EQ(m_sender.GetPeriod(), s.period) << "loss " << s.loss;
    }
    // On a public network even the heaviest loss only changes the period, never the block size.
    EXPECT_EQ(m_sender.GetBlockSize(), 1400u);
}

TEST_F(CUdpSenderFixture, LossOnAPrivateNetworkSlowsAndHalvesTheBlock)
{
    StartSender("127.0.0.1");
    EXPECT_TRUE(m_sender.IsPrivateNetwork());
    EXPECT_EQ(m_sender.GetPeriod(), 5u);
    EXPECT_EQ(m_sender.GetBlockSize(), 49152u);
    // Heavy loss doubles the period, and if the result is above 10 it adds 10 more and halves the
    // block, down to 4096 at the least. So 30 becomes 60 + 10 = 70 with a block of 12288, and
    // later 150 becomes 300 + 10 = 310, where half of 6144 would be 3072 and the block stops at
    // 4096.
    struct Step
    {
        uint16_t loss;
        uint32_t period;
        size_t block;
    } steps[] = {
        {50, 10, 49152}, // doubled to 10: not above 10, nothing more
        {50, 30, 24576}, // 20, then +10 and half the block
        {3, 30, 24576},  // low loss does not speed up a private network
        {50, 70, 12288},
        {50, 150, 6144},
        {50, 310, 4096},
        {50, 630, 4096},
    };
    for (const Step& s : steps) {
        Loss(s.loss);
        EXPECT_EQ(m_sender.GetPeriod(), s.period) << "loss " << s.loss;
        EXPECT_EQ(m_sender.GetBlockSize(), s.block) << "loss " << s.loss;
    }
}

TEST_F(CUdpSenderFixture, DatagramChecks)
{
    StartSender("192.0.2.1");
    // A progress frame shorter than a record is dropped; a whole one is posted.
    Deliver(Frame(FILE_FRAME_PROGRESS, std::vector<uint8_t>(10, 0)));
    FileTransStatus progress;
    progress.m_fileId = 5;
    progress.m_percent = 40;
    std::vector<uint8_t> payload(24);
    EncodeStatus(progress, payload.data());
    Deliver(Frame(FILE_FRAME_PROGRESS, payload));
    // A done frame from anyone but the peer is ignored.
    auto done = Frame(FILE_FRAME_DONE, {});
    // Same address as the peer but port 10 instead of 9, so the check has to compare the port as
    // well.
    sockaddr_in stranger = Addr("192.0.2.1", 10);
    m_sender.OnDatagram(done.data(), done.size(), stranger);
    Deliver(done);
    Deliver(done);
    auto records = ClaimAll(m_wnd, [&](LPARAM t, FileTransStatus& r) { return m_sender.ClaimStatus(t, r); });
    // Five frames were delivered and two records remain. The short progress frame, the stranger's
    // done and the repeated done leave nothing behind.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].m_state, FT_STATE_PROGRESS);
    EXPECT_EQ(records[0].m_percent, 40);
    EXPECT_EQ(records[1].m_state, FT_STATE_SEND_DONE);
}

// A plain socket plays the peer, so the test decides exactly what the receiver hears. After the
// one offer, the failure must be reported a single time although the silence continues.
TEST(CxUDPP2P, ASilentPeerFailsTheReceiverOnce)
{
    CShortTimings timings;
    int peer = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Addr("127.0.0.1", 0);
    bind(peer, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(peer, reinterpret_cast<sockaddr*>(&a), &len);

    CRecordingWindow wnd;
    CxUDPP2PFileRcver receiver;
    receiver.SetNotify(wnd.Handle(), kMsg);
    ASSERT_EQ(receiver.InitRecv(-1, a.sin_addr.s_addr, ntohs(a.sin_port), Utf8ToWideString(MakeTempFolder("udp_silent"))), 1);
    FileTransDescriptor desc;
    desc.m_fileId = 8;
    desc.m_size = 1000;
    strcpy(desc.m_name, "s.bin");
    ASSERT_EQ(receiver.RecvFile(&desc), 1);

    // The peer answers the request once with an offer, then says nothing.
    std::vector<uint8_t> buf(100);
    sockaddr_in from{};
    pollfd p{peer, POLLIN, 0};
    // The receiver speaks first, and its request tells the test the address to which the offer
    // must go.
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    recvfrom(peer, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    // 147 zero bytes have the size of a real offer payload, a range and a descriptor, but no
    // content.
    auto offer = Frame(FILE_FRAME_OFFER, std::vector<uint8_t>(147, 0));
    sendto(peer, offer.data(), offer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof(from));

    std::vector<FileTransStatus> records;
    ASSERT_TRUE(WaitForFinal(wnd, [&](LPARAM t, FileTransStatus& r) { return receiver.ClaimStatus(t, r); }, records, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // several more silence checks
    auto more = ClaimAll(wnd, [&](LPARAM t, FileTransStatus& r) { return receiver.ClaimStatus(t, r); });
    receiver.Stop();
    // Closed only after the receiver has stopped, because a closed port on loopback is answered
    // with an ICMP error, which is not the same as silence.
    close(peer);
    EXPECT_EQ(records.back().m_state, FT_STATE_RECV_FAILED);
    // Silence has an error code of its own, -100, in the final record.
    EXPECT_EQ(records.back().m_error, -100);
    EXPECT_TRUE(more.empty());
}

} // namespace
