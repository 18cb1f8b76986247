// UpdateMain and its helpers.
#include "Update/UpdateApp.h"

#include "Update/DownloadWnd.h"
#include "Update/PrivateFolder.h"
#include "Update/UpdateCommandLine.h"
#include "Update/UpdateProcess.h"
#include "Update/UpdateUrlQuery.h"
#include "client/controls/KRMessageBox.h"
#include "client/core/AppFolders.h"
#include "client/core/LogFile.h"
#include "client/core/SingleInstance.h"
#include "client/core/TextHelpers.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/WindowApi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr UINT kMbOk = 0;
constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 160;
constexpr int kCopyNames = 10;

std::wstring FolderOf(const std::wstring& path)
{
    size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring ErrorText(int error)
{
    return Utf8ToWideString(std::strerror(error));
}

bool CopyBytes(int in, int out)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        if (!WriteAll(out, buffer, static_cast<size_t>(n)))
            return false;
    }
}

// What the copy inherited (its folder's lock among it) stays with the copy
// and goes to none of the programs it starts.
void KeepInheritedDescriptors()
{
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return;
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        int fd = std::atoi(e->d_name);
        if (fd > 2 && fd != own)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    closedir(d);
}

// Tells the user in a box and the log, before the program ends with 1.
int Fail(const std::wstring& text)
{
    CLogFile::GetInstance().WriteLine(L"update: " + text);
    ShowCoreMessageBox(nullptr, text, L"Error", kMbOk);
    DuiLib::CPaintManagerUI::Term();
    return 1;
}

} // namespace

std::wstring GetTempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    if (folder.back() != '/')
        folder.push_back('/');
    return Utf8ToWideString(folder);
}

bool StartSelfCopy(const std::wstring& commandLine, std::wstring& why, const std::string& source,
                   const std::function<void()>& afterWrite)
{
    std::string reason;
    std::unique_ptr<CPrivateFolder> folder = CPrivateFolder::Create(WideToUtf8String(GetTempFolder()), &reason);
    if (!folder) {
        why = L"the updater cannot copy itself: " + Utf8ToWideString(reason);
        return false;
    }
    int out = -1;
    for (int i = 0; i < kCopyNames && out < 0; ++i)
        out = folder->CreateFile("Kiravo-Update" + std::to_string(i));
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    bool copied = out >= 0 && in >= 0 && CopyBytes(in, out);
    int error = errno;
    if (in >= 0)
        close(in);
    // Started through the descriptor of what was written, read only (a file
    // open for writing cannot be started).
    int copy = copied ? ReopenReadOnly(out) : -1;
    if (copied && copy < 0)
        error = errno;
    if (out >= 0)
        close(out);
    if (copy < 0) {
        why = L"the updater cannot copy itself to " + Utf8ToWideString(folder->Path()) + L": " + ErrorText(error);
        return false;
    }
    if (afterWrite)
        afterWrite();
    if (fchmod(copy, 0700) != 0) {
        why = L"the updater cannot make its copy executable: " + ErrorText(errno);
        close(copy);
        return false;
    }
    int64_t process = StartProgramFile(copy, commandLine, {folder->LockDescriptor()}, &error);
    close(copy);
    if (process <= 0) {
        why = L"the updater cannot start its copy in " + Utf8ToWideString(folder->Path()) + L": " + ErrorText(error);
        return false;
    }
    folder->HandOn();
    return true;
}

int UpdateMain(const std::wstring& commandLine)
{
    DuiLib::CPaintManagerUI::SetInstance(nullptr);
    std::wstring url, clientPath, launchUrl;
    bool split = SplitUpdateCommandLine(commandLine, url, clientPath, launchUrl);
    // The boxes' skin is the client's.
    if (!clientPath.empty()) {
        DuiLib::CPaintManagerUI::SetResourcePath(FolderOf(clientPath));
        SetMessageBoxHook(ShowMessageBox);
    }

    const std::string temp = WideToUtf8String(GetTempFolder());
    // Removed when the copy ends, with all the copy put in it.
    std::unique_ptr<CPrivateFolder> own = CPrivateFolder::Adopt(WideToUtf8String(GetExeFolder()), temp);
    if (!own) {
        // Out of the installer's way: the copy in a folder of this run does
        // the work. What earlier runs left behind goes first.
        CPrivateFolder::RemoveStale(temp);
        std::wstring why;
        if (!StartSelfCopy(L" " + commandLine, why))
            return Fail(why);
        DuiLib::CPaintManagerUI::Term();
        return 0;
    }
    KeepInheritedDescriptors();

    if (!split)
        return Fail(L"Parameter is invalid!");
    if (url.empty() && !QueryUpdateUrl(KIRAVO_UPDATE_GATEWAY_HOST, KIRAVO_UPDATE_GATEWAY_PORT, url))
        return Fail(L"Get download url fail!");

    // The window object deletes itself when its window is gone; its
    // destructor stops the download and ends the loop.
    auto* wnd = new (std::nothrow) CDownloadWnd(url, clientPath, launchUrl);
    int exitCode = 0;
    if (wnd && wnd->Create(0, 0, kWindowWidth, kWindowHeight)) {
        wnd->CenterWindow();
        wnd->ShowWindow(true, true);
        exitCode = DuiLib::CPaintManagerUI::MessageLoop();
    } else {
        delete wnd;
    }
    DuiLib::CPaintManagerUI::Term();
    return exitCode;
}
