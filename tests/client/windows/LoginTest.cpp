// The login from the launch URL to the joined room against the loopback test
// peer: the login window's texts for a bad URL, a silent gateway and a failed
// update start; the first join; a lost connection, the reconnection and the
// role restored; and the update start line.
#include "tests/client/windows/WindowsTestSupport.h"

#include "client/controls/StudentList.h"
#include "client/protocol/ProtocolMgr.h"
#include "client/windows/LoginWnd.h"
#include "testing/TestPeer.h"

#include <memory>

namespace {

using namespace wintest;
using DuiLib::CControlUI;

constexpr uint32_t kRoom = 31337;
constexpr uint32_t kUser = 77;

CLoginWnd* LoginWindow()
{
    return dynamic_cast<CLoginWnd*>(platform::ui::WindowFromHandle(FindWindowW(CLoginWnd::kClassName, nullptr)));
}

std::wstring LoginText()
{
    CLoginWnd* login = LoginWindow();
    CControlUI* info = login ? login->GetPaintManager()->FindControl(L"Information") : nullptr;
    return info ? info->GetText() : L"<no login window>";
}

class LoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::UseSourceSkins();
        UseEnglish();
        ASSERT_TRUE(m_peer.Start());
        CSessionContext* ctx = CSessionContext::GetInstance();
        ctx->m_gatewayHost = L"127.0.0.1";
        ctx->m_gatewayIp2.clear();
        ctx->m_gatewayPort = m_peer.GatewayPort();
        CProtocolMgr::Timing timing;
        timing.replyWaitMs = 20;
        timing.gatewayLimitMs = 400;
        timing.probeWaitMs = 400;
        m_manager = std::make_unique<CProtocolMgr>();
        m_manager->SetTiming(timing);
    }
    void TearDown() override
    {
        if (m_hwnd && IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        if (HWND login = FindWindowW(CLoginWnd::kClassName, nullptr))
            DestroyWindow(login);
        PumpUntilClosed(m_hwnd);
        m_manager->Stop();
    }

    // The main window as the application object makes it, then the login.
    void Start(const std::wstring& launchUrl)
    {
        CSessionContext* ctx = CSessionContext::GetInstance();
        ctx->m_commandLine = launchUrl;
        // Sonvia's calls are recorded: the audio/video session has tests of its own.
        m_wnd = new CMainWnd(std::make_unique<CProtocolLink>(m_manager.get()), &RecordingSonviaApi()); // deletes itself
        m_wnd->SetUpdaterPath(L"/nonexistent/Update");
        m_hwnd = m_wnd->Create(nullptr, L"", 0x10CF0000, 0x60000, 0, 0, 0, 0);
        ASSERT_NE(m_hwnd, nullptr);
        ctx->m_mainWnd = m_hwnd;
        m_wnd->StartLogin();
        EXPECT_NE(LoginWindow(), nullptr);
        EXPECT_FALSE(IsWindowVisible(m_hwnd));
    }
    static std::wstring Url(int roleType)
    {
        return L" Kiravop://roomid=" + std::to_wstring(kRoom) + L"&username=ann&userid=" + std::to_wstring(kUser) +
               L"&roletype=" + std::to_wstring(roleType);
    }
    CControlUI* Find(const wchar_t* name) { return m_wnd->GetPaintManager()->FindControl(name); }
    std::wstring LastLine()
    {
        std::vector<std::wstring> lines = OutputLines(m_wnd);
        return lines.empty() ? std::wstring() : lines.back();
    }

    uitest::Watchdog m_watchdog{60};
    testpeer::CTestPeer m_peer;
    std::unique_ptr<CProtocolMgr> m_manager; // outlives the main window, which stops it
    CMainWnd* m_wnd = nullptr;
    HWND m_hwnd = nullptr;
};

struct FailureCase
{
    const char* what;
    std::wstring url;
    std::function<void(testpeer::CTestPeer&)> script;
    int textId;
    bool gatewayAsked;
};

TEST_F(LoginTest, FailuresBeforeTheJoinEndAsATextInTheLoginWindow)
{
    const FailureCase kCases[] = {
        {"launch URL without a role type", L" Kiravop://roomid=5&username=ann&userid=7", [](auto&) {}, 12, false},
        {"no launch URL", L"", [](auto&) {}, 10, false},
        {"silent gateway", Url(4), [](testpeer::CTestPeer& p) { p.SetGatewaySilent(true); }, 13, true},
        {"update demanded, no updater", Url(4),
         [](testpeer::CTestPeer& p) { p.SetGatewayReply(0xF831, "http://127.0.0.1/KiravoSetup.exe"); }, 18, true},
    };
    for (const FailureCase& c : kCases) {
        SCOPED_TRACE(c.what);
        c.script(m_peer);
        Start(c.url);
        const std::wstring expected = Text(c.textId);
        EXPECT_TRUE(uitest::PumpUntil([&] { return LoginText() == expected; }, 8000)) << LoginText().size();
        // The dots stop with the failure, and the window stays until closed.
        CLoginWnd* login = LoginWindow();
        ASSERT_NE(login, nullptr);
        EXPECT_FALSE(login->GetPaintManager()->FindControl(L"TimerLabel")->IsVisible());
        EXPECT_EQ(m_peer.GatewayRequests() > 0, c.gatewayAsked);
        EXPECT_FALSE(m_wnd->IsJoined());
        if (c.textId == 13) {
            HWND lw = login->GetHWND();
            ASSERT_TRUE(platform::ui::SaveWindowPng(lw, std::string(KIRAVO_TEST_OUTPUT) + "/LoginWnd_failed.png"));
            // White surface, the status text in dark ink on it, the close cross in the caption.
            uitest::Picture shot = uitest::Grab(lw);
            const RECT& info = login->GetPaintManager()->FindControl(L"Information")->GetPos();
            EXPECT_TRUE(uitest::Near(shot.At(info.left + 2, info.top + 2), 0xFFFFFFFF));
            EXPECT_GT(uitest::CountInk(uitest::InkOf(shot, info, 0xFFFFFFFF)), 100);
            const RECT& close = login->GetPaintManager()->FindControl(L"closebtn")->GetPos();
            EXPECT_FALSE(uitest::Near(shot.At(close.left + 23, close.top + 20), 0xFFFFFFFF, 40));
        }
        // Its close button ends the client.
        uitest::Click(login->GetHWND(), login->GetPaintManager()->FindControl(L"closebtn"));
        EXPECT_TRUE(uitest::PumpUntil([this] { return !IsWindow(m_hwnd); }, 3000));
        EXPECT_EQ(FindWindowW(CLoginWnd::kClassName, nullptr), nullptr);
        PumpUntilClosed(m_hwnd);
        m_manager->Stop();
        m_peer.SetGatewaySilent(false);
        m_peer.SetGatewayReply(0xF830);
        UseEnglish();
        CSessionContext* ctx = CSessionContext::GetInstance();
        ctx->m_gatewayHost = L"127.0.0.1";
        ctx->m_gatewayIp2.clear();
        ctx->m_gatewayPort = m_peer.GatewayPort();
    }
    m_hwnd = nullptr;
}

TEST_F(LoginTest, JoinLostConnectionAndReconnectionRestoreTheRoleOfTheFirstJoin)
{
    Start(Url(1)); // the room's host: role 128
    ASSERT_TRUE(uitest::PumpUntil([this] { return m_wnd->IsJoined(); }, 10000)) << LoginText().size();
    EXPECT_TRUE(IsWindowVisible(m_hwnd));
    EXPECT_EQ(FindWindowW(CLoginWnd::kClassName, nullptr), nullptr);
    EXPECT_EQ(Find(L"ClassNameLabel")->GetText(), std::to_wstring(kRoom));
    EXPECT_TRUE(Find(L"ClassBeginBtn")->IsVisible());
    EXPECT_TRUE(Find(L"InputEdit")->IsEnabled());
    // The first queries follow the join: documents, annotations, users; the
    // user list fills the roster.
    ASSERT_TRUE(uitest::PumpUntil([this] { return Find(L"StudentCountLab")->GetText() == L"1 participant"; }, 5000));
    std::vector<uint16_t> types = m_peer.ReceivedTypes();
    std::vector<uint16_t> queries;
    for (uint16_t t : types)
        if (t == 826 || t == 819 || t == 804)
            queries.push_back(t);
    EXPECT_EQ(queries, (std::vector<uint16_t>{826, 819, 804}));

    // The role changes during the class, then the connection is lost.
    CSessionContext* ctx = CSessionContext::GetInstance();
    ASSERT_EQ(ctx->GetRole(), 128);
    ctx->m_self.m_role = 2;
    ASSERT_TRUE(m_peer.CloseUser(kUser));
    ASSERT_TRUE(uitest::PumpUntil([this] { return LastLine() == Text(21); }, 5000));
    EXPECT_FALSE(Find(L"InputEdit")->IsEnabled());
    EXPECT_FALSE(Find(L"SendTextBtn")->IsEnabled());
    EXPECT_FALSE(Find(L"ApplyMicBtn")->IsEnabled());
    EXPECT_EQ(ctx->GetRole(), 1); // a speaker is back in the audience while away
    EXPECT_EQ(Find(L"StudentCountLab")->GetText(), L"0 participants");

    // Timer 2 reconnects; the join restores the role of the first join.
    SendMessageW(m_hwnd, WM_TIMER, CMainWnd::kTimerReconnect, 0);
    ASSERT_TRUE(uitest::PumpUntil([this] { return LastLine() == Text(37); }, 10000)) << LastLine().size();
    EXPECT_EQ(ctx->GetRole(), 128);
    EXPECT_TRUE(Find(L"InputEdit")->IsEnabled());
    EXPECT_TRUE(Find(L"ApplyMicBtn")->IsEnabled());
    EXPECT_TRUE(Find(L"ClassBeginBtn")->IsVisible());
    EXPECT_TRUE(m_peer.WaitForUsers(kRoom, 1, 3000));
    ASSERT_TRUE(uitest::PumpUntil([this] { return Find(L"StudentCountLab")->GetText() == L"1 participant"; }, 5000));
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/MainWnd_rejoined.png"));
    // The two system lines are drawn in the chat output; the begin button in the accent colour.
    uitest::Picture shot = uitest::Grab(m_hwnd);
    RECT out = Find(L"OutputEdit")->GetPos();
    RECT firstLines{out.left, out.top, out.right, out.top + 40};
    EXPECT_GT(uitest::CountInk(uitest::InkOf(shot, firstLines, 0xFFFFFFFF)), 200);
    const RECT& begin = Find(L"ClassBeginBtn")->GetPos();
    EXPECT_TRUE(uitest::Near(shot.At(begin.left + 5, begin.top + 16), 0xFF2563EB));
}

TEST(UpdateCommandLineTest, NoSemicolonShiftsTheUpdatersFields)
{
    struct Case
    {
        const wchar_t* url;
        const wchar_t* path;
        const wchar_t* launch;
        const wchar_t* line; // empty: refused
    };
    const Case kCases[] = {
        {L"http://h/setup.exe", L"/opt/k/KiravoM", L" Kiravop://roomid=1", L" http://h/setup.exe;/opt/k/KiravoM; Kiravop://roomid=1"},
        {L"http://h/a;b.exe", L"/opt/k/KiravoM", L"", L" http://h/a%3Bb.exe;/opt/k/KiravoM;"},
        {L"http://h/setup.exe", L"/opt/k;x/KiravoM", L"", L""},
        {L"http://h/setup.exe", L"/opt/k/KiravoM", L" Kiravop://roomid=1&username=a;b", L" http://h/setup.exe;/opt/k/KiravoM; Kiravop://roomid=1&username=a;b"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(CMainWnd::BuildUpdateCommandLine(c.url, c.path, c.launch), c.line);
}

} // namespace
