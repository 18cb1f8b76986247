// Session context: configuration file, language switch, sequence, pen, stream node.
#include "client/core/SessionContext.h"
#include "tests/support/TempDir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

// Checks how a session context fills itself from KiravoM.ini and the language files in its folder,
// and how it behaves afterwards: sequence numbers, pen saving, the choice of stream node and the
// life of the shared instance. The rows of the table are each written to a fresh folder and read
// by a new context, so they cannot affect one another. Tests that need no configuration name a
// folder that does not exist. The last test leaves the shared instance shut down for the whole
// process, so tests added here should build their own context.
struct IniCase
{
    const char* note;
    const char* ini;
    const wchar_t* host;
    const wchar_t* ip2;
    int port;
    int bitrate;
    uint16_t streamId; // 0: no configured stream node
    const char* streamIp;
    uint16_t streamPort;
};

// A row states the result for all the fields, so it also shows that one bad key leaves the others
// alone. Ports 70000 and 0 both fall back to 6789, and a bitrate of -5 to 0. The stream node is
// taken whole or not at all: port 0, id 0 or an address that does not parse leaves the id and the
// address at 0.
const IniCase kIniCases[] = {
    {"all keys", "[gateway]\nip=gw.example\nip2=10.0.0.2\nport=7000\n[bitrate]\nkbps=300\n"
                 "[StreamServer]\nid=3\nip=127.0.0.9\nport=802\n",
     L"gw.example", L"10.0.0.2", 7000, 300, 3, "127.0.0.9", 802},
    {"names without regard to case, blanks and quotes",
     "[GATEWAY]\n  IP = \"gw.example\"  \nPort=7001\n", L"gw.example", L"127.0.0.1", 7001, 0, 0, nullptr, 0},
    {"missing keys keep the defaults", "[gateway]\n", L"127.0.0.1", L"127.0.0.1", 6789, 0, 0, nullptr, 0},
    {"empty ip2 keeps the default", "[gateway]\nip=h\nip2=\n", L"h", L"127.0.0.1", 6789, 0, 0, nullptr, 0},
    {"port out of range", "[gateway]\nport=70000\n", L"127.0.0.1", L"127.0.0.1", 6789, 0, 0, nullptr, 0},
    {"port zero", "[gateway]\nport=0\n", L"127.0.0.1", L"127.0.0.1", 6789, 0, 0, nullptr, 0},
    {"bitrate not positive", "[bitrate]\nkbps=-5\n", L"127.0.0.1", L"127.0.0.1", 6789, 0, 0, nullptr, 0},
    {"stream node with port 0", "[StreamServer]\nid=3\nip=127.0.0.9\nport=0\n", L"127.0.0.1", L"127.0.0.1", 6789,
     0, 0, nullptr, 0},
    {"stream node with a bad address", "[StreamServer]\nid=3\nip=255.255.255.255x\nport=802\n", L"127.0.0.1",
     L"127.0.0.1", 6789, 0, 0, nullptr, 0},
    {"stream node with id 0", "[StreamServer]\nid=0\nip=127.0.0.9\nport=802\n", L"127.0.0.1", L"127.0.0.1", 6789,
     0, 0, nullptr, 0},
    {"comment lines ignored", "; [gateway] port=1\n[gateway]\n;port=1\nport=1234\n", L"127.0.0.1", L"127.0.0.1",
     1234, 0, 0, nullptr, 0},
    {"UTF-8 byte-order mark", "\xEF\xBB\xBF[gateway]\nip=bom.example\n", L"bom.example", L"127.0.0.1", 6789, 0, 0,
     nullptr, 0},
    {"a bad byte in a value costs one character", "[gateway]\nip=gw\xFF.example\nip2=10.0.0.3\n",
     L"gw\xFFFD.example", L"10.0.0.3", 6789, 0, 0, nullptr, 0},
};

TEST(SessionContextConfig, ReadsTableOfIniFiles)
{
    for (const IniCase& c : kIniCases) {
        SCOPED_TRACE(c.note);
        testsupport::TempDir dir;
        dir.Write("KiravoM.ini", c.ini);
        // The constructor reads the file, so the file has to be written first.
        CSessionContext context(dir.WPath());
        EXPECT_EQ(std::wstring(c.host), context.GetGatewayIp());
        EXPECT_EQ(std::wstring(c.ip2), context.GetGatewayIp2());
        EXPECT_EQ(c.port, context.m_gatewayPort);
        EXPECT_EQ(c.bitrate, context.m_videoBitrate);
        EXPECT_EQ(c.streamId, context.m_configuredStreamNode.m_id);
        EXPECT_EQ(ServerNodeRecord::kStream, context.m_configuredStreamNode.m_kind);
        if (c.streamIp) {
            // inet_addr gives the address in network byte order, and m_ip is held in that form;
            // the port is compared as a plain number.
            EXPECT_EQ(inet_addr(c.streamIp), context.m_configuredStreamNode.m_ip);
            EXPECT_EQ(c.streamPort, context.m_configuredStreamNode.m_port);
        } else {
            EXPECT_EQ(0u, context.m_configuredStreamNode.m_ip);
        }
    }
}

TEST(SessionContextConfig, NoFileKeepsEveryDefault)
{
    testsupport::TempDir dir;
    CSessionContext context(dir.WPath());
    EXPECT_EQ(6789, context.m_gatewayPort);
    EXPECT_EQ(0, context.m_videoBitrate);
    EXPECT_EQ(1120150128u, context.m_room.m_roomId);
    EXPECT_EQ(L"物理Abc20122210班", context.GetRoomName());
    EXPECT_EQ(L"480", context.m_room.m_duration);
    EXPECT_EQ(L"Marlox", context.m_room.m_teacher);
    EXPECT_EQ(14u, context.m_room.m_startTime.size());
    EXPECT_EQ(3, context.GetRole());
    EXPECT_EQ(PenRecord(), context.m_pen);
    EXPECT_EQ(320, context.m_smallVideoWidth);
    EXPECT_EQ(480, context.m_captureHeight);
    // A missing language file still gives a language object, with no texts in it. The check stops
    // the test before the pointer is used.
    ASSERT_NE(nullptr, context.GetLanguage());
    EXPECT_EQ(0u, context.GetLanguage()->GetCount());
}

TEST(SessionContextConfig, LanguageTypeSwitchesTheFile)
{
    struct
    {
        const char* type;
        const wchar_t* expected;
    } cases[] = {
        {"1", L"en"}, {"5", L"fr"}, {"7", L"zh"}, {"-1", L"zh"}, {"0", L"zh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        testsupport::TempDir dir;
        // The three files give text 1 a different value, so GetText(1) tells which of them was
        // loaded.
        dir.Write("Language/SimpleChinese", "1=zh\n");
        dir.Write("Language/English", "1=en\n");
        dir.Write("Language/French", "1=fr\n");
        dir.Write("KiravoM.ini", std::string("[language]\ntype=") + c.type + "\n");
        CSessionContext context(dir.WPath());
        EXPECT_EQ(std::wstring(c.expected), context.GetLanguage()->GetText(1));
    }
}

TEST(SessionContext, NextSequenceIsUniqueAcrossThreads)
{
    CSessionContext context(L"/nonexistent-folder/");
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    // Sized before the threads start, and each thread appends to its own element, so the vectors
    // need no lock; the joins come before the results are read.
    std::vector<std::vector<int32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                seen[t].push_back(context.NextSequence());
        });
    for (auto& th : threads)
        th.join();
    std::set<int32_t> all;
    for (auto& v : seen)
        all.insert(v.begin(), v.end());
    // 8 threads with 2000 numbers each make 16000. That many different values with a lowest of 1
    // and a highest of 16000 leave no room for a gap or a duplicate.
    EXPECT_EQ(static_cast<size_t>(kThreads * kEach), all.size());
    EXPECT_EQ(1, *all.begin());
    EXPECT_EQ(kThreads * kEach, *all.rbegin());
}

TEST(SessionContext, SetPenSavesOnlyChanges)
{
    CSessionContext context(L"/nonexistent-folder/");
    std::vector<PenRecord> saved;
    context.SetPenSaver([&](const PenRecord& pen) {
        saved.push_back(pen);
        return true;
    });
    context.SetPen(0xFF000000, 0, 3, 0); // the current pen
    EXPECT_TRUE(saved.empty());
    // The next four calls change one value each, and the fifth repeats the fourth. That makes four
    // saves, not five.
    context.SetPen(0xFFFF0000, 0, 3, 0);
    context.SetPen(0xFFFF0000, 1, 3, 0);
    context.SetPen(0xFFFF0000, 1, 5, 0);
    context.SetPen(0xFFFF0000, 1, 5, 9);
    context.SetPen(0xFFFF0000, 1, 5, 9);
    ASSERT_EQ(4u, saved.size());
    EXPECT_EQ((PenRecord {0xFFFF0000, 1, 5, 9}), saved.back());
    EXPECT_EQ(saved.back(), context.m_pen);
}

TEST(SessionContext, StreamNodePrefersCompleteConfiguredNode)
{
    CSessionContext context(L"/nonexistent-folder/");
    context.m_streamNode.m_id = 9;
    context.m_streamNode.m_ip = inet_addr("127.0.0.2");
    context.m_streamNode.m_port = 802;
    context.m_configuredStreamNode.m_id = 3;
    context.m_configuredStreamNode.m_ip = inet_addr("127.0.0.3");
    // The configured node has an id and an address but still port 0, so it counts as incomplete
    // and the other node, id 9, is used.
    EXPECT_EQ(9, context.GetStreamServerNode().m_id); // port 0
    context.m_configuredStreamNode.m_port = 900;
    EXPECT_EQ(3, context.GetStreamServerNode().m_id);
    // Taking the address away again makes the node incomplete, so the choice is made anew on each
    // call and not kept from the last one.
    context.m_configuredStreamNode.m_ip = 0;
    EXPECT_EQ(9, context.GetStreamServerNode().m_id);
}

TEST(SessionContext, InstanceIsNotRebuiltAfterShutdown)
{
    CSessionContext* first = CSessionContext::GetInstance();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, CSessionContext::GetInstance());
    CSessionContext::DestroyInstance(CSessionContext::AfterDestroy::kRecreateOnUse);
    // The new instance is not compared with the first: it may well be built at the same address.
    CSessionContext* second = CSessionContext::GetInstance();
    ASSERT_NE(nullptr, second);
    // Without an argument the shutdown is final, so from here on GetInstance gives null and
    // callers that run late have to allow for it.
    CSessionContext::DestroyInstance();
    EXPECT_EQ(nullptr, CSessionContext::GetInstance());
    // The worker thread shows that the shutdown holds for the whole process, not just for the
    // thread that did it.
    std::thread worker([] { EXPECT_EQ(nullptr, CSessionContext::GetInstance()); });
    worker.join();
}

} // namespace
