// CHttpDownload: the updater's worker thread. It fetches the installer's
// signed statement (the installer's URL with ".sig", see InstallerSignature.h),
// then the installer with one HTTP/1.1 GET into a private folder of its own,
// checking its bytes as they arrive; only a checked installer of a newer
// version runs, with " /verysilent", started from the very file that was
// checked. Every step is reported to the progress window as WM_USER+100 (see
// the table below). The folder and all in it are gone when the thread ends.
#pragma once

#include "client/core/Thread.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CInstallerSignature;
class CPrivateFolder;

// Reports posted to the notification window:
//   wParam 0..99, lParam 0   progress: bytes received x 99 / content length
//   wParam 0, lParam < 0     the download or the installation failed (a code below)
//   wParam 100, lParam 0     the installer has ended successfully
constexpr UINT WM_DOWNLOAD_REPORT = WM_USER + 100;

enum HttpDownloadError : int
{
    kDownloadFileError = -1,      // the private folder or the local file cannot be made, or a write failed
    kDownloadUrlError = -3,       // a URL that is refused, or a host that cannot be resolved
    kDownloadConnectError = -4,   // the TCP connection failed
    kDownloadSendError = -5,      // the request was not sent whole
    kDownloadHeaderError = -6,    // the response header did not arrive whole
    kDownloadStatusError = -7,    // the status is not 200
    kDownloadHeaderTooLong = -8,  // the header is longer than 64 KiB
    kDownloadNoLength = -9,       // no "Content-Length:", or it is 0 or less
    kDownloadShortBody = -10,     // fewer bytes arrived than the content length
    kDownloadInstallError = -11,  // the installer could not start or ended with a failure
    kDownloadSignatureError = -12, // no valid statement, or the installer is not the signed one
    kDownloadTooLarge = -13,      // the installer is larger than the size limit
    kDownloadNotNewer = -14,      // the signed version is not newer than the installed one
    kDownloadTimeout = -15,       // nothing arrived for the idle limit
};

class CHttpDownload : public CThread
{
public:
    static constexpr uint32_t kIdleLimitMs = 20000;

    // The moments of an installer's life that the tests step in at.
    enum class Stage
    {
        kWritten, // all its bytes are in the file
        kChecked, // it matched the signed statement and is about to start
    };
    using StageHook = std::function<void(Stage)>;
    // Seam for tests: how a host name is resolved (IPv4, network order;
    // 0xFFFFFFFF when it cannot be).
    using ResolveFn = uint32_t (*)(const std::wstring& host);
    static ResolveFn s_resolveHost;

    // notifyWnd receives the reports.
    explicit CHttpDownload(HWND notifyWnd);
    // Stops the thread and waits for its end.
    ~CHttpDownload() override;

    // Keeps the URL with every "\" made "/" and starts the thread.
    uintptr_t StartDownload(const std::wstring& url);
    void Run() override;
    // Asks the thread to end and waits up to 5000 ms for it.
    void Stop() override;

    // Set before StartDownload.
    void SetIdleLimitMs(uint32_t ms) { m_idleLimitMs = ms; }
    void SetStageHook(StageHook hook) { m_stageHook = std::move(hook); }

    // Where the installer is written (inside the private folder); set before
    // the first report. Nothing is left there once the thread has ended.
    std::wstring GetLocalPath() const;
    int GetErrorCode() const { return m_error.load(); }

    // The file name for a URL (CDownloadUrl::LocalFileName).
    static std::wstring LocalFileNameForUrl(const std::wstring& url);

private:
    void Download();
    bool FetchStatement();
    bool FetchInstaller();
    void RunInstaller();
    bool ParseUrl(const std::wstring& url);
    bool Resolve();
    bool Connect();
    bool SendRequest();
    // Reads the body into `memory` when set, else into m_file through the check.
    void ReadBody(std::string* memory);
    // recv that gives up when the stop flag is set or nothing came for the
    // idle limit: -1 then.
    long RecvSome(void* buffer, size_t size);
    void CloseSocket();
    void CloseFile();
    void Post(WPARAM wParam, LPARAM lParam);

    std::atomic<bool> m_stop{false};
    std::wstring m_url;
    std::wstring m_localPath;
    HWND m_notifyWnd;
    std::vector<char> m_buffer;
    uint32_t m_idleLimitMs = kIdleLimitMs;
    StageHook m_stageHook;
    std::unique_ptr<CPrivateFolder> m_folder;
    std::unique_ptr<CInstallerSignature> m_signature;
    int m_file = -1;
    std::atomic<int> m_error{0};
    bool m_timedOut = false;
    std::string m_host;
    std::string m_requestPath;
    int m_socket = -1;
    uint32_t m_address = 0xFFFFFFFFu; // network order
    uint16_t m_port = 80;
    int64_t m_contentLength = 0;
    uint64_t m_received = 0;
};
