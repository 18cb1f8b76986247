// The download thread against a real HTTP server on loopback: the request's
// bytes, the reports, every way a response can fail, the signature check and
// the installer's run with " /verysilent".
#include "Update/HttpDownload.h"
#include "UpdateTestSupport.h"
#include "testing/httpserver/TestHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace {

using testhttp::Response;
using updatetest::ReportRecorder;

class HttpDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be set before a download starts: the expected local paths are built from m_tmp, so
        // the program's temporary folder has to be this one.
        setenv("TMPDIR", m_tmp.Path().c_str(), 1);
        m_keyPath = m_key.WritePublicPem(m_keys.Path() + "update.pem");
        m_installerOut = m_keys.Path() + "installer.out";
    }
    void TearDown() override { unsetenv("TMPDIR"); }

    // Widens byte by byte, which is right only for ASCII paths. The port is read from the running
    // server, so no fixed port is needed.
    std::wstring Url(const std::string& path) const
    {
        std::string url = "http://127.0.0.1:" + std::to_string(m_server.Port()) + path;
        return std::wstring(url.begin(), url.end());
    }
    // A stand-in installer at `path`, signed with the configured key.
    std::string Installer(const std::string& path, int exitCode = 0)
    {
        std::string script = updatetest::StandInScript(m_installerOut, exitCode);
        m_server.Serve(path, Response::Ok(script));
        // The signature covers the script's exact bytes and is served at the installer's path plus
        // ".sig", which is where the download asks for it.
        m_server.Serve(path + ".sig", Response::Ok(m_key.Sign(script)));
        return script;
    }
    // Runs one download to its final report.
    ReportRecorder::Report Download(const std::wstring& url, ReportRecorder& recorder, std::wstring* localPath = nullptr)
    {
        CHttpDownload download(recorder.Handle(), std::wstring(m_keyPath.begin(), m_keyPath.end()));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns a Report.
        EXPECT_NE(download.StartDownload(url), 0u);
        // Zeroed, so that a wait that times out answers {0, 0, 0}, whose msg and error code match
        // no expected outcome.
        ReportRecorder::Report final{};
        EXPECT_TRUE(recorder.WaitFinal(final));
        // The final report is posted by the download thread, so the thread is stopped before the
        // path it worked on is read.
        download.Stop();
        if (localPath)
            *localPath = download.GetLocalPath();
        return final;
    }
    bool InstallerRan() const { return std::filesystem::exists(m_installerOut); }

    // Members are destroyed in reverse order: the server goes first and the two folders last,
    // after whatever still uses them.
    testsupport::TempDir m_tmp;  // the temporary folder the installer lands in
    testsupport::TempDir m_keys; // the key and the installer's notes
    updatetest::SigningKey m_key;
    std::string m_keyPath;
    std::string m_installerOut;
    testhttp::CTestHttpServer m_server;
};

TEST_F(HttpDownloadTest, SignedInstallerIsFetchedVerifiedAndRunSilently)
{
    std::string script = Installer("/pkg/KiravoSetup.exe");
    ReportRecorder recorder;
    std::wstring local;
    ReportRecorder::Report final = Download(Url("/pkg/KiravoSetup.exe"), recorder, &local);
    EXPECT_EQ(final.msg, WM_DOWNLOAD_REPORT);
    EXPECT_EQ(final.wParam, 100u);
    EXPECT_EQ(final.lParam, 0);

    std::string count, arg;
    // The script writes a ".tmp" file and renames it, so once the file can be opened both lines
    // are complete.
    ASSERT_TRUE(updatetest::ReadStandIn(m_installerOut, count, arg));
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, "/verysilent");
    EXPECT_EQ(local, m_tmp.WPath() + L"KiravoSetup.exe");
    std::ifstream in(m_tmp.Path() + "KiravoSetup.exe", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), script);

    // Progress up to 99 before the final report, never backwards.
    WPARAM last = 0;
    // Reports are kept in order of posting, so the walk ends at the first one of 100, the final
    // report, and `last` holds the progress just before it.
    for (const auto& r : recorder.Reports()) {
        EXPECT_EQ(r.msg, WM_DOWNLOAD_REPORT);
        if (r.wParam >= 100)
            break;
        EXPECT_GE(r.wParam, last);
        last = r.wParam;
    }
    // Progress stops at 99 even though the whole body has come: 100 is kept for an installer that
    // was verified and has run.
    EXPECT_EQ(last, 99u);

    // The installer, then its signature, each with the request as written.
    std::vector<std::string> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Compared as a whole, so a header added, dropped, reordered or respaced fails the test.
    const std::string kTail = " HTTP/1.1\r\nHost:127.0.0.1\r\nAccept: *.*\r\nUser-Agent: MarloxBrower\r\n"
                              "Pragma: no-cache\r\nCache-Control: no-cache\r\nConnection:Keep-Alive\r\n\r\n";
    // The random number differs per request and may be negative, hence a pattern. The inner
    // replace puts a backslash before ".", "*" and "?" in the tail, so "*.*" becomes "\*\.\*" and
    // matches literally.
    EXPECT_TRUE(std::regex_match(requests[0], std::regex("GET /pkg/KiravoSetup\\.exe\\?random=-?[0-9]+" +
                                                         std::regex_replace(kTail, std::regex("[.*?]"), "\\$&"))))
        << requests[0];
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(requests[1].rfind("GET /pkg/KiravoSetup.exe.sig?random=", 0), 0u) << requests[1];
}

TEST_F(HttpDownloadTest, FailuresReportTheirCodeAndRunNothing)
{
    const std::string kBody = "#!/bin/sh\nexit 0\n";
    Response noLength;
    noLength.head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    noLength.body = kBody;
    Response zeroLength = Response::Ok(kBody);
    // Only the head is replaced. The 17 bytes of kBody stay as the body, so it is the announced
    // length that fails.
    zeroLength.head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    Response negativeLength = Response::Ok(kBody);
    negativeLength.head = "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n";
    Response shortBody;
    // Announces 5 bytes and sends 3.
    shortBody.head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    shortBody.body = "abc";
    Response hugeHeader = Response::Ok(kBody);
    // The padding alone is 70000 bytes, past the limit of 65536, while the length after it is
    // correct for kBody.
    hugeHeader.head = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(70000, 'p') + "\r\nContent-Length: 17\r\n\r\n";
    Response cutHeader;
    // Ends inside a header name, with no blank line to close the header.
    cutHeader.head = "HTTP/1.1 200 OK\r\nContent-Len";
    Response notFound = Response::Status(404, "Not Found");
    Response redirect = Response::Ok(kBody);
    redirect.head = "HTTP/1.1 302 Found\r\nContent-Length: 17\r\n\r\n";

    updatetest::SigningKey otherKey;
    // Unlike kBody this script leaves m_installerOut when run, so a run despite a bad signature
    // would show.
    const std::string kGood = updatetest::StandInScript(m_installerOut);
    struct Case
    {
        const char* name;
        std::string path;
        Response installer;
        Response signature;
        int error;
    };
    // Where a body comes, its signature fits, so the named defect alone can cause the failure:
    // "/d" is signed over the "abc" that arrives. A missing signature reports the signature error,
    // not the status error of its 404.
    const std::vector<Case> kCases = {
        {"no Content-Length", "/a", noLength, Response::Ok(m_key.Sign(kBody)), kDownloadNoLength},
        {"Content-Length 0", "/b", zeroLength, Response::Ok(m_key.Sign(kBody)), kDownloadNoLength},
        {"Content-Length negative", "/c", negativeLength, Response::Ok(m_key.Sign(kBody)), kDownloadNoLength},
        {"short body", "/d", shortBody, Response::Ok(m_key.Sign("abc")), kDownloadShortBody},
        {"header over 64 KiB", "/e", hugeHeader, Response::Ok(m_key.Sign(kBody)), kDownloadHeaderTooLong},
        {"header cut off", "/f", cutHeader, Response::Ok(""), kDownloadHeaderError},
        {"status 404", "/g", notFound, Response::Ok(""), kDownloadStatusError},
        {"status 302", "/h", redirect, Response::Ok(m_key.Sign(kBody)), kDownloadStatusError},
        {"signed by another key", "/i", Response::Ok(kGood), Response::Ok(otherKey.Sign(kGood)),
         kDownloadSignatureError},
        {"signature of other bytes", "/j", Response::Ok(kGood), Response::Ok(m_key.Sign(kGood + " ")),
         kDownloadSignatureError},
        {"signature cut short", "/k", Response::Ok(kGood), Response::Ok(m_key.Sign(kGood).substr(0, 63)),
         kDownloadSignatureError},
        {"no signature", "/l", Response::Ok(kGood), Response::Status(404, "Not Found"), kDownloadSignatureError},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_server.Serve(c.path, c.installer);
        m_server.Serve(c.path + ".sig", c.signature);
        // A new recorder per case, since WaitFinal answers the first final report it holds and
        // would return the previous case's.
        ReportRecorder recorder;
        std::wstring local;
        ReportRecorder::Report final = Download(Url(c.path), recorder, &local);
        EXPECT_EQ(final.wParam, 0u);
        EXPECT_EQ(final.lParam, c.error);
        EXPECT_FALSE(InstallerRan());
        if (c.error == kDownloadSignatureError) { // left where the user is told it is
            EXPECT_TRUE(std::filesystem::exists(std::string(local.begin(), local.end())));
        }
    }
}

TEST_F(HttpDownloadTest, InstallerThatFailsIsReported)
{
    Installer("/fail.sh", 3);
    ReportRecorder recorder;
    ReportRecorder::Report final = Download(Url("/fail.sh"), recorder);
    EXPECT_EQ(final.wParam, 0u);
    EXPECT_EQ(final.lParam, kDownloadInstallError);
    // No wait is needed: the script renames its notes into place before it exits, and the report
    // depends on that exit.
    EXPECT_TRUE(InstallerRan()); // it ran, and its exit code was read
}

TEST_F(HttpDownloadTest, UrlAndConnectionFailures)
{
    struct Case
    {
        std::wstring url;
        int error;
    };
    // The second case relies on nothing listening on port 1 of the loopback address.
    const Case kCases[] = {
        {L"http://127.0.0.1", kDownloadUrlError}, // no "/" after the host
        {L"http://127.0.0.1:1/x.exe", kDownloadConnectError},
    };
    for (const Case& c : kCases) {
        ReportRecorder recorder;
        ReportRecorder::Report final = Download(c.url, recorder);
        EXPECT_EQ(final.lParam, c.error) << std::string(c.url.begin(), c.url.end());
    }
}

TEST_F(HttpDownloadTest, BackslashesAndQueriesInTheUrl)
{
    Installer("/pkg/b.sh");
    ReportRecorder recorder;
    std::string port = std::to_string(m_server.Port());
    // The URL already has a query, so it must go out unchanged, without the "?random=" number that
    // a plain URL gets.
    std::wstring url = L"http:\\\\127.0.0.1:" + std::wstring(port.begin(), port.end()) + L"\\pkg\\b.sh?random=7";
    ReportRecorder::Report final = Download(url, recorder);
    EXPECT_EQ(final.wParam, 100u);
    std::vector<std::string> requests = m_server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].rfind("GET /pkg/b.sh?random=7 HTTP/1.1\r\n", 0), 0u) << requests[0];

    struct Name
    {
        const wchar_t* url;
        const wchar_t* name;
    };
    // The query is cut off before the last "/" is looked for, so "/../../etc/passwd" cannot become
    // the name. An empty name or ".." falls back to KRTemp.exe. "%2F" is not decoded: its "%"
    // becomes "_", as do the space, the ";" and each of the two Chinese characters.
    const Name kNames[] = {
        {L"http://h/pkg/KiravoSetup.exe", L"KiravoSetup.exe"},
        {L"http://h/pkg/setup.exe?x=/../../etc/passwd", L"setup.exe"},
        {L"http://h/pkg/..", L"KRTemp.exe"},
        {L"http://h/pkg/", L"KRTemp.exe"},
        {L"nohost", L"KRTemp.exe"},
        {L"http://h/a/b%2F..%2Fc d;e.exe", L"b_2F.._2Fc_d_e.exe"},
        {L"http://h/p/安装.exe", L"__.exe"},
    };
    for (const Name& n : kNames)
        EXPECT_EQ(CHttpDownload::LocalFileNameForUrl(n.url), n.name);
}

TEST_F(HttpDownloadTest, StopMidBodyEndsPromptlyWithTheShortBody)
{
    // A body announced as 5 GB (past 32 bits) of which 1 MiB comes, then nothing.
    Response slow;
    // Cut to 32 bits the length would be 705032704, so it has to be held in a wider type.
    slow.head = "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n";
    slow.body = std::string(1 << 20, 'x');
    slow.holdOpen = true;
    m_server.Serve("/big.exe", slow);
    ReportRecorder recorder;
    // Built here and not through Download, which would wait for a final report that comes only
    // after Stop.
    CHttpDownload download(recorder.Handle(), std::wstring(m_keyPath.begin(), m_keyPath.end()));
    ASSERT_NE(download.StartDownload(Url("/big.exe")), 0u);
    // Progress reports come (at 0 percent of 5 GB) while the thread waits for more.
    for (int i = 0; i < 500 && recorder.Reports().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Lets the rest of the 1 MiB arrive, since the file size checked at the end counts on all of
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ReportRecorder::Report final{};
    EXPECT_FALSE(recorder.WaitFinal(final, 10));

    auto start = std::chrono::steady_clock::now();
    download.Stop();
    // No more data is coming, so Stop has to break off the pending receive instead of waiting for
    // it to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(download.IsRunning());
    ASSERT_TRUE(recorder.WaitFinal(final, 1000));
    EXPECT_EQ(final.lParam, kDownloadShortBody);
    for (const auto& r : recorder.Reports())
        EXPECT_LE(r.wParam, 1u);
    // What had arrived before the stop stays on disk, and it is never run.
    EXPECT_EQ(std::filesystem::file_size(m_tmp.Path() + "big.exe"), 1u << 20);
    EXPECT_FALSE(InstallerRan());
}

} // namespace
