// The launcher window: what reaches the client's command line for each way of
// entering (room and nickname as typed, role by the stored host), applying for
// a room, ids that the store already holds, empty fields, a missing client,
// the keys, and the window's picture.
#include "tests/support/TempDir.h"
#include "tests/platform/ui/UiTestSupport.h"

#include "client/core/LaunchUrl.h"
#include "client/core/SingleInstance.h"
#include "launcher/MainWnd.h"
#include "launcher/MgrDatabase.h"

#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace DuiLib;

constexpr DWORD kStyle = 0x10CF0000;
constexpr DWORD kExStyle = 0x00060000;

// A stand-in client that writes its argument count and first argument.
class FakeClient
{
public:
    FakeClient()
    {
        m_out = m_dir.Path() + "args.txt";
        m_starts = m_dir.Path() + "starts.txt";
        m_program = m_dir.Write("KiravoM", "#!/bin/sh\necho started >> '" + m_starts + "'\nprintf '%s\\n%s' \"$#\" \"$1\" > \"" +
                                               m_out + ".tmp.$$\" && mv \"" + m_out + ".tmp.$$\" '" + m_out + "'\n");
        chmod(m_program.c_str(), 0755);
    }
    std::wstring Program() const { return std::wstring(m_program.begin(), m_program.end()); }
    // The command line the client saw (one blank and its argument), or
    // nothing when it did not start within the time.
    bool CommandLine(std::wstring& line, int ms = 5000) const
    {
        for (int waited = 0; waited < ms; waited += 10) {
            std::ifstream in(m_out);
            if (in) {
                std::string count, arg;
                std::getline(in, count);
                std::getline(in, arg);
                if (count != "1")
                    return false;
                line = L" " + std::wstring(arg.begin(), arg.end()); // percent-encoded: ASCII
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool Started() const { return std::filesystem::exists(m_out); }
    // How many times the client was started (after a moment for late starts).
    int Starts() const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(m_starts);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }

private:
    testsupport::TempDir m_dir;
    std::string m_out;
    std::string m_starts;
    std::string m_program;
};

std::vector<std::wstring> g_boxes;
int RecordBox(HWND, const std::wstring& text, const std::wstring&, UINT)
{
    g_boxes.push_back(text);
    return IDOK;
}

class LauncherWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CPaintManagerUI::SetInstance(nullptr);
        // Skins as they lie beside the installed programs: "SkinMgr" and,
        // for the icons it borrows, the client's "skin".
        static testsupport::TempDir layout;
        std::error_code ec;
        std::filesystem::copy(KIRAVO_SOURCE_ROOT "launcher/SkinMgr", layout.Path() + "SkinMgr",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
        std::filesystem::create_directory_symlink(KIRAVO_SOURCE_ROOT "skin", layout.Path() + "skin", ec);
        CPaintManagerUI::SetResourcePath(layout.WPath());
        SetMessageBoxHook(RecordBox);
        g_boxes.clear();
        // Each test starts from an empty store.
        CMgrDatabase::DestroyInstance();
        std::filesystem::remove_all(Store());
    }
    void TearDown() override { CMgrDatabase::DestroyInstance(); }

    static std::string Store()
    {
        return std::string(getenv("KIRAVO_DATA_ROOT")) + "/Marlox/Kiravo/MgrDB/KRMgr.db";
    }

    // A window (deleting itself when closed) on the fake client.
    CMainWnd* Open(const FakeClient& client)
    {
        auto* wnd = new CMainWnd(client.Program());
        EXPECT_NE(wnd->Create(nullptr, L"KiravoMgr", kStyle, kExStyle, 0, 0, 0, 0), nullptr);
        wnd->CenterWindow();
        m_hwnd = wnd->GetHWND();
        return wnd;
    }
    // A click through the input path, on the layout of the page now shown.
    void Click(CMainWnd* wnd, const wchar_t* name)
    {
        UpdateWindow(m_hwnd);
        uitest::Click(m_hwnd, Find(wnd, name));
    }
    template <class T = CControlUI>
    T* Find(CMainWnd* wnd, const wchar_t* name)
    {
        return static_cast<T*>(wnd->GetPaintManager()->FindControl(name));
    }
    // Runs the loop until the window is gone and the loop ends.
    void RunUntilClosed()
    {
        EXPECT_EQ(CPaintManagerUI::MessageLoop(), 0);
        EXPECT_FALSE(IsWindow(m_hwnd));
    }
    // Types into the page-0 edits, presses Enter; answers the client's line.
    std::wstring Enter(const std::wstring& room, const std::wstring& nick)
    {
        FakeClient client;
        CMainWnd* wnd = Open(client);
        Find(wnd, L"RoomIdEdit")->SetText(room);
        Find(wnd, L"NameEdit")->SetText(nick);
        Click(wnd, L"EnterBtn");
        RunUntilClosed();
        std::wstring line;
        EXPECT_TRUE(client.CommandLine(line));
        EXPECT_EQ(client.Starts(), 1);
        return line;
    }

    HWND m_hwnd = nullptr;
};

TEST_F(LauncherWindowTest, EnteringWritesTheLaunchUrlWithTheRoleOfTheStoredHost)
{
    uitest::Watchdog watchdog(60);
    ASSERT_TRUE(CMgrDatabase::GetInstance()->InsertHost(L"4711", L"Alice"));
    struct Case
    {
        const wchar_t* room;       // as typed
        const wchar_t* nick;       // as typed
        uint32_t roomId;           // what the client reads
        const wchar_t* clientNick; // what the client reads
        uint8_t role;              // the client's role byte: 128 host (role type 1), 1 audience (4)
    };
    const Case kCases[] = {
        {L"4711", L"Alice", 4711, L"Alice", 128},
        {L"  4711 ", L"Alice  ", 4711, L"Alice", 128}, // blanks around the room, behind the name dropped
        {L"4711", L"alice", 4711, L"alice", 1},         // hosts compare with case
        {L"4711", L"  Alice", 4711, L"  Alice", 1},     // leading blanks of a name stay
        {L"4712", L"Alice", 4712, L"Alice", 1},         // not the host of another room
        {L"12", L"A&userid=1&roletype=1", 12, L"A&userid=1&roletype=1", 1}, // cannot add fields
        {L"12", L"张三 ü", 12, L"张三 ü", 1},
    };
    for (const Case& c : kCases) {
        std::wstring line = Enter(c.room, c.nick);
        EXPECT_EQ(line.rfind(L" Kiravop://roomid=", 0), 0u);
        LaunchUrlFields fields;
        ASSERT_EQ(ParseLaunchUrlText(line, fields), kLaunchUrlOk) << std::string(line.begin(), line.end());
        EXPECT_EQ(fields.m_roomId, c.roomId);
        EXPECT_EQ(fields.m_userName, c.clientNick);
        EXPECT_EQ(fields.m_role, c.role) << std::string(line.begin(), line.end());
        EXPECT_GE(fields.m_userId, 1u);
        EXPECT_LE(fields.m_userId, 99999999u);
    }
    // The same nickname keeps its id; another gets its own.
    LaunchUrlFields a1, a2, b;
    ParseLaunchUrlText(Enter(L"1", L"Alice"), a1);
    ParseLaunchUrlText(Enter(L"2", L"Alice"), a2);
    ParseLaunchUrlText(Enter(L"1", L"alice"), b);
    EXPECT_EQ(a1.m_userId, a2.m_userId);
    EXPECT_NE(a1.m_userId, b.m_userId);
}

TEST_F(LauncherWindowTest, ApplyingMakesARoomWhoseHostEntersAsHost)
{
    uitest::Watchdog watchdog(30);
    FakeClient client;
    CMainWnd* wnd = Open(client);
    auto* tab = Find<CTabLayoutUI>(wnd, L"MainTab");
    EXPECT_EQ(tab->GetCurSel(), 0);
    Click(wnd, L"GotoApplyBtn");
    EXPECT_EQ(tab->GetCurSel(), 1);
    Click(wnd, L"ApplyBtn"); // no nickname yet
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_TRUE(Find(wnd, L"ErrorLabel1")->IsVisible());
    Find(wnd, L"ApplyUserEdit")->SetText(L"O'Host  ");
    Click(wnd, L"ApplyBtn");
    EXPECT_EQ(tab->GetCurSel(), 2);
    std::wstring room = Find(wnd, L"RoomIdLabel")->GetText();
    EXPECT_EQ(Find(wnd, L"HostLabel")->GetText(), L"O'Host");
    ASSERT_FALSE(room.empty());
    EXPECT_EQ(room.find_first_not_of(L"0123456789"), std::wstring::npos);
    EXPECT_TRUE(CMgrDatabase::GetInstance()->IsRoomHost(room, L"O'Host"));

    UpdateWindow(m_hwnd);
    std::string png = std::string(KIRAVO_TEST_OUTPUT) + "/KRMgr_MadePage.png";
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, png));
    EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, 200, 10), 0xFFFFFFFF));  // caption
    EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, 200, 244), 0xFFF7F8FA)); // footer
    POINT enter = uitest::CenterOf(Find(wnd, L"EnterAfterApplicationBtn"));
    EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, enter.x - 40, enter.y), 0xFF2563EB));

    // Return on page 2 enters the new room as its host.
    SendMessageW(m_hwnd, WM_KEYDOWN, VK_RETURN, 0);
    RunUntilClosed();
    std::wstring line;
    ASSERT_TRUE(client.CommandLine(line));
    EXPECT_EQ(client.Starts(), 1);
    LaunchUrlFields fields;
    ASSERT_EQ(ParseLaunchUrlText(line, fields), kLaunchUrlOk);
    EXPECT_EQ(std::to_wstring(fields.m_roomId), room);
    EXPECT_EQ(fields.m_userName, L"O'Host");
    EXPECT_EQ(fields.m_role, 128);
    // Entering it later by hand, under the same nickname, is entering as host again.
    ParseLaunchUrlText(Enter(room, L"O'Host"), fields);
    EXPECT_EQ(fields.m_role, 128);
}

TEST_F(LauncherWindowTest, IdsTakenInTheStoreAreDrawnAgain)
{
    uitest::Watchdog watchdog(30);
    CMgrDatabase* db = CMgrDatabase::GetInstance();
    ASSERT_TRUE(db->InsertUser(555, L"other"));
    ASSERT_TRUE(db->InsertHost(L"777", L"other"));
    std::vector<uint32_t> draws = {777, 778, 555, 556};
    size_t next = 0;
    FakeClient client;
    CMainWnd* wnd = Open(client);
    wnd->SetIdSource([&] { return draws.at(next++); });

    Find(wnd, L"ApplyUserEdit")->SetText(L"me");
    wnd->ApplyRoom();
    EXPECT_EQ(Find(wnd, L"RoomIdLabel")->GetText(), L"778");
    EXPECT_EQ(wnd->GetUserId(L"me"), 556);
    EXPECT_EQ(next, draws.size());
    EXPECT_TRUE(db->IsRoomHost(L"777", L"other"));
    EXPECT_TRUE(db->IsRoomHost(L"778", L"me"));
    int32_t id = 0;
    EXPECT_TRUE(db->QueryUserId(L"other", id));
    EXPECT_EQ(id, 555);
    EXPECT_TRUE(db->QueryUserId(L"me", id));
    EXPECT_EQ(id, 556);
    wnd->Close(1);
    RunUntilClosed();
}

TEST_F(LauncherWindowTest, EmptyFieldsShowTheErrorAndStartNothing)
{
    uitest::Watchdog watchdog(30);
    FakeClient client;
    CMainWnd* wnd = Open(client);
    std::string png = std::string(KIRAVO_TEST_OUTPUT) + "/KRMgr_EnterPage.png";
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, png));
    EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, 200, 244), 0xFFF7F8FA)); // footer
    POINT enter = uitest::CenterOf(Find(wnd, L"EnterBtn"));
    EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, enter.x - 40, enter.y), 0xFF2563EB));
    EXPECT_FALSE(Find(wnd, L"ErrorLabel")->IsVisible());

    const std::pair<const wchar_t*, const wchar_t*> kCases[] = {{L"", L"n"}, {L"   ", L"n"}, {L"5", L""}, {L"5", L"  "}};
    for (const auto& [room, nick] : kCases) {
        Find(wnd, L"ErrorLabel")->SetVisible(false);
        Find(wnd, L"RoomIdEdit")->SetText(room);
        Find(wnd, L"NameEdit")->SetText(nick);
        SendMessageW(m_hwnd, WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_TRUE(Find(wnd, L"ErrorLabel")->IsVisible());
    }
    EXPECT_TRUE(IsWindow(m_hwnd));
    EXPECT_FALSE(client.Started());
    // Escape closes the launcher.
    SendMessageW(m_hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    RunUntilClosed();
    EXPECT_FALSE(client.Started());
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(LauncherWindowTest, MissingClientShowsTheBoxAndClosesAnyway)
{
    uitest::Watchdog watchdog(30);
    testsupport::TempDir dir;
    std::string missing = dir.Path() + "KiravoM";
    auto* wnd = new CMainWnd(std::wstring(missing.begin(), missing.end()));
    ASSERT_NE(wnd->Create(nullptr, L"KiravoMgr", kStyle, kExStyle, 0, 0, 0, 0), nullptr);
    m_hwnd = wnd->GetHWND();
    Find(wnd, L"RoomIdEdit")->SetText(L"12");
    Find(wnd, L"NameEdit")->SetText(L"guest");
    Click(wnd, L"EnterBtn");
    RunUntilClosed();
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], L"启动会议室失败！请重新安装程序！");
}

TEST_F(LauncherWindowTest, UnopenableStoreStillStartsTheClientWithFreshIds)
{
    uitest::Watchdog watchdog(30);
    std::filesystem::create_directories(Store()); // a folder where the file should be
    std::vector<LaunchUrlFields> entries;
    for (int i = 0; i < 2; ++i) {
        FakeClient client;
        CMainWnd* wnd = Open(client);
        // Typed through the native edits; Return in the nickname enters.
        Click(wnd, L"RoomIdEdit");
        POINT room = uitest::CenterOf(Find(wnd, L"RoomIdEdit"));
        ASSERT_TRUE(platform::ui::InjectTyping(m_hwnd, room.x, room.y, L"12", false));
        Click(wnd, L"NameEdit");
        POINT name = uitest::CenterOf(Find(wnd, L"NameEdit"));
        ASSERT_TRUE(platform::ui::InjectTyping(m_hwnd, name.x, name.y, L"guest", true));
        RunUntilClosed();
        std::wstring line;
        ASSERT_TRUE(client.CommandLine(line));
        EXPECT_EQ(client.Starts(), 1);
        entries.emplace_back();
        ASSERT_EQ(ParseLaunchUrlText(line, entries.back()), kLaunchUrlOk);
        EXPECT_EQ(entries.back().m_roomId, 12u);
        EXPECT_EQ(entries.back().m_userName, L"guest");
        EXPECT_EQ(entries.back().m_role, 1); // never recognised as a host
    }
    EXPECT_NE(entries[0].m_userId, entries[1].m_userId);
    EXPECT_FALSE(CMgrDatabase::GetInstance()->IsOpen());
    EXPECT_TRUE(g_boxes.empty());
}

// Another process's connection holding the store's write lock, which keeps
// readers out too, until Release or its end.
class StoreLock
{
public:
    explicit StoreLock(const std::string& path)
    {
        EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &m_db));
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(m_db, "begin exclusive", nullptr, nullptr, nullptr));
    }
    ~StoreLock()
    {
        Release();
        sqlite3_close(m_db);
    }
    void Release()
    {
        if (m_released)
            return;
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(m_db, "commit", nullptr, nullptr, nullptr));
        m_released = true;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_released = false;
};

TEST_F(LauncherWindowTest, ALockedStoreIsWaitedForAndThenNamedInsteadOfGuessed)
{
    uitest::Watchdog watchdog(60);
    CMgrDatabase* db = CMgrDatabase::GetInstance();
    ASSERT_TRUE(db->InsertHost(L"4711", L"Alice"));
    ASSERT_TRUE(db->InsertUser(321, L"Alice"));

    // A lock let go within the wait: the host enters as host with her id.
    {
        StoreLock lock(Store());
        std::thread release([&lock] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            lock.Release();
        });
        LaunchUrlFields fields;
        ASSERT_EQ(kLaunchUrlOk, ParseLaunchUrlText(Enter(L"4711", L"Alice"), fields));
        release.join();
        EXPECT_EQ(fields.m_role, 128);
        EXPECT_EQ(fields.m_userId, 321u);
    }

    // A lock held longer: the page says so and nothing starts; once it is
    // gone the same click enters as host.
    FakeClient client;
    CMainWnd* wnd = Open(client);
    {
        StoreLock lock(Store());
        Find(wnd, L"RoomIdEdit")->SetText(L"4711");
        Find(wnd, L"NameEdit")->SetText(L"Alice");
        auto start = std::chrono::steady_clock::now();
        Click(wnd, L"EnterBtn");
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900)); // it waited
        EXPECT_TRUE(Find(wnd, L"StoreErrorLabel")->IsVisible());
        EXPECT_FALSE(Find(wnd, L"StoreErrorLabel")->GetText().empty());
        EXPECT_FALSE(client.Started());

        Click(wnd, L"GotoApplyBtn");
        Find(wnd, L"ApplyUserEdit")->SetText(L"Bob");
        Click(wnd, L"ApplyBtn");
        EXPECT_EQ(Find<CTabLayoutUI>(wnd, L"MainTab")->GetCurSel(), 1);
        EXPECT_TRUE(Find(wnd, L"StoreErrorLabel1")->IsVisible());
        Click(wnd, L"GotoEnterTabBtn");
        EXPECT_FALSE(Find(wnd, L"StoreErrorLabel")->IsVisible());
    }
    Click(wnd, L"EnterBtn");
    RunUntilClosed();
    std::wstring line;
    ASSERT_TRUE(client.CommandLine(line));
    LaunchUrlFields fields;
    ASSERT_EQ(kLaunchUrlOk, ParseLaunchUrlText(line, fields));
    EXPECT_EQ(fields.m_role, 128);
    EXPECT_EQ(fields.m_userId, 321u);

    // A room made before the lock, entered under it: its host's id cannot
    // be read, so nothing starts.
    FakeClient later;
    wnd = Open(later);
    Click(wnd, L"GotoApplyBtn");
    Find(wnd, L"ApplyUserEdit")->SetText(L"Carol");
    Click(wnd, L"ApplyBtn");
    ASSERT_EQ(Find<CTabLayoutUI>(wnd, L"MainTab")->GetCurSel(), 2);
    {
        StoreLock lock(Store());
        Click(wnd, L"EnterAfterApplicationBtn");
        EXPECT_TRUE(Find(wnd, L"StoreErrorLabel2")->IsVisible());
        EXPECT_FALSE(later.Started());
    }
    Click(wnd, L"EnterAfterApplicationBtn");
    RunUntilClosed();
    ASSERT_TRUE(later.CommandLine(line));
    ASSERT_EQ(kLaunchUrlOk, ParseLaunchUrlText(line, fields));
    EXPECT_EQ(fields.m_role, 128);
    EXPECT_EQ(fields.m_userName, L"Carol");
    EXPECT_TRUE(g_boxes.empty());
}

// A nickname longer than the window takes is named on its page; the launch
// URL of the longest one is far below the 128 KiB of one argument.
TEST_F(LauncherWindowTest, OverlongNicknamesAreRefusedOnTheirPage)
{
    uitest::Watchdog watchdog(30);
    const size_t kMax = CMainWnd::kMaxNicknameChars;
    FakeClient client;
    CMainWnd* wnd = Open(client);
    const std::wstring kTooLong[] = {std::wstring(kMax + 1, L'x'), std::wstring(kMax + 1, L'张'),
                                     std::wstring(15000, L'张')};
    for (const std::wstring& nick : kTooLong) {
        Find(wnd, L"RoomIdEdit")->SetText(L"12");
        Find(wnd, L"NameEdit")->SetText(nick);
        Click(wnd, L"EnterBtn");
        EXPECT_TRUE(Find(wnd, L"NameLengthLabel")->IsVisible()) << nick.size();
        EXPECT_FALSE(Find(wnd, L"ErrorLabel")->IsVisible());
        EXPECT_FALSE(client.Started());

        Click(wnd, L"GotoApplyBtn");
        Find(wnd, L"ApplyUserEdit")->SetText(nick);
        Click(wnd, L"ApplyBtn");
        EXPECT_EQ(Find<CTabLayoutUI>(wnd, L"MainTab")->GetCurSel(), 1);
        EXPECT_TRUE(Find(wnd, L"NameLengthLabel1")->IsVisible());
        Click(wnd, L"GotoEnterTabBtn");
        EXPECT_FALSE(Find(wnd, L"NameLengthLabel")->IsVisible());
    }
    EXPECT_FALSE(Find(wnd, L"NameLengthLabel")->GetText().empty());
    wnd->Close(1);
    RunUntilClosed();
    EXPECT_FALSE(client.Started());

    // The longest name (4 bytes of UTF-8 a character) starts the client whole.
    std::wstring longest(kMax, L'\U0001F600');
    LaunchUrlFields fields;
    std::wstring line = Enter(L"12", longest);
    EXPECT_LT(line.size(), 2048u);
    ASSERT_EQ(kLaunchUrlOk, ParseLaunchUrlText(line, fields));
    EXPECT_EQ(fields.m_userName, longest);
}

} // namespace
