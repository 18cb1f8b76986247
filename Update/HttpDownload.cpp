// CHttpDownload: the signed statement, the request with its bounded header,
// the installer streamed through its check into a private folder, and its run
// from the checked file.
#include "Update/HttpDownload.h"

#include "Update/DownloadUrl.h"
#include "Update/HttpResponseHeader.h"
#include "Update/InstallerSignature.h"
#include "Update/PrivateFolder.h"
#include "Update/UpdateApp.h"
#include "Update/UpdateProcess.h"
#include "Update/UpdateUrlQuery.h"
#include "client/core/TextHelpers.h"
#include "platform/MessagePost.h"
#include "platform/SocketIo.h"
#include "platform/Sync.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#ifndef KIRAVO_UPDATE_MAX_INSTALLER_BYTES
#error "KIRAVO_UPDATE_MAX_INSTALLER_BYTES is a build setting"
#endif

namespace {

// Downloads, checks and runs one installer on a worker thread. Download first fetches the small
// signed statement, which fixes the version and length to expect, then the installer, whose bytes
// pass through the signature object on their way to the file, and last starts that file. Both
// fetches go through ParseUrl, Resolve, Connect, SendRequest and ReadBody in this order, sharing
// one socket, buffer and set of fields, so the second overwrites the results of the first. A step
// that fails leaves its code in m_error, and Download posts it.
constexpr size_t kBufferSize = 131072;
constexpr uint32_t kStopWaitMs = 5000;
// The longest single wait for the network or a name lookup; it bounds how late m_stop is noticed
// there.
constexpr uint32_t kPollSliceMs = 100;
constexpr uint64_t kMaxInstallerBytes = KIRAVO_UPDATE_MAX_INSTALLER_BYTES;

// The URL with ".sig" added to its path, in front of any query.
std::wstring SignatureUrlOf(const std::wstring& url)
{
    size_t query = url.find_first_of(L"?#");
    if (query == std::wstring::npos)
        return url + L".sig";
    return url.substr(0, query) + L".sig" + url.substr(query);
}

bool IsNewer(const CInstallerSignature::Version& version, const CInstallerSignature::Version& installed)
{
    // Equal versions are not newer, so the installed version is not installed again.
    return version > installed; // element by element, the first difference decides
}

// A name lookup that may never answer runs on a thread of its own, which
// owns what it writes to: a stop leaves it to end by itself, and nothing of
// the download is touched after that.
struct Lookup
{
    std::mutex lock;
    std::condition_variable done;
    // Tells "no answer yet" from "answered, but not found", which leaves address at all ones. Both
    // fields are guarded by lock.
    bool finished = false;
    uint32_t address = 0xFFFFFFFFu;
};

} // namespace

CHttpDownload::ResolveFn CHttpDownload::s_resolveHost = &ResolveHost;

CHttpDownload::CHttpDownload(HWND notifyWnd) : m_notifyWnd(notifyWnd), m_buffer(kBufferSize)
{
}

CHttpDownload::~CHttpDownload()
{
    // Stop may give up after its 5 seconds while the thread still runs, hence the loop below. The
    // thread itself must not enter it, as it would wait for its own end.
    Stop();
    // Every wait of the thread ends on the stop flag within 100 ms: it is
    // joined before anything it uses goes.
    while (!IsCurrentThread() && IsRunning())
        WaitForEnd(kStopWaitMs);
}

uintptr_t CHttpDownload::StartDownload(const std::wstring& url)
{
    m_url = url;
    std::replace(m_url.begin(), m_url.end(), L'\\', L'/');
    // Cleared before the thread starts, or the flag of an earlier Stop would end it at once. The
    // thread reads m_url without a lock, so this must not be called while a download runs.
    m_stop = false;
    return Start();
}

void CHttpDownload::Run()
{
    // Whatever the outcome, the clean-up follows here. The final report is posted before it, so
    // the window may already be closing; the wait in the destructor lets the clean-up finish.
    Download();
    CloseFile();
    CloseSocket();
    m_folder.reset(); // the installer, checked or not, goes with its folder
}

void CHttpDownload::Stop()
{
    m_stop = true;
    // Called on the worker itself, this sets the flag only.
    if (!IsCurrentThread())
        WaitForEnd(kStopWaitMs);
}

std::wstring CHttpDownload::GetLocalPath() const
{
    return m_localPath;
}

std::wstring CHttpDownload::LocalFileNameForUrl(const std::wstring& url)
{
    return CDownloadUrl::LocalFileName(url);
}

void CHttpDownload::Post(WPARAM wParam, LPARAM lParam)
{
    // Posted, never sent: the window's thread may be waiting in Stop for this thread, and a send
    // would make the two wait for each other.
    PostMessageW(m_notifyWnd, WM_DOWNLOAD_REPORT, wParam, lParam);
}

void CHttpDownload::Download()
{
    m_error = 0;
    m_received = 0;
    m_folder = CPrivateFolder::Create(WideToUtf8String(GetTempFolder()));
    if (!m_folder) {
        Post(0, m_error = kDownloadFileError);
        return;
    }
    m_localPath = Utf8ToWideString(m_folder->Path()) + LocalFileNameForUrl(m_url);
    // The statement comes first, so no installer byte is asked for until its signature, version
    // and length are accepted.
    if (!FetchStatement() || !FetchInstaller()) {
        Post(0, m_error);
        return;
    }
    RunInstaller();
}

bool CHttpDownload::FetchStatement()
{
    std::string text;
    bool fetched = ParseUrl(SignatureUrlOf(m_url)) && Resolve() && Connect() && SendRequest();
    // A statement that is too long is not read at all. SendRequest has made sure that the length
    // is above 0.
    if (fetched && m_contentLength <= static_cast<int64_t>(CInstallerSignature::kMaxBytes)) {
        ReadBody(&text);
        fetched = m_received == static_cast<uint64_t>(m_contentLength);
    } else {
        fetched = false;
    }
    CloseSocket();
    // A URL, server or silence that fails the statement fails the installer
    // alike; any other failure means there is no statement.
    if (!fetched) {
        // A 404 for the statement, for example, arrives as kDownloadStatusError and is reported as
        // kDownloadSignatureError. So is a body that is too long or cut short, where m_error is
        // still 0.
        int error = m_error;
        if (error != kDownloadUrlError && error != kDownloadConnectError && error != kDownloadTimeout)
            m_error = kDownloadSignatureError;
        return false;
    }
    m_error = 0;
    m_signature = std::make_unique<CInstallerSignature>();
    // The version and length below are used only after the signature over them has been accepted.
    if (!m_signature->Parse(text) || !m_signature->IsSignedByBuiltInKey()) {
        m_error = kDownloadSignatureError;
        return false;
    }
    if (!IsNewer(m_signature->GetVersion(), CInstallerSignature::InstalledVersion())) {
        m_error = kDownloadNotNewer; // an old installer, signed once, is not run again
        return false;
    }
    if (m_signature->GetLength() > kMaxInstallerBytes) {
        m_error = kDownloadTooLarge;
        return false;
    }
    return true;
}

bool CHttpDownload::FetchInstaller()
{
    if (!ParseUrl(m_url) || !Resolve() || !Connect() || !SendRequest())
        return false;
    // Tested before the comparison with the signed length, so that an oversized file is reported
    // as too large rather than as unsigned.
    if (static_cast<uint64_t>(m_contentLength) > kMaxInstallerBytes) {
        m_error = kDownloadTooLarge;
        return false;
    }
    if (static_cast<uint64_t>(m_contentLength) != m_signature->GetLength()) {
        m_error = kDownloadSignatureError; // not the installer that was signed
        return false;
    }
    m_file = m_folder->CreateFile(WideToUtf8String(LocalFileNameForUrl(m_url)));
    // Begin has to come before the first Add in ReadBody.
    if (m_file < 0 || !m_signature->Begin()) {
        m_error = kDownloadFileError;
        return false;
    }
    ReadBody(nullptr);
    CloseSocket();
    // A write error set by ReadBody is kept. Otherwise missing bytes mean silence or an early end
    // of the connection; a stop also ends here as a short body.
    if (m_error == 0 && m_received < static_cast<uint64_t>(m_contentLength))
        m_error = m_timedOut ? kDownloadTimeout : kDownloadShortBody;
    return m_error == 0;
}

void CHttpDownload::RunInstaller()
{
    // A file open for writing cannot be started: the same file again, read
    // only, through the descriptor rather than its name.
    int installer = ReopenReadOnly(m_file);
    // Closed only after the reopening, which needs this descriptor, and before the start, since
    // Linux refuses to execute a file that is open for writing.
    CloseFile();
    if (installer < 0) {
        Post(0, m_error = kDownloadFileError);
        return;
    }
    if (m_stageHook)
        m_stageHook(Stage::kWritten);
    // Judges the bytes handed to Add while they arrived. From here on, each way out has to close
    // the installer's descriptor.
    if (!m_signature->Matches()) {
        close(installer);
        Post(0, m_error = kDownloadSignatureError);
        return;
    }
    // Only the checked file is ever executable.
    if (fchmod(installer, 0700) != 0) {
        close(installer);
        Post(0, m_error = kDownloadFileError);
        return;
    }
    if (m_stageHook)
        m_stageHook(Stage::kChecked);
    int64_t process = StartProgramFile(installer, L" /verysilent");
    close(installer);
    // The wait also ends when m_stop is set. That is no failed installation, so nothing is posted
    // then.
    if (WaitForProgram(process, &m_stop))
        Post(100, 0);
    else if (!m_stop)
        Post(0, m_error = kDownloadInstallError);
}

bool CHttpDownload::ParseUrl(const std::wstring& url)
{
    CDownloadUrl parsed;
    if (!CDownloadUrl::Parse(url, parsed)) {
        m_error = kDownloadUrlError;
        return false;
    }
    m_host = parsed.Host();
    m_port = parsed.Port();
    m_requestPath = parsed.RequestPath();
    // "/a.exe" is requested as "/a.exe?random=" and the tick count, so a cache that goes by the
    // URL does not answer with an older copy.
    if (m_requestPath.find("?random") == std::string::npos)
        m_requestPath += "?random=" + std::to_string(static_cast<int>(GetTickCount()));
    return true;
}

bool CHttpDownload::Resolve()
{
    in_addr dotted{};
    if (inet_pton(AF_INET, m_host.c_str(), &dotted) == 1) {
        m_address = dotted.s_addr;
        return true;
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        // Everything is captured by value: after a stop this thread may outlive the download, and
        // the shared pointer keeps the Lookup alive until both sides have let go of it.
        std::thread([lookup, resolve = s_resolveHost, host = Utf8ToWideString(m_host)] {
            uint32_t address = resolve(host);
            std::lock_guard guard(lookup->lock);
            lookup->address = address;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        m_error = kDownloadUrlError;
        return false;
    }
    std::unique_lock guard(lookup->lock);
    // wait_for gives up the lock while it sleeps, so the lookup can store its answer. The slices
    // are there for m_stop, which notifies nobody.
    while (!lookup->finished && !m_stop)
        lookup->done.wait_for(guard, std::chrono::milliseconds(kPollSliceMs));
    m_address = lookup->finished ? lookup->address : 0xFFFFFFFFu;
    if (m_address == 0xFFFFFFFFu) {
        m_error = kDownloadUrlError;
        return false;
    }
    return true;
}

bool CHttpDownload::Connect()
{
    CloseSocket();
    m_timedOut = false;
    // Non-blocking for the connect only: it then returns at once with EINPROGRESS, and the loop
    // can watch the clock and the stop flag.
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_port);
    server.sin_addr.s_addr = m_address;
    bool ok = m_socket >= 0;
    if (ok && connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        ok = errno == EINPROGRESS;
        // Waited in slices, so a stop is not held up by a silent server.
        uint32_t start = GetTickCount();
        while (ok && !m_stop) {
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to
            // 0x00000100 it is 0x200, 512 ms.
            if (GetTickCount() - start >= m_idleLimitMs) {
                m_timedOut = true;
                ok = false;
                break;
            }
            pollfd pfd{m_socket, POLLOUT, 0};
            int ready = poll(&pfd, 1, static_cast<int>(kPollSliceMs));
            if (ready < 0 && errno != EINTR)
                ok = false;
            if (ready > 0) {
                int err = 0;
                socklen_t len = sizeof err;
                // A socket also becomes writable when the connection was refused; SO_ERROR tells
                // which it was.
                ok = getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
                break;
            }
        }
        ok = ok && !m_stop;
    }
    if (ok) {
        // Back to blocking for SendAll. Reading does not hang on it, because RecvSome polls before
        // each recv.
        int flags = fcntl(m_socket, F_GETFL);
        ok = flags >= 0 && fcntl(m_socket, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    if (!ok) {
        m_error = m_timedOut ? kDownloadTimeout : kDownloadConnectError;
        CloseSocket();
    }
    return ok;
}

bool CHttpDownload::SendRequest()
{
    std::string request = "GET " + m_requestPath + " HTTP/1.1\r\nHost:" + m_host +
                          "\r\nAccept: *.*\r\nUser-Agent: MarloxBrower\r\nPragma: no-cache\r\n"
                          "Cache-Control: no-cache\r\nConnection:Keep-Alive\r\n\r\n";
    // The path and host come from CDownloadUrl, so neither holds a space or line break that could
    // end the request line or add a header.
    if (!platform::SendAll(m_socket, reinterpret_cast<const uint8_t*>(request.data()), request.size())) {
        m_error = kDownloadSendError;
        return false;
    }
    CHttpHeaderReader reader;
    for (;;) {
        char byte = 0;
        // One byte at a time, so that reading stops exactly behind the header and the first byte
        // of the body is still on the socket for ReadBody.
        if (RecvSome(&byte, 1) <= 0) {
            m_error = m_timedOut ? kDownloadTimeout : kDownloadHeaderError;
            return false;
        }
        CHttpHeaderReader::Result r = reader.Feed(byte);
        if (r == CHttpHeaderReader::Result::kDone)
            break;
        if (r == CHttpHeaderReader::Result::kTooLong) {
            m_error = kDownloadHeaderTooLong;
            return false;
        }
    }
    HttpResponseHeader header = ParseHttpResponseHeader(reader.Text());
    // Redirects and partial content are refused as well: only 200 announces the whole file.
    if (header.m_status != 200) {
        m_error = kDownloadStatusError;
        return false;
    }
    // The connection is kept alive, so its closing cannot mark the end of the body; without a
    // length there would be no way to know it.
    if (header.m_contentLength <= 0) {
        m_error = kDownloadNoLength;
        return false;
    }
    m_contentLength = header.m_contentLength;
    return true;
}

void CHttpDownload::ReadBody(std::string* memory)
{
    // Returns nothing: the caller compares m_received with m_contentLength to see whether the body
    // is whole.
    m_received = 0;
    const uint64_t length = static_cast<uint64_t>(m_contentLength);
    while (m_received < length && !m_stop) {
        // Never past the content length: what follows is not this file.
        size_t want = static_cast<size_t>(std::min<uint64_t>(m_buffer.size(), length - m_received));
        long got = RecvSome(m_buffer.data(), want);
        if (got <= 0)
            break;
        if (memory) {
            memory->append(m_buffer.data(), static_cast<size_t>(got));
        } else {
            // The check sees the same bytes, in the same order, as the file.
            m_signature->Add(m_buffer.data(), static_cast<size_t>(got));
            if (!WriteAll(m_file, m_buffer.data(), static_cast<size_t>(got))) {
                m_error = kDownloadFileError;
                break;
            }
        }
        m_received += static_cast<uint64_t>(got);
        // Scaled to 99, because 100 is kept for the end of the installer: 500 of 1000 bytes give
        // 49, all of them 99.
        if (!memory)
            Post(static_cast<WPARAM>(m_received * 99 / length), 0);
    }
}

// Gives the number of bytes, 0 when the server has closed, or -1. The idle clock starts anew with
// each call, so a slow download may take far longer than the limit as long as something keeps
// arriving. m_timedOut tells silence from the other failures.
long CHttpDownload::RecvSome(void* buffer, size_t size)
{
    m_timedOut = false;
    uint32_t start = GetTickCount();
    while (!m_stop) {
        uint32_t waited = GetTickCount() - start;
        if (waited >= m_idleLimitMs) {
            m_timedOut = true;
            return -1;
        }
        pollfd pfd{m_socket, POLLIN, 0};
        // The last slice is shortened to what is left: a limit of 250 ms is waited as 100, 100 and
        // 50. The test above keeps the subtraction from going below 1.
        int ready = poll(&pfd, 1, static_cast<int>(std::min(kPollSliceMs, m_idleLimitMs - waited)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            continue;
        ssize_t got = recv(m_socket, buffer, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
    return -1;
}

void CHttpDownload::CloseSocket()
{
    if (m_socket >= 0) {
        close(m_socket);
        // The -1 makes a second call harmless; Connect and Run call this without knowing whether a
        // socket is open.
        m_socket = -1;
    }
}

void CHttpDownload::CloseFile()
{
    if (m_file >= 0) {
        close(m_file);
        // RunInstaller closes the file before the start and Run calls this again; without the -1
        // that would close a number which may belong to another file by then.
        m_file = -1;
    }
}
