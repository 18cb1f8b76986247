// The progress window over a real download: the client restarted with its
// launch URL once the installer has ended, the bar while bytes arrive, and
// what a failure and an unverified installer show (no path: nothing is left),
// in the client's language and the suite's look.
#include "Update/DownloadWnd.h"
#include "Update/HttpDownload.h"
#include "UpdateTestSupport.h"
#include "testing/httpserver/TestHttpServer.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using testhttp::Response;

// The bar's track on a 400-pixel client: 20-pixel margins, 44 for the percent.
constexpr int kBarLeft = 20;
constexpr int kBarRight = 336;
constexpr int kBarY = 90; // the middle of its 8 rows
constexpr uint32_t kAccent = 0xFF2563EB;
constexpr uint32_t kTrack = 0xFFE4E8EE;
constexpr uint32_t kDanger = 0xFFDC2626;

class DownloadWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DuiLib::CPaintManagerUI::SetInstance(nullptr);
        setenv("TMPDIR", m_tmp.Path().c_str(), 1);
        m_clientOut = m_files.Path() + "client.out";
        m_client = m_files.Write("KiravoM", updatetest::StandInScript(m_clientOut));
        chmod(m_client.c_str(), 0755);
    }
    void TearDown() override { unsetenv("TMPDIR"); }

    std::wstring Url(const std::string& path) const
    {
        std::string url = "http://127.0.0.1:" + std::to_string(m_server.Port()) + path;
        return std::wstring(url.begin(), url.end());
    }
    CDownloadWnd* Open(const std::wstring& url, const std::wstring& launchUrl)
    {
        auto* wnd = new CDownloadWnd(url, std::wstring(m_client.begin(), m_client.end()), launchUrl);
        m_hwnd = wnd->Create(0, 0, 400, 160);
        EXPECT_NE(m_hwnd, nullptr);
        wnd->CenterWindow();
        wnd->ShowWindow(true, true);
        return wnd;
    }
    bool Pump(const std::function<bool()>& done) { return uitest::PumpUntil(done, 10000); }
    uint32_t Pixel(int x, int y) { return platform::ui::GetWindowPixel(m_hwnd, x, y); }
    // Saves the window's picture and keeps its pixels for DarkPixels.
    void Shot(const std::string& name)
    {
        std::string png = std::string(KIRAVO_TEST_OUTPUT) + "/" + name;
        ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, png));
        ASSERT_TRUE(platform::ui::LoadImagePixels(png, &m_shot, &m_shotWidth, &m_shotHeight));
    }
    // Dark pixels of the last shot in a rectangle: text drawn there.
    int DarkPixels(int left, int top, int right, int bottom)
    {
        int n = 0;
        for (int y = top; y < bottom && y < m_shotHeight; ++y)
            for (int x = left; x < right && x < m_shotWidth; ++x)
                n += uitest::Red(m_shot[static_cast<size_t>(y * m_shotWidth + x)]) < 100;
        return n;
    }
    // Pixels of the last shot in a rectangle near a colour.
    int PixelsNear(int left, int top, int right, int bottom, uint32_t color)
    {
        int n = 0;
        for (int y = top; y < bottom && y < m_shotHeight; ++y)
            for (int x = left; x < right && x < m_shotWidth; ++x)
                n += uitest::Near(m_shot[static_cast<size_t>(y * m_shotWidth + x)], color, 40);
        return n;
    }
    // The client's language: its setting and the project's file beside it.
    void UseLanguage(const char* ini, const char* file)
    {
        if (ini)
            m_files.Write("KiravoM.ini", ini);
        std::ifstream in(std::string(KIRAVO_TEST_SOURCE) + "/Language/" + file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << file;
        m_files.Write(std::string("Language/") + file, bytes);
    }
    void CloseAndRun(CDownloadWnd* wnd)
    {
        wnd->Close();
        EXPECT_EQ(DuiLib::CPaintManagerUI::MessageLoop(), 0);
        EXPECT_FALSE(IsWindow(m_hwnd));
    }

    testsupport::TempDir m_tmp;
    testsupport::TempDir m_files;
    updatetest::SigningKey m_key;
    std::string m_clientOut;
    std::string m_client;
    testhttp::CTestHttpServer m_server;
    HWND m_hwnd = nullptr;
    std::vector<uint32_t> m_shot;
    int m_shotWidth = 0;
    int m_shotHeight = 0;
};

TEST_F(DownloadWndTest, InstalledUpdateRestartsTheClientWithItsLaunchUrl)
{
    uitest::Watchdog watchdog(30);
    std::string installerOut = m_files.Path() + "installer.out";
    std::string script = updatetest::StandInScript(installerOut);
    m_server.Serve("/KiravoSetup.exe", Response::Ok(script));
    m_server.Serve("/KiravoSetup.exe.sig", Response::Ok(m_key.Statement(updatetest::kNewVersion, script)));

    const std::wstring kLaunch = L"Kiravop://roomid=12&username=a%3Bb&userid=7&roletype=4";
    Open(Url("/KiravoSetup.exe"), kLaunch);
    EXPECT_EQ(GetWindowTextW(m_hwnd), L"Kiravo Update");
    EXPECT_EQ(GetClassNameW(m_hwnd), L"DOWNLOADWND");
    // The window closes itself after the installer's end; that ends the loop.
    EXPECT_EQ(DuiLib::CPaintManagerUI::MessageLoop(), 0);
    EXPECT_FALSE(IsWindow(m_hwnd));

    std::string count, arg;
    ASSERT_TRUE(updatetest::ReadStandIn(installerOut, count, arg));
    EXPECT_EQ(arg, "/verysilent");
    ASSERT_TRUE(updatetest::ReadStandIn(m_clientOut, count, arg));
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, std::string(kLaunch.begin(), kLaunch.end()));
}

TEST_F(DownloadWndTest, BarFollowsTheBytesAndClosingStopsTheDownload)
{
    uitest::Watchdog watchdog(30);
    Response half;
    half.head = "HTTP/1.1 200 OK\r\nContent-Length: 400000\r\n\r\n";
    half.body = std::string(200000, 'x');
    half.holdOpen = true;
    m_server.Serve("/half.exe", half);
    m_server.Serve("/half.exe.sig", Response::Ok(m_key.Statement(updatetest::kNewVersion, std::string(400000, 'x'))));
    CDownloadWnd* wnd = Open(Url("/half.exe"), L"Kiravop://x");
    ASSERT_TRUE(Pump([&] { return wnd->GetPercent() >= 49; }));
    EXPECT_EQ(wnd->GetPercent(), 49);
    UpdateWindow(m_hwnd);
    Shot("DownloadWnd_49.png");

    // A dialog's light caption with its title over a divider, then the flat
    // bar: the accent up to 49 % of the track, the track's grey after it.
    EXPECT_TRUE(uitest::Near(Pixel(200, 20), 0xFFFFFFFF));
    EXPECT_GT(DarkPixels(20, 8, 200, 32), 5);                               // the title
    EXPECT_TRUE(uitest::Near(Pixel(200, 40), kTrack));                      // the divider
    const int fillEnd = kBarLeft + (kBarRight - kBarLeft) * 49 / 100;
    EXPECT_TRUE(uitest::Near(Pixel(kBarLeft + 10, kBarY), kAccent));
    EXPECT_TRUE(uitest::Near(Pixel(fillEnd - 4, kBarY), kAccent));
    EXPECT_TRUE(uitest::Near(Pixel(fillEnd + 4, kBarY), kTrack));
    EXPECT_TRUE(uitest::Near(Pixel(kBarRight - 6, kBarY), kTrack));
    EXPECT_TRUE(uitest::Near(Pixel(200, kBarY - 6), 0xFFFFFFFF));           // flat: nothing around it
    EXPECT_GT(DarkPixels(kBarRight, kBarY - 8, 380, kBarY + 8), 5);         // "49%"
    EXPECT_GT(DarkPixels(20, 52, 200, 76), 5);                              // the updating text
    EXPECT_EQ(PixelsNear(20, 104, 380, 156, kDanger), 0);                   // no error

    auto start = std::chrono::steady_clock::now();
    CloseAndRun(wnd);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(std::filesystem::exists(m_clientOut));
}

TEST_F(DownloadWndTest, FailuresStayOnScreenUntilClosed)
{
    uitest::Watchdog watchdog(30);
    // A refused connection: the error code under the bar.
    CDownloadWnd* wnd = Open(L"http://127.0.0.1:1/x.exe", L"Kiravop://x");
    ASSERT_TRUE(Pump([&] { return wnd->GetErrorCode() != 0; }));
    EXPECT_EQ(wnd->GetErrorCode(), kDownloadConnectError);
    UpdateWindow(m_hwnd);
    Shot("DownloadWnd_error.png");
    EXPECT_GT(PixelsNear(20, 104, 380, 156, kDanger), 20);
    EXPECT_TRUE(IsWindow(m_hwnd));
    CloseAndRun(wnd);

    // An installer without a valid signature: not run, gone, and no path on
    // screen that would invite a start by hand.
    m_server.Serve("/KiravoSetup.exe", Response::Ok("#!/bin/sh\nexit 0\n"));
    m_server.Serve("/KiravoSetup.exe.sig",
                   Response::Ok(updatetest::SigningKey::Random().Statement(updatetest::kNewVersion, "#!/bin/sh\nexit 0\n")));
    wnd = Open(Url("/KiravoSetup.exe"), L"Kiravop://x");
    ASSERT_TRUE(Pump([&] { return wnd->GetErrorCode() != 0; }));
    EXPECT_EQ(wnd->GetErrorCode(), kDownloadSignatureError);
    UpdateWindow(m_hwnd);
    Shot("DownloadWnd_unsigned.png");
    EXPECT_GT(PixelsNear(20, 104, 380, 156, kDanger), 40);
    EXPECT_EQ(wnd->GetErrorText().find(L'/'), std::wstring::npos);
    EXPECT_NE(wnd->GetErrorText().find(L"-12"), std::wstring::npos);
    ASSERT_TRUE(Pump([&] { return std::filesystem::is_empty(m_tmp.Path()); }));
    CloseAndRun(wnd);
    EXPECT_FALSE(std::filesystem::exists(m_clientOut));
}

// The window speaks the client's language: the setting beside the client
// chooses the file, and without a setting the client's default one counts.
TEST_F(DownloadWndTest, TitleAndTextsComeFromTheClientsLanguage)
{
    uitest::Watchdog watchdog(30);
    const struct
    {
        const char* ini;
        const char* file;
        const wchar_t* title;
        const wchar_t* failed;
        const char* shot;
    } kCases[] = {
        {"[language]\ntype=1\n", "English", L"Kiravo Update", L"Download failed. Error code: ", "DownloadWnd_English.png"},
        {"[language]\ntype=4\n", "German", L"Kiravo-Aktualisierung", L"Download fehlgeschlagen. Fehlercode: ",
         "DownloadWnd_German.png"},
        {nullptr, "SimpleChinese", L"Kiravo 更新", L"下载失败，错误码为 ", "DownloadWnd_SimpleChinese.png"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove(m_files.Path() + "KiravoM.ini");
        UseLanguage(c.ini, c.file);
        CDownloadWnd* wnd = Open(L"http://127.0.0.1:1/x.exe", L"Kiravop://x");
        ASSERT_TRUE(Pump([&] { return wnd->GetErrorCode() != 0; }));
        EXPECT_EQ(GetWindowTextW(m_hwnd), c.title);
        EXPECT_EQ(wnd->GetErrorText(), c.failed + std::to_wstring(kDownloadConnectError));
        UpdateWindow(m_hwnd);
        Shot(c.shot);
        EXPECT_GT(PixelsNear(20, 104, 380, 156, kDanger), 20);
        CloseAndRun(wnd);
    }
}

} // namespace
