// The download thread against a real HTTP server on loopback: the request's
// bytes, the reports, every way a response or its signed statement can fail,
// the private folder and what is left in it, the installer's run with
// " /verysilent" from the file that was checked, and its limits in size,
// memory and time.
#include "Update/HttpDownload.h"
#include "UpdateTestSupport.h"
#include "testing/httpserver/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testhttp::Response;
using updatetest::ReportRecorder;
namespace fs = std::filesystem;

// Keeps the low byte of a character and drops the rest, which is enough for ASCII paths; wider
// characters would come out wrong.
std::string ToUtf8(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out.push_back(static_cast<char>(c));
    return out;
}

// Every file and folder below `folder`.
std::vector<fs::path> Entries(const std::string& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code forms do not throw: a missing folder gives an empty list, and an entry
    // deleted by the download thread during the walk ends it with what was gathered so far.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.push_back(it->path());
    return out;
}

class HttpDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be set before a download starts, since its private folder is created below this
        // path.
        setenv("TMPDIR", m_tmp.Path().c_str(), 1);
        m_installerOut = m_notes.Path() + "installer.out";
    }
    void TearDown() override
    {
        unsetenv("TMPDIR");
        // The resolver is a static shared by all downloads in the process, so a replacement made
        // by one test would otherwise stay in place for the next.
        CHttpDownload::s_resolveHost = m_resolve;
    }

    // Widens byte by byte, so `path` has to be ASCII here; the port is read from the running
    // server instead of being fixed.
    std::wstring Url(const std::string& path) const
    {
        std::string url = "http://127.0.0.1:" + std::to_string(m_server.Port()) + path;
        return std::wstring(url.begin(), url.end());
    }
    // A stand-in installer at `path` with its signed statement.
    std::string Installer(const std::string& path, int exitCode = 0)
    {
        // The script leaves its note in m_installerOut, which is what InstallerRan() looks for.
        // The statement below is made from the same string that is served, so length and hash
        // agree.
        std::string script = updatetest::StandInScript(m_installerOut, exitCode);
        m_server.Serve(path, Response::Ok(script));
        m_server.Serve(path + ".sig", Response::Ok(m_key.Statement(updatetest::kNewVersion, script)));
        return script;
    }
    // Runs one download to its final report and the thread's end.
    ReportRecorder::Report Download(const std::wstring& url, ReportRecorder& recorder, std::wstring* localPath = nullptr,
                                    CHttpDownload::StageHook hook = {})
    {
        // Works on the caller's recorder, so the reports can still be read after the download
        // object is gone.
        CHttpDownload download(recorder.Handle());
        // Set before the start, so that the hook is in place when the thread reaches its first
        // stage.
        download.SetStageHook(std::move(hook));
        EXPECT_NE(download.StartDownload(url), 0u);
        ReportRecorder::Report final{};
        EXPECT_TRUE(recorder.WaitFinal(final, 60000));
        // The final report can arrive while the thread is still finishing. Stop() ends that, so
        // callers may check the temporary folder as soon as this method returns.
        download.Stop();
        if (localPath)
            *localPath = download.GetLocalPath();
        return final;
    }
    bool InstallerRan() const { return fs::exists(m_installerOut); }
    // Nothing is left in the temporary folder once a download has ended.
    void ExpectNothingLeft() const
    {
        // Adds one failure per entry, so the log names each leftover path and not just their
        // number.
        for (const fs::path& p : Entries(m_tmp.Path()))
            ADD_FAILURE() << "left behind: " << p;
    }

    testsupport::TempDir m_tmp;   // the temporary folder the installer lands in
    testsupport::TempDir m_notes; // what the stand-ins write down
    updatetest::SigningKey m_key; // the project's test key, built into the updater
    std::string m_installerOut;
    testhttp::CTestHttpServer m_server;
    // Copied when the fixture is built, before a test body can replace the static; TearDown() puts
    // this value back.
    CHttpDownload::ResolveFn m_resolve = CHttpDownload::s_resolveHost;
};

TEST_F(HttpDownloadTest, SignedInstallerIsFetchedVerifiedAndRunSilently)
{
    Installer("/pkg/KiravoSetup.exe");
    ReportRecorder recorder;
    std::wstring local;
    ReportRecorder::Report final = Download(Url("/pkg/KiravoSetup.exe"), recorder, &local);
    EXPECT_EQ(final.msg, WM_DOWNLOAD_REPORT);
    // Success is wParam 100 with lParam 0. The failure tests expect the reverse: wParam 0 and the
    // error code in lParam.
    EXPECT_EQ(final.wParam, 100u);
    EXPECT_EQ(final.lParam, 0);

    std::string count, arg;
    ASSERT_TRUE(updatetest::ReadStandIn(m_installerOut, count, arg));
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, "/verysilent");
    // Written into a folder of its own, which is gone with the thread.
    EXPECT_TRUE(std::regex_match(ToUtf8(local), std::regex(m_tmp.Path() + "Kiravo-Update\\.[A-Za-z0-9]{6}/KiravoSetup\\.exe")))
        << ToUtf8(local);
    ExpectNothingLeft();

    // Progress up to 99 before the final report, never backwards.
    WPARAM last = 0;
    // Walks the progress reports up to the final one. Equal neighbours pass, a smaller value
    // fails, and `last` ends as the highest progress seen.
    for (const auto& r : recorder.Reports()) {
        EXPECT_EQ(r.msg, WM_DOWNLOAD_REPORT);
        if (r.wParam >= 100)
            break;
        EXPECT_GE(r.wParam, last);
        last = r.wParam;
    }
    EXPECT_EQ(last, 99u);

    // The signed statement, then the installer, each with the request as written.
    std::vector<std::string> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // rfind with start position 0 can match only at the beginning, so this is a "starts with"
    // test.
    EXPECT_EQ(requests[0].rfind("GET /pkg/KiravoSetup.exe.sig?random=", 0), 0u) << requests[0];
    // The header block is compared byte for byte, including the missing spaces after "Host:" and
    // "Connection:" and the host without its port.
    const std::string kTail = " HTTP/1.1\r\nHost:127.0.0.1\r\nAccept: *.*\r\nUser-Agent: MarloxBrower\r\n"
                              "Pragma: no-cache\r\nCache-Control: no-cache\r\nConnection:Keep-Alive\r\n\r\n";
    // The inner replace puts a backslash before each dot, star and question mark of kTail, so
    // "*.*" becomes "\*\.\*" and is taken literally. regex_match covers the whole request, so an
    // extra header line would fail too. The random number may carry a minus sign.
    EXPECT_TRUE(std::regex_match(requests[1], std::regex("GET /pkg/KiravoSetup\\.exe\\?random=-?[0-9]+" +
                                                         std::regex_replace(kTail, std::regex("[.*?]"), "\\$&"))))
        << requests[1];
}

TEST_F(HttpDownloadTest, FailuresReportTheirCodeRunNothingAndLeaveNothing)
{
    // This body is 17 bytes long (10 for the first line, 7 for the second), which is the
    // Content-Length written by hand in the headers below.
    const std::string kBody = "#!/bin/sh\nexit 0\n";
    const std::string kStatement = m_key.Statement(updatetest::kNewVersion, kBody);
    Response noLength;
    noLength.head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    noLength.body = kBody;
    Response zeroLength = Response::Ok(kBody);
    zeroLength.head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    Response negativeLength = Response::Ok(kBody);
    negativeLength.head = "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n";
    Response shortBody;
    // Announces 17 bytes and delivers 3, so the connection ends with 14 still owed.
    shortBody.head = "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n";
    shortBody.body = "abc";
    Response hugeHeader = Response::Ok(kBody);
    // The padding alone has 70000 bytes, more than the 65536 of 64 KiB, so the limit is passed
    // before the length field is reached.
    hugeHeader.head = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(70000, 'p') + "\r\nContent-Length: 17\r\n\r\n";
    Response cutHeader;
    // Stops inside a field name with no blank line after it, so the end of the header never comes.
    cutHeader.head = "HTTP/1.1 200 OK\r\nContent-Len";
    Response notFound = Response::Status(404, "Not Found");
    Response redirect = Response::Ok(kBody);
    redirect.head = "HTTP/1.1 302 Found\r\nContent-Length: 17\r\n\r\n";
    // A length past the limit with a body that never ends.
    Response endless;
    // 629145600 bytes are 600 MiB. The 300 MiB installer of the memory test is accepted, so the
    // limit lies between the two. The statement used with this response signs 17 bytes, yet the
    // expected error is the size one: the size limit is decided first.
    endless.head = "HTTP/1.1 200 OK\r\nContent-Length: 629145600\r\n\r\n";
    endless.padBytes = 8u << 20;
    endless.holdOpen = true;
    // One byte more than the 17 that were signed.
    Response longer = Response::Ok(kBody + "#");

    updatetest::SigningKey otherKey = updatetest::SigningKey::Random();
    // Unlike kBody, this script writes a note when it runs, so an installer started in spite of a
    // bad statement shows up in InstallerRan().
    const std::string kGood = updatetest::StandInScript(m_installerOut);
    std::string tampered = m_key.Statement("1.0.0.2", kGood);
    tampered.replace(tampered.find("1.0.0.2"), 7, "9.0.0.2");
    std::string cut = m_key.Statement(updatetest::kNewVersion, kGood);
    // Removes the third-last and second-last characters and keeps the last one, so the damage lies
    // inside the statement and not at its very end.
    cut.erase(cut.size() - 3, 2);
    struct Case
    {
        const char* name;
        // A path of its own for each case, so no response is shared between two of them.
        std::string path;
        Response installer;
        Response statement;
        int error;
    };
    // The rows fall into three groups: responses with a bad header, length or body, statements
    // that do not vouch for the bytes, and valid statements whose version is not above the
    // installed 1.0.0.1. Equal counts as not newer, so a correctly signed old installer cannot be
    // put back.
    const std::vector<Case> kCases = {
        {"no Content-Length", "/a", noLength, Response::Ok(kStatement), kDownloadNoLength},
        {"Content-Length 0", "/b", zeroLength, Response::Ok(kStatement), kDownloadNoLength},
        {"Content-Length negative", "/c", negativeLength, Response::Ok(kStatement), kDownloadNoLength},
        {"short body", "/d", shortBody, Response::Ok(kStatement), kDownloadShortBody},
        {"header over 64 KiB", "/e", hugeHeader, Response::Ok(kStatement), kDownloadHeaderTooLong},
        {"header cut off", "/f", cutHeader, Response::Ok(kStatement), kDownloadHeaderError},
        {"status 404", "/g", notFound, Response::Ok(kStatement), kDownloadStatusError},
        {"status 302", "/h", redirect, Response::Ok(kStatement), kDownloadStatusError},
        {"Content-Length over the limit, endless body", "/m", endless, Response::Ok(kStatement), kDownloadTooLarge},
        {"signed length over the limit", "/n", Response::Ok(kGood),
         Response::Ok(m_key.Statement(updatetest::kNewVersion, 629145600, updatetest::Sha256Hex(kGood))),
         kDownloadTooLarge},
        {"more bytes than were signed", "/o", longer, Response::Ok(kStatement), kDownloadSignatureError},
        {"signed by another key", "/i", Response::Ok(kGood),
         Response::Ok(otherKey.Statement(updatetest::kNewVersion, kGood)), kDownloadSignatureError},
        {"statement of other bytes", "/j", Response::Ok(kGood),
         Response::Ok(m_key.Statement(updatetest::kNewVersion, kGood + " ")), kDownloadSignatureError},
        {"statement cut short", "/k", Response::Ok(kGood), Response::Ok(cut), kDownloadSignatureError},
        {"version changed after signing", "/p", Response::Ok(kGood), Response::Ok(tampered), kDownloadSignatureError},
        {"bare signature of the bytes", "/q", Response::Ok(kGood), Response::Ok(m_key.Sign(kGood)),
         kDownloadSignatureError},
        {"no statement", "/l", Response::Ok(kGood), Response::Status(404, "Not Found"), kDownloadSignatureError},
        {"the installed version again", "/r", Response::Ok(kGood), Response::Ok(m_key.Statement("1.0.0.1", kGood)),
         kDownloadNotNewer},
        {"an older version", "/s", Response::Ok(kGood), Response::Ok(m_key.Statement("0.9.9.9", kGood)),
         kDownloadNotNewer},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_server.Serve(c.path, c.installer);
        m_server.Serve(c.path + ".sig", c.statement);
        ReportRecorder recorder;
        auto start = std::chrono::steady_clock::now();
        ReportRecorder::Report final = Download(Url(c.path), recorder);
        // The endless response keeps its connection open, so a download that waited for the end of
        // the body would overrun these five seconds. It has to give up on the announced length.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(final.wParam, 0u);
        EXPECT_EQ(final.lParam, c.error);
        EXPECT_FALSE(InstallerRan());
        ExpectNothingLeft(); // no unchecked or partial file stays, none to start by hand
    }
}

TEST_F(HttpDownloadTest, InstallerThatFailsIsReported)
{
    // The signature is good and the script runs, but it exits with 3; a nonzero exit code turns
    // the whole update into a failure.
    Installer("/fail.sh", 3);
    ReportRecorder recorder;
    ReportRecorder::Report final = Download(Url("/fail.sh"), recorder);
    EXPECT_EQ(final.wParam, 0u);
    EXPECT_EQ(final.lParam, kDownloadInstallError);
    EXPECT_TRUE(InstallerRan()); // it ran, and its exit code was read
    ExpectNothingLeft();
}

TEST_F(HttpDownloadTest, UrlsThatCouldChangeTheRequestAreRefused)
{
    // Both targets exist on the server, so a refused URL fails because of its form and not because
    // there is nothing to fetch.
    Installer("/x.exe");
    Installer("/p/%E5%AE%89%20.exe");
    const std::string port = std::to_string(m_server.Port());
    const std::string host = "127.0.0.1:" + port;
    struct Case
    {
        std::string url;   // UTF-8
        int error;         // 0: fetched
        std::string line;  // then the installer's request line up to "?random"
    };
    // The ports probe the range check: cut to 16 bits, 73616 would become 8080 and 65536 would
    // become 0, so the number has to be checked before it is narrowed. The last two rows are
    // valid: the scheme may be in capitals, raw non-ASCII bytes are percent-encoded, an existing
    // %20 is not encoded again, and "#part" is not sent.
    const std::vector<Case> kCases = {
        {"http://" + host + "/x.exe HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /y", kDownloadUrlError, ""},
        {"http://" + host + "/x.exe\r\nX-Injected: 1", kDownloadUrlError, ""},
        {"http://" + host + "/x.exe\nHost: evil", kDownloadUrlError, ""},
        {"http://" + host + "/a b.exe", kDownloadUrlError, ""},
        {"http://" + host + "/x.exe\t", kDownloadUrlError, ""},
        {"http://" + host + "/x\x7f.exe", kDownloadUrlError, ""},
        {"https://" + host + "/x.exe", kDownloadUrlError, ""},
        {"ftp://" + host + "/x.exe", kDownloadUrlError, ""},
        {"file:///etc/passwd", kDownloadUrlError, ""},
        {"http://127.0.0.1:73616/x.exe", kDownloadUrlError, ""},
        {"http://127.0.0.1:0/x.exe", kDownloadUrlError, ""},
        {"http://127.0.0.1:65536/x.exe", kDownloadUrlError, ""},
        {"http://127.0.0.1:-1/x.exe", kDownloadUrlError, ""},
        {"http://127.0.0.1:/x.exe", kDownloadUrlError, ""},
        {"http://user@" + host + "/x.exe", kDownloadUrlError, ""},
        {"http://" + host, kDownloadUrlError, ""}, // no "/" after the host
        {"HTTP://" + host + "/x.exe", 0, "GET /x.exe?random="},
        {"http://" + host + "/p/\xe5\xae\x89%20.exe#part", 0, "GET /p/%E5%AE%89%20.exe?random="},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.url);
        // The server keeps its list over all cases, so the checks below compare with the count
        // before this one.
        size_t before = m_server.Requests().size();
        std::wstring url;
        for (size_t i = 0; i < c.url.size();) { // UTF-8 to wide, as the command line gives it
            unsigned char b = static_cast<unsigned char>(c.url[i]);
            if (b < 0x80) {
                url.push_back(b);
                ++i;
            } else {
                // Handles three-byte sequences, the only non-ASCII ones in the table: E5 AE 89
                // gives 0x5000 + 0xB80 + 0x09 = 0x5B89. A row with two-byte or four-byte
                // characters would need more branches.
                url.push_back(static_cast<wchar_t>(((b & 0x0F) << 12) | ((c.url[i + 1] & 0x3F) << 6) | (c.url[i + 2] & 0x3F)));
                i += 3;
            }
        }
        ReportRecorder recorder;
        ReportRecorder::Report final = Download(url, recorder);
        std::vector<std::string> requests = m_server.Requests();
        if (c.error != 0) {
            EXPECT_EQ(final.lParam, c.error);
            EXPECT_EQ(requests.size(), before); // nothing at all was sent
            continue;
        }
        EXPECT_EQ(final.wParam, 100u);
        // Two new requests: the statement first, then the installer, which is why back() is the
        // one compared.
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests.back().rfind(c.line, 0), 0u) << requests.back();
        // One request line, six header lines and the closing blank line make eight; a line break
        // smuggled in through the URL would raise the count.
        EXPECT_EQ(std::count(requests.back().begin(), requests.back().end(), '\n'), 8);
        fs::remove(m_installerOut);
    }
}

TEST_F(HttpDownloadTest, ConnectionFailure)
{
    ReportRecorder recorder;
    // Relies on nothing listening on port 1 of the loopback address, so that the connection is
    // refused at once.
    ReportRecorder::Report final = Download(L"http://127.0.0.1:1/x.exe", recorder);
    EXPECT_EQ(final.lParam, kDownloadConnectError);
    ExpectNothingLeft();
}

TEST_F(HttpDownloadTest, BackslashesAndQueriesInTheUrl)
{
    Installer("/pkg/b.sh");
    ReportRecorder recorder;
    std::string port = std::to_string(m_server.Port());
    // Backslashes are taken as slashes. Since the URL already has a query, no random number is
    // added, and ".sig" goes in before the question mark and not at the end of the URL.
    std::wstring url = L"http:\\\\127.0.0.1:" + std::wstring(port.begin(), port.end()) + L"\\pkg\\b.sh?random=7";
    ReportRecorder::Report final = Download(url, recorder);
    EXPECT_EQ(final.wParam, 100u);
    std::vector<std::string> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("GET /pkg/b.sh.sig?random=7 HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind("GET /pkg/b.sh?random=7 HTTP/1.1\r\n", 0), 0u) << requests[1];

    struct Name
    {
        const wchar_t* url;
        const wchar_t* name;
    };
    // The query is cut off before the last slash is looked for, so "/../../etc/passwd" behind the
    // question mark has no effect. Percent signs are not decoded: "%2F" becomes "_2F" and cannot
    // turn into a separator. Other characters such as a space, ";" or a Chinese one each become
    // "_", and an empty name or ".." falls back to KRTemp.exe.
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

TEST_F(HttpDownloadTest, StopMidBodyEndsPromptlyAndLeavesNothing)
{
    // A signed 4 MiB installer of which 1 MiB comes, then nothing.
    std::string body = std::string(4u << 20, 'x');
    Response slow;
    slow.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    slow.body = body;
    // A quarter of the body. Progress before the final report ends at 99, so a quarter is 99 / 4 =
    // 24.75, cut to 24, the value waited for below.
    slow.sendBytes = 1u << 20;
    slow.holdOpen = true;
    m_server.Serve("/big.exe", slow);
    m_server.Serve("/big.exe.sig", Response::Ok(m_key.Statement(updatetest::kNewVersion, body)));
    ReportRecorder recorder;
    CHttpDownload download(recorder.Handle());
    ASSERT_NE(download.StartDownload(Url("/big.exe")), 0u);
    ASSERT_TRUE(recorder.WaitProgress(24));
    // Gives a wrong further report time to arrive before the test looks for one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ReportRecorder::Report final{};
    // While the body has merely stalled there must be no final report yet; it may come only from
    // Stop().
    EXPECT_FALSE(recorder.WaitFinal(final, 10));

    auto start = std::chrono::steady_clock::now();
    download.Stop();
    // The server still holds the connection open, so Stop() has to break off the pending read and
    // cannot wait for more data.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(download.IsRunning());
    // A stopped download still sends its final report, with the same code as a body that ends too
    // early.
    ASSERT_TRUE(recorder.WaitFinal(final, 1000));
    EXPECT_EQ(final.lParam, kDownloadShortBody);
    for (const auto& r : recorder.Reports())
        EXPECT_LE(r.wParam, 24u);
    ExpectNothingLeft();
    EXPECT_FALSE(InstallerRan());
}

TEST_F(HttpDownloadTest, SilentServerFailsAfterTheIdleLimit)
{
    const std::string kBody = std::string(1000, 'x');
    Response silentAtOnce; // accepts, reads the request, says nothing
    // With no header set, the server has nothing to send and just keeps the connection open.
    silentAtOnce.holdOpen = true;
    Response silentAfterHeader;
    silentAfterHeader.head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    silentAfterHeader.holdOpen = true;
    // The header promises 1000 bytes, but none of them is sent.
    silentAfterHeader.sendBytes = 0;
    silentAfterHeader.body = kBody;
    Response silentMidBody = silentAfterHeader;
    // 400 of the 1000 bytes arrive, so the limit also has to apply once data has been flowing.
    silentMidBody.sendBytes = 400;
    struct Case
    {
        const char* name;
        Response response;
    };
    const Case kCases[] = {{"before the header", silentAtOnce},
                           {"after the header", silentAfterHeader},
                           {"in the body", silentMidBody}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_server.Serve("/s.exe", c.response);
        m_server.Serve("/s.exe.sig", Response::Ok(m_key.Statement(updatetest::kNewVersion, kBody)));
        ReportRecorder recorder;
        CHttpDownload download(recorder.Handle());
        // Half a second instead of the default keeps the test short; it is set before the thread
        // starts.
        download.SetIdleLimitMs(500);
        auto start = std::chrono::steady_clock::now();
        ASSERT_NE(download.StartDownload(Url("/s.exe")), 0u);
        ReportRecorder::Report final{};
        ASSERT_TRUE(recorder.WaitFinal(final, 5000)); // the window does not stay at a percent forever
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(final.lParam, kDownloadTimeout);
        // The 50 ms below the limit allow for timer inaccuracy; a much earlier end would mean the
        // silence was not what ended the download.
        EXPECT_GE(took, std::chrono::milliseconds(450));
        EXPECT_LT(took, std::chrono::seconds(3));
        // This test does not go through Download(), so it has to end the thread itself before it
        // looks at the folder.
        download.Stop();
        ExpectNothingLeft();
    }
}

// A name lookup that does not answer until the test lets it.
std::mutex g_lookupLock;
// These are globals and not test locals because a lookup outlives the download that asked for it.
// The flag is guarded by g_lookupLock; the counter is atomic because the test polls it without the
// lock.
std::condition_variable g_lookupReleased;
bool g_lookupRelease = false;
std::atomic<int> g_lookupsEnded{0};

uint32_t HangingLookup(const std::wstring&)
{
    std::unique_lock guard(g_lookupLock);
    // The 30 seconds bound the wait, so a test that fails before the release does not leave the
    // lookup hanging for good.
    g_lookupReleased.wait_for(guard, std::chrono::seconds(30), [] { return g_lookupRelease; });
    ++g_lookupsEnded;
    return 0xFFFFFFFFu;
}

TEST_F(HttpDownloadTest, HangingNameLookupHoldsNeitherStopNorTheEnd)
{
    CHttpDownload::s_resolveHost = &HangingLookup;
    {
        ReportRecorder recorder;
        CHttpDownload download(recorder.Handle());
        ASSERT_NE(download.StartDownload(L"http://updates.example/KiravoSetup.exe"), 0u);
        // Leaves the download thread time to enter the lookup; without it Stop() might come before
        // there is anything to wait for.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto start = std::chrono::steady_clock::now();
        download.Stop();
        // The lookup could hold for 30 seconds, so returning within one shows that Stop() does not
        // wait for it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_FALSE(download.IsRunning());
    }
    {
        // Deleted while looking up: the thread has ended before its object goes.
        ReportRecorder recorder;
        auto download = std::make_unique<CHttpDownload>(recorder.Handle());
        ASSERT_NE(download->StartDownload(L"http://updates.example/KiravoSetup.exe"), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto start = std::chrono::steady_clock::now();
        // Destroys the object without a Stop() before it: the destructor has to end the thread by
        // itself, and just as quickly.
        download.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    ExpectNothingLeft();
    {
        // The flag changes under the lock, so a lookup cannot test it, miss the change and then
        // sleep through the notification.
        std::lock_guard guard(g_lookupLock);
        g_lookupRelease = true;
    }
    g_lookupReleased.notify_all();
    // Waits up to 200 × 10 ms = 2 seconds. A count of two also proves that both downloads had
    // really reached their lookup.
    for (int i = 0; i < 200 && g_lookupsEnded < 2; ++i) // the lookups end by themselves, touching nothing freed
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_lookupsEnded, 2);
}

// A watcher in the temporary folder, stepping in right after the installer
// is written and right after it is checked: it notes what it can see there
// and, when asked to, swaps a payload over every file it can reach.
class Watcher
{
public:
    // The thread starts in the constructor body, when all members it uses already exist.
    Watcher(const std::string& folder, std::string payload) : m_folder(folder), m_payload(std::move(payload))
    {
        m_thread = std::thread([this] { Loop(); });
    }
    ~Watcher()
    {
        {
            // The lock is released before the join: Loop() needs it to wake up, see m_stop and
            // return.
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // Runs on the download thread and holds it at the stage until Loop() has finished one pass, so
    // the folder is examined at exactly that moment. The counters pair up: the first call raises
    // m_requested to 1 and waits for m_done to reach 1. The hook captures `this`, so the Watcher
    // has to outlive the download.
    CHttpDownload::StageHook Hook()
    {
        return [this](CHttpDownload::Stage) {
            std::unique_lock guard(m_lock);
            ++m_requested;
            m_changed.notify_all();
            // Waiting releases the lock, which Loop() needs to start; after five seconds the
            // download goes on regardless, so a stuck watcher cannot block the test.
            m_changed.wait_for(guard, std::chrono::seconds(5), [&] { return m_done == m_requested; });
        };
    }
    std::vector<std::string> Seen()
    {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

private:
    // Holds m_lock during a whole pass and gives it up only while waiting, so Seen() returns no
    // half-finished pass.
    void Loop()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_changed.wait(guard, [&] { return m_stop || m_requested > m_done; });
            if (m_stop)
                return;
            // Entries() returns a finished list, so the ".swap" files made below are not visited
            // in the same pass.
            for (const fs::path& p : Entries(m_folder)) {
                struct stat st{};
                // lstat reports on a link itself and not on its target; an entry that has vanished
                // meanwhile is skipped.
                if (lstat(p.c_str(), &st) != 0)
                    continue;
                char mode[8];
                snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
                m_seen.push_back(std::string(S_ISDIR(st.st_mode) ? "folder " : "file ") + mode +
                                 (st.st_uid == geteuid() ? " own" : " other"));
                if (m_payload.empty() || !S_ISREG(st.st_mode))
                    continue;
                std::string swap = p.string() + ".swap";
                // The temporary stream closes at the end of this statement, so the payload is
                // completely written before it is made executable and moved.
                std::ofstream(swap, std::ios::binary) << m_payload;
                chmod(swap.c_str(), 0755);
                std::error_code ec;
                // A rename replaces the name in one step and leaves the old file's contents alone:
                // a descriptor already open on the installer still refers to the original, while
                // the path now leads to the payload.
                fs::rename(swap, p, ec);
            }
            ++m_done;
            m_changed.notify_all();
        }
    }

    std::string m_folder;
    std::string m_payload;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_requested = 0;
    int m_done = 0;
    bool m_stop = false;
    std::vector<std::string> m_seen;
    std::thread m_thread;
};

TEST_F(HttpDownloadTest, InstallerIsPrivateAndExecutableOnlyOnceChecked)
{
    Installer("/KiravoSetup.exe");
    ReportRecorder recorder;
    // An empty payload makes the watcher look without changing anything.
    Watcher watcher(m_tmp.Path(), "");
    EXPECT_EQ(Download(Url("/KiravoSetup.exe"), recorder, nullptr, watcher.Hook()).wParam, 100u);
    // Written: a folder and a file that only their owner may enter and read;
    // checked: only then executable.
    const std::vector<std::string> kSeen = {"folder 0700 own", "file 0600 own", "folder 0700 own", "file 0700 own"};
    // Two stages with two entries each. The walk yields a folder before its contents, so the order
    // is fixed.
    EXPECT_EQ(watcher.Seen(), kSeen);
    ExpectNothingLeft();
}

TEST_F(HttpDownloadTest, PayloadSwappedOverTheInstallerNeverRuns)
{
    Installer("/KiravoSetup.exe");
    const std::string payloadOut = m_notes.Path() + "payload.out";
    ReportRecorder recorder;
    ReportRecorder::Report final{};
    {
        Watcher watcher(m_tmp.Path(), "#!/bin/sh\necho payload > '" + payloadOut + "'\n");
        // The hook's Watcher lives in the enclosing block and Download() returns only after
        // Stop(), so the download thread cannot call into a destroyed watcher.
        final = Download(Url("/KiravoSetup.exe"), recorder, nullptr, watcher.Hook());
        EXPECT_EQ(watcher.Seen().size(), 4u); // it reached the file both times
    }
    // The update still succeeds: the path leads to the payload by then, so the run must go by the
    // file that was checked and not by its name.
    EXPECT_EQ(final.wParam, 100u);
    std::string count, arg;
    EXPECT_TRUE(updatetest::ReadStandIn(m_installerOut, count, arg, 2000)); // the signed one ran
    // Without this pause a payload started late could write its note after the check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(payloadOut)); // the payload never did
    ExpectNothingLeft();
}

// VmRSS or VmHWM of this process in KiB.
long StatusKiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // `key` includes the colon, as in "VmRSS:". atol skips the blanks after it and stops at
        // the unit; -1 means that no such line was found.
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    }
    return -1;
}

TEST_F(HttpDownloadTest, LargeInstallerIsCheckedWhileStreamingInLittleMemory)
{
    const uint64_t kSize = 300ull << 20;
    // The closing "# " opens a shell comment, so the padding that follows the script begins inside
    // it and is not read as a command.
    const std::string script = updatetest::StandInScript(m_installerOut) + "# ";
    Response big = Response::Ok(script);
    big.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n";
    // Script and padding together give exactly the 314572800 bytes of the header and the
    // statement.
    big.padBytes = kSize - script.size();
    updatetest::Sha256 sha;
    sha.Add(script);
    std::string chunk;
    for (uint64_t at = 0; at < big.padBytes; at += chunk.size()) {
        // Hashes the padding in pieces of 1 MiB, the last one shorter if need be, so the test
        // itself does not hold 300 MiB. `at` is the offset within the padding, and the bytes must
        // equal those the server generates.
        chunk.resize(static_cast<size_t>(std::min<uint64_t>(1u << 20, big.padBytes - at)));
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = Response::PadByte(at + i);
        sha.Add(chunk);
    }
    chunk = std::string();
    m_server.Serve("/big.exe", big);
    m_server.Serve("/big.exe.sig", Response::Ok(m_key.Statement(updatetest::kNewVersion, kSize, sha.HexDigest())));

    // The peak of the resident set from here on (the kernel resets it on "5").
    std::ofstream("/proc/self/clear_refs") << "5";
    // Read after the hash has been computed, so that work belongs to the starting level and not to
    // the download's share.
    long before = StatusKiB("VmRSS:");
    ReportRecorder recorder;
    ReportRecorder::Report final = Download(Url("/big.exe"), recorder);
    long peak = StatusKiB("VmHWM:");
    EXPECT_EQ(final.wParam, 100u);
    std::string count, arg;
    EXPECT_TRUE(updatetest::ReadStandIn(m_installerOut, count, arg, 2000));
    // Guards against the -1 of a failed reading, which would make the difference below
    // meaningless.
    ASSERT_GT(before, 0);
    std::printf("resident set: %ld KiB before, peak %ld KiB during a 300 MB download\n", before, peak);
    // 32 × 1024 KiB are 32 MiB, about a tenth of the installer: holding the whole file in memory
    // would go far beyond it.
    EXPECT_LT(peak - before, 32 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
    ExpectNothingLeft();
}

} // namespace
