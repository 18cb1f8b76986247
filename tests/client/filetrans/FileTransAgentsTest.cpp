// Which engine the agents choose, and what a failed start leaves behind.
#include "FileTransTestUtil.h"

#include "client/filetrans/CxTCPFileRcver.h"
#include "client/filetrans/CxTCPFileSender.h"
#include "client/filetrans/CxUDPP2PFileRcver.h"
#include "client/filetrans/CxUDPP2PFileTrans.h"
#include "client/core/TextHelpers.h"
#include "client/filetrans/FileRecvAgent.h"
#include "client/filetrans/FileSendAgent.h"
#include "testing/fileserver/TestFileServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The UDP engines only for a kind other than 2, 3 and 4 on a real socket.
TEST(FileTransAgents, EngineChoiceTable)
{
    // Both conditions have to hold for UDP: kinds 2, 3 and 4 use TCP even with a real socket, and
    // kind 0 uses TCP when there is none.
    struct Case
    {
        uint8_t kind;
        bool realSocket;
        bool udp;
    } cases[] = {
        {0, true, true}, {1, true, true}, {5, true, true},
        {2, true, false}, {3, true, false}, {4, true, false},
        {0, false, false}, {3, false, false},
    };
    CShortTimings timings;
    CTestFileServer server;
    ASSERT_TRUE(server.Start());
    // Gives the TCP cases a file to ask for under the id and size used below. The UDP cases start
    // with 1 although no UDP peer answers on that port, as the start does not wait for one.
    server.AddFile(9, MakeContent(100, 1));
    std::string folder = MakeTempFolder("agents");
    for (const Case& c : cases) {
        int udp = socket(AF_INET, SOCK_DGRAM, 0);
        FileRecvAgent agent;
        agent.SetPeerAddr(c.realSocket ? udp : 0, CTestFileServer::LoopbackIp(), server.GetPort(), Utf8ToWideString(folder));
        FileTransDescriptor desc;
        desc.m_fileId = 9;
        desc.m_size = 100;
        desc.m_transKind = c.kind;
        strcpy(desc.m_name, "nine.bin");
        EXPECT_EQ(agent.StartRecv(desc), 1) << int(c.kind);
        CxFileTransBase* engine = agent.GetEngine();
        // The two casts together also rule out a missing engine, for which one of them would fail.
        EXPECT_EQ(dynamic_cast<CxUDPP2PFileRcver*>(engine) != nullptr, c.udp) << int(c.kind);
        EXPECT_EQ(dynamic_cast<CxTCPFileRcver*>(engine) != nullptr, !c.udp) << int(c.kind);
        agent.Stop();
        EXPECT_EQ(agent.GetEngine(), nullptr);
        // The agent was given this descriptor, so it is closed only after Stop.
        close(udp);
    }
    // A real socket is a value above 0; both 0 and -1 count as none.
    EXPECT_TRUE(UsesUdpEngine(0, 7));
    EXPECT_FALSE(UsesUdpEngine(0, -1));
    EXPECT_FALSE(UsesUdpEngine(0, 0));
}

TEST(FileTransAgents, FailedStartsStopTheAgent)
{
    CShortTimings timings;
    CTestFileServer gone;
    ASSERT_TRUE(gone.Start());
    uint16_t port = gone.GetPort();
    gone.Stop();

    FileSendAgent send;
    send.SetStun(0, CTestFileServer::LoopbackIp(), port);
    FileTransDescriptor desc;
    desc.m_transKind = 3;
    // The file does not exist either, yet the result is -2, so the connection is tried before the
    // file is opened.
    EXPECT_EQ(send.StartSend(L"/no/such/file", desc), -2); // no connection
    EXPECT_EQ(send.GetEngine(), nullptr);

    CTestFileServer server;
    ASSERT_TRUE(server.Start());
    // The same agent is used again, which shows that a failed start does not block the next one.
    send.SetStun(-1, CTestFileServer::LoopbackIp(), server.GetPort());
    EXPECT_EQ(send.StartSend(L"/no/such/file", desc), -3); // the file cannot be opened
    EXPECT_EQ(send.GetEngine(), nullptr);

    FileRecvAgent recv;
    recv.SetPeerAddr(-1, CTestFileServer::LoopbackIp(), port, Utf8ToWideString(MakeTempFolder("agents_fail")));
    desc.m_fileId = 3;
    desc.m_size = 10;
    // The receiving agent reports a refused connection as -3, the value that means an unopened
    // file when sending.
    EXPECT_EQ(recv.StartRecv(desc), -3);
    EXPECT_EQ(recv.GetEngine(), nullptr);
}

} // namespace
