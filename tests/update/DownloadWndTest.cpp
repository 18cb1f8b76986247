// The progress window over a real download: the client restarted with its
// launch URL once the installer has ended, the bar while bytes arrive, and
// what a failure and an unverified installer show (no path: nothing is left).
#include "Update/DownloadWnd.h"
#include "Update/HttpDownload.h"
#include "UpdateTestSupport.h"
#include "testing/httpserver/TestHttpServer.h"
#include "tests/ui/UiTestSupport.h"

#include <cstdlib>

namespace {

using testhttp::Response;

// Drives the real download window against a local HTTP server, with small scripts standing in for
// the installer and the client. A test first serves the installer and its ".sig", then opens the
// window and runs the message loop until the window reaches the state it wants. Results are read
// from the window's pixels and error text, and from the files the scripts leave behind. Pixel
// positions count from the bar's top left corner, worked out here for the 400 by 160 window that
// Open creates.
constexpr int kX0 = 35; // (400 - 330) / 2
constexpr int kY0 = 73; // (160 - 14) / 2

class DownloadWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both temporary folders were made before TMPDIR changes, so m_files lies outside m_tmp
        // and the scripts never show up among the download's own temporary files. The client
        // script needs the chmod because a file written through a stream is not executable.
        DuiLib::CPaintManagerUI::SetInstance(nullptr);
        setenv("TMPDIR", m_tmp.Path().c_str(), 1);
        m_clientOut = m_files.Path() + "client.out";
        m_client = m_files.Write("KiravoM", updatetest::StandInScript(m_clientOut));
        chmod(m_client.c_str(), 0755);
    }
    // The folder TMPDIR names goes away with this fixture; left set, it would send the next test's
    // TempDir members to a folder that no longer exists.
    void TearDown() override { unsetenv("TMPDIR"); }

    std::wstring Url(const std::string& path) const
    {
        std::string url = "http://127.0.0.1:" + std::to_string(m_server.Port()) + path;
        return std::wstring(url.begin(), url.end());
    }
    CDownloadWnd* Open(const std::wstring& url, const std::wstring& launchUrl)
    {
        auto* wnd = new CDownloadWnd(url, std::wstring(m_client.begin(), m_client.end()), launchUrl);
        // Each call replaces m_hwnd, so the pixel and shot helpers work on the window opened last.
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
        // Judges by the red channel alone; right and bottom are exclusive and cut off at the
        // picture's edge. Before the first Shot the sizes are 0 and so is the count, so a check
        // for no text needs a Shot first.
        int n = 0;
        for (int y = top; y < bottom && y < m_shotHeight; ++y)
            for (int x = left; x < right && x < m_shotWidth; ++x)
                n += uitest::Red(m_shot[static_cast<size_t>(y * m_shotWidth + x)]) < 100;
        return n;
    }
    void CloseAndRun(CDownloadWnd* wnd)
    {
        // The loop has to run after Close: it handles what closing the window sets off and returns
        // once that ends it, and only then is the handle checked.
        wnd->Close();
        EXPECT_EQ(DuiLib::CPaintManagerUI::MessageLoop(), 0);
        EXPECT_FALSE(IsWindow(m_hwnd));
    }

    testsupport::TempDir m_tmp;
    testsupport::TempDir m_files;
    // The download accepts statements signed with this key and refuses those of a key from
    // SigningKey::Random().
    updatetest::SigningKey m_key;
    // Written by the client script when it runs, so a missing file shows that the client was not
    // started.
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

    // The & and the %3B would show a launch URL that was split by a shell or decoded on its way;
    // the client must get it as one unchanged argument.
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
    // Promises 400000 bytes but sends 200000, so the download cannot finish and the bar stands
    // still while its pixels are read.
    half.head = "HTTP/1.1 200 OK\r\nContent-Length: 400000\r\n\r\n";
    half.body = std::string(200000, 'x');
    half.holdOpen = true;
    m_server.Serve("/half.exe", half);
    m_server.Serve("/half.exe.sig", Response::Ok(m_key.Statement(updatetest::kNewVersion, std::string(400000, 'x'))));
    CDownloadWnd* wnd = Open(Url("/half.exe"), L"Kiravop://x");
    // Waits for 49 or more, so that the next line also catches a bar that went too far.
    ASSERT_TRUE(Pump([&] { return wnd->GetPercent() >= 49; }));
    EXPECT_EQ(wnd->GetPercent(), 49);
    UpdateWindow(m_hwnd);
    Shot("DownloadWnd_49.png");

    EXPECT_TRUE(uitest::Near(Pixel(kX0, kY0 + 7), 0xFF6EA0C5, 12));        // frame, left side
    EXPECT_TRUE(uitest::Near(Pixel(kX0 + 150, kY0), 0xFF6EA0C5, 12));      // frame, top
    uint32_t fillTop = Pixel(kX0 + 20, kY0 + 2);
    uint32_t fillBottom = Pixel(kX0 + 20, kY0 + 12);
    EXPECT_GT(uitest::Blue(fillTop), 0xE0);                                 // light blue above
    EXPECT_LT(uitest::Red(fillBottom), 0x70);                               // deep blue below
    // 49 * 298 / 100 is 146 in whole numbers, so the fill ends near x = 183; the samples at 180
    // and 188 keep clear of the edge itself.
    int fillEnd = kX0 + 1 + 49 * 298 / 100 + 1;
    EXPECT_LT(uitest::Red(Pixel(fillEnd - 3, kY0 + 7)), 0xC0);              // still filled
    EXPECT_GT(uitest::Red(Pixel(fillEnd + 5, kY0 + 7)), 0xF0);              // empty part
    EXPECT_GT(DarkPixels(kX0 + 305, kY0, kX0 + 345, kY0 + 16), 5);          // "49%"
    EXPECT_GT(DarkPixels(kX0 + 5, kY0 - 25, kX0 + 85, kY0 - 8), 5);         // the updating text
    // The same rectangle in which the refused connection below must show its error code.
    EXPECT_EQ(DarkPixels(kX0, kY0 + 24, kX0 + 120, kY0 + 44), 0);           // no error

    // The server still owes half the file, so closing must break off the transfer, not wait for
    // it.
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
    EXPECT_GT(DarkPixels(kX0, kY0 + 24, kX0 + 120, kY0 + 44), 20);
    EXPECT_TRUE(IsWindow(m_hwnd));
    CloseAndRun(wnd);

    // An installer without a valid signature: not run, gone, and no path on
    // screen that would invite a start by hand.
    m_server.Serve("/KiravoSetup.exe", Response::Ok("#!/bin/sh\nexit 0\n"));
    // Signed for the right version and the same bytes, so the signer is all that is wrong.
    m_server.Serve("/KiravoSetup.exe.sig",
                   Response::Ok(updatetest::SigningKey::Random().Statement(updatetest::kNewVersion, "#!/bin/sh\nexit 0\n")));
    wnd = Open(Url("/KiravoSetup.exe"), L"Kiravop://x");
    ASSERT_TRUE(Pump([&] { return wnd->GetErrorCode() != 0; }));
    EXPECT_EQ(wnd->GetErrorCode(), kDownloadSignatureError);
    UpdateWindow(m_hwnd);
    Shot("DownloadWnd_unsigned.png");
    EXPECT_GT(DarkPixels(10, kY0 + 24, 390, 158), 40);
    EXPECT_EQ(wnd->GetErrorText().find(L'/'), std::wstring::npos);
    EXPECT_NE(wnd->GetErrorText().find(L"-12"), std::wstring::npos);
    // The error can be on screen before the downloaded files are deleted, so this waits for the
    // folder to empty instead of looking once.
    ASSERT_TRUE(Pump([&] { return std::filesystem::is_empty(m_tmp.Path()); }));
    CloseAndRun(wnd);
    EXPECT_FALSE(std::filesystem::exists(m_clientOut));
}

} // namespace
