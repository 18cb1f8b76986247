// CHttpDownload: the updater's worker thread. It fetches the installer with
// one HTTP/1.1 GET into the temporary folder, fetches its detached signature
// (the same URL with ".sig"), checks it, runs the installer with
// " /verysilent" and waits for its end, and reports every step to the
// progress window as WM_USER+100 (see the table below).
#pragma once

#include "client/core/Thread.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Reports posted to the notification window:
//   wParam 0..99, lParam 0   progress: bytes received x 99 / content length
//   wParam 0, lParam < 0     the download or the installation failed (a code below)
//   wParam 100, lParam 0     the installer has ended successfully
constexpr UINT WM_DOWNLOAD_REPORT = WM_USER + 100;

enum HttpDownloadError : int
{
    kDownloadFileError = -1,      // the local file cannot be made, or a write failed
    kDownloadUrlError = -3,       // no "/" after the host, or the host cannot be resolved
    kDownloadConnectError = -4,   // the TCP connection failed
    kDownloadSendError = -5,      // the request was not sent whole
    kDownloadHeaderError = -6,    // the response header did not arrive whole
    kDownloadStatusError = -7,    // the status is not 200
    kDownloadHeaderTooLong = -8,  // the header is longer than 64 KiB
    kDownloadNoLength = -9,       // no "Content-Length:", or it is 0 or less
    kDownloadShortBody = -10,     // fewer bytes arrived than the content length
    kDownloadInstallError = -11,  // the installer could not start or ended with a failure
    kDownloadSignatureError = -12, // no valid signature: the installer was not run
};

class CHttpDownload : public CThread
{
public:
    // notifyWnd receives the reports; publicKeyPath names the PEM file of the
    // Ed25519 key that installers must be signed with.
    CHttpDownload(HWND notifyWnd, std::wstring publicKeyPath);
    // Stops the thread first.
    ~CHttpDownload() override;

    // Keeps the URL with every "\" made "/" and starts the thread.
    uintptr_t StartDownload(const std::wstring& url);
    void Run() override;
    // Asks the thread to end and waits up to 5000 ms for it.
    void Stop() override;

    // Where the installer is written; set before the first report.
    std::wstring GetLocalPath() const;
    int GetErrorCode() const { return m_error.load(); }

    // The file name for a URL in the temporary folder: the last path segment
    // without query, every character outside A-Z a-z 0-9 . _ - made "_";
    // "KRTemp.exe" when there is none or it is "." or "..".
    static std::wstring LocalFileNameForUrl(const std::wstring& url);

private:
    void Download();
    bool ParseUrl(const std::wstring& url);
    bool Connect();
    bool SendRequest();
    // Reads the body into m_file (progress reports) or into `memory` when set.
    void ReadBody(std::string* memory);
    bool FetchSignature(std::string& signature);
    // recv that gives up when the stop flag is set: -1 then.
    long RecvSome(void* buffer, size_t size);
    void CloseSocket();
    void CloseFile();
    void Post(WPARAM wParam, LPARAM lParam);

    std::atomic<bool> m_stop{false};
    std::wstring m_url;
    std::wstring m_localPath;
    HWND m_notifyWnd;
    std::wstring m_publicKeyPath;
    std::vector<char> m_buffer;
    int m_file = -1;
    std::atomic<int> m_error{0};
    std::wstring m_host;
    std::wstring m_requestPath;
    int m_socket = -1;
    uint32_t m_address = 0xFFFFFFFFu; // network order
    uint16_t m_port = 80;
    int64_t m_contentLength = 0;
    uint64_t m_received = 0;
};
