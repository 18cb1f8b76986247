// CHttpDownload: request, bounded header, body into the temporary folder,
// signature check and the installer's run.
#include "Update/HttpDownload.h"

#include "Update/HttpResponseHeader.h"
#include "Update/InstallerSignature.h"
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
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kBufferSize = 131072;
constexpr uint32_t kStopWaitMs = 5000;
constexpr int kPollSliceMs = 100;
// A detached Ed25519 signature is 64 bytes; anything much larger is not one.
constexpr int64_t kMaxSignatureBytes = 4096;

bool IsSafeNameChar(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'.' ||
           c == L'_' || c == L'-';
}

// The URL with ".sig" added to its path, in front of any query.
std::wstring SignatureUrlOf(const std::wstring& url)
{
    size_t query = url.find_first_of(L"?#");
    if (query == std::wstring::npos)
        return url + L".sig";
    return url.substr(0, query) + L".sig" + url.substr(query);
}

} // namespace

CHttpDownload::CHttpDownload(HWND notifyWnd, std::wstring publicKeyPath)
    : m_notifyWnd(notifyWnd), m_publicKeyPath(std::move(publicKeyPath)), m_buffer(kBufferSize)
{
}

CHttpDownload::~CHttpDownload()
{
    Stop();
    CloseFile();
    CloseSocket();
}

uintptr_t CHttpDownload::StartDownload(const std::wstring& url)
{
    m_url = url;
    std::replace(m_url.begin(), m_url.end(), L'\\', L'/');
    m_stop = false;
    return Start();
}

void CHttpDownload::Run()
{
    Download();
    CloseFile();
    CloseSocket();
}

void CHttpDownload::Stop()
{
    m_stop = true;
    if (!IsCurrentThread())
        WaitForEnd(kStopWaitMs); // every wait of the thread gives up on the flag within 100 ms
}

std::wstring CHttpDownload::GetLocalPath() const
{
    return m_localPath;
}

std::wstring CHttpDownload::LocalFileNameForUrl(const std::wstring& url)
{
    std::wstring path = url.substr(0, url.find_first_of(L"?#"));
    size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return L"KRTemp.exe";
    std::wstring name = path.substr(slash + 1);
    for (wchar_t& c : name) {
        if (!IsSafeNameChar(c))
            c = L'_';
    }
    if (name.size() > 128)
        name.erase(0, name.size() - 128); // keep the end, where the extension is
    if (name.empty() || name == L"." || name == L"..")
        return L"KRTemp.exe";
    return name;
}

void CHttpDownload::Post(WPARAM wParam, LPARAM lParam)
{
    PostMessageW(m_notifyWnd, WM_DOWNLOAD_REPORT, wParam, lParam);
}

void CHttpDownload::Download()
{
    m_error = 0;
    m_received = 0;
    m_localPath = GetTempFolder() + LocalFileNameForUrl(m_url);
    if (!ParseUrl(m_url) || !Connect() || !SendRequest()) {
        Post(0, m_error);
        return;
    }
    // Never through a link someone placed under the name in a shared folder.
    m_file = open(WideToUtf8String(m_localPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (m_file < 0) {
        m_error = kDownloadFileError;
        Post(0, m_error);
        return;
    }
    ReadBody(nullptr);
    CloseSocket();
    CloseFile();
    if (m_error == 0 && m_received < static_cast<uint64_t>(m_contentLength))
        m_error = kDownloadShortBody;
    if (m_error != 0) {
        Post(0, m_error);
        return;
    }

    // Downloaded code runs only with a valid signature from the configured key.
    std::string signature;
    std::string why;
    if (!FetchSignature(signature) ||
        !VerifyInstallerSignature(WideToUtf8String(m_localPath), signature, WideToUtf8String(m_publicKeyPath), &why)) {
        m_error = kDownloadSignatureError;
        Post(0, m_error);
        return;
    }
    if (StartProcessAndWait(L" /verysilent", m_localPath, &m_stop))
        Post(100, 0);
    else if (!m_stop)
        Post(0, m_error = kDownloadInstallError);
}

bool CHttpDownload::ParseUrl(const std::wstring& url)
{
    size_t scheme = url.find(L"//");
    size_t hostStart = scheme == std::wstring::npos ? 0 : scheme + 2;
    size_t slash = url.find(L'/', hostStart);
    if (slash == std::wstring::npos) {
        m_error = kDownloadUrlError;
        return false;
    }
    m_port = 80;
    m_host = url.substr(hostStart, slash - hostStart);
    m_requestPath = url.substr(slash);
    if (m_requestPath.find(L"?random") == std::wstring::npos)
        m_requestPath = FormatWide(L"%s?random=%d", m_requestPath.c_str(), static_cast<int>(GetTickCount()));
    size_t colon = m_host.find(L':');
    if (colon != std::wstring::npos) {
        m_port = static_cast<uint16_t>(WToI(m_host.substr(colon + 1)));
        m_host = m_host.substr(0, colon);
    }
    m_address = ResolveHost(m_host);
    if (m_address == 0xFFFFFFFFu) {
        m_error = kDownloadUrlError;
        return false;
    }
    return true;
}

bool CHttpDownload::Connect()
{
    CloseSocket();
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_port);
    server.sin_addr.s_addr = m_address;
    bool ok = m_socket >= 0;
    if (ok && connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        ok = errno == EINPROGRESS;
        // Waited in slices, so a stop is not held up by a silent server.
        while (ok && !m_stop) {
            pollfd pfd{m_socket, POLLOUT, 0};
            int ready = poll(&pfd, 1, kPollSliceMs);
            if (ready < 0 && errno != EINTR)
                ok = false;
            if (ready > 0) {
                int err = 0;
                socklen_t len = sizeof err;
                ok = getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
                break;
            }
        }
        ok = ok && !m_stop;
    }
    if (ok) {
        int flags = fcntl(m_socket, F_GETFL);
        ok = flags >= 0 && fcntl(m_socket, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    if (!ok) {
        m_error = kDownloadConnectError;
        CloseSocket();
    }
    return ok;
}

bool CHttpDownload::SendRequest()
{
    std::string request = WideToUtf8String(FormatWide(
        L"GET %s HTTP/1.1\r\nHost:%s\r\nAccept: *.*\r\nUser-Agent: MarloxBrower\r\nPragma: no-cache\r\n"
        L"Cache-Control: no-cache\r\nConnection:Keep-Alive\r\n\r\n",
        m_requestPath.c_str(), m_host.c_str()));
    if (!platform::SendAll(m_socket, reinterpret_cast<const uint8_t*>(request.data()), request.size())) {
        m_error = kDownloadSendError;
        return false;
    }
    CHttpHeaderReader reader;
    for (;;) {
        char byte = 0;
        if (RecvSome(&byte, 1) <= 0) {
            m_error = kDownloadHeaderError;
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
    if (header.m_status != 200) {
        m_error = kDownloadStatusError;
        return false;
    }
    if (header.m_contentLength <= 0) {
        m_error = kDownloadNoLength;
        return false;
    }
    m_contentLength = header.m_contentLength;
    return true;
}

void CHttpDownload::ReadBody(std::string* memory)
{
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
            ssize_t written = write(m_file, m_buffer.data(), static_cast<size_t>(got));
            if (written != got) {
                m_error = kDownloadFileError;
                break;
            }
        }
        m_received += static_cast<uint64_t>(got);
        if (!memory)
            Post(static_cast<WPARAM>(m_received * 99 / length), 0);
    }
}

bool CHttpDownload::FetchSignature(std::string& signature)
{
    int error = m_error;
    bool ok = ParseUrl(SignatureUrlOf(m_url)) && Connect() && SendRequest() &&
              m_contentLength <= kMaxSignatureBytes;
    if (ok) {
        ReadBody(&signature);
        ok = m_received == static_cast<uint64_t>(m_contentLength);
    }
    CloseSocket();
    m_error = error; // a missing signature is reported as such, not as its fetch's error
    return ok;
}

long CHttpDownload::RecvSome(void* buffer, size_t size)
{
    while (!m_stop) {
        pollfd pfd{m_socket, POLLIN, 0};
        int ready = poll(&pfd, 1, kPollSliceMs);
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
        m_socket = -1;
    }
}

void CHttpDownload::CloseFile()
{
    if (m_file >= 0) {
        close(m_file);
        m_file = -1;
    }
}
