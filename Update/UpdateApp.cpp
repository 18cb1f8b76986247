// UpdateMain and its helpers.
#include "Update/UpdateApp.h"

#include "Update/DownloadWnd.h"
#include "Update/UpdateCommandLine.h"
#include "Update/UpdateProcess.h"
#include "Update/UpdateUrlQuery.h"
#include "client/controls/KRMessageBox.h"
#include "client/core/AppFolders.h"
#include "client/core/SingleInstance.h"
#include "client/core/TextHelpers.h"
#include "platform/ProfileIni.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/WindowApi.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <unistd.h>

namespace {

constexpr UINT kMbOk = 0;
constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 160;

std::wstring FolderOf(const std::wstring& path)
{
    size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Folders compared by what they are, links resolved.
bool SameFolder(const std::wstring& a, const std::wstring& b)
{
    auto canonical = [](const std::wstring& folder) {
        std::string path = WideToUtf8String(folder);
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        std::error_code ec;
        std::filesystem::path resolved = std::filesystem::canonical(path, ec);
        return ec ? path : resolved.string();
    };
    return canonical(a) == canonical(b);
}

bool CopyFileTo(const std::string& from, const std::string& to)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // A name whose copy is running (or a link placed there) cannot be written.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        ok = n > 0 && write(out, buffer, static_cast<size_t>(n)) == n;
    }
    close(in);
    if (out >= 0)
        ok = close(out) == 0 && ok;
    return ok;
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

bool CopySelfToTemp(std::wstring& path)
{
    std::string self = "/proc/self/exe";
    for (int i = 0; i < 10; ++i) {
        std::wstring target = GetTempFolder() + FormatWide(L"Kiravo-Update%d", i);
        if (CopyFileTo(self, WideToUtf8String(target))) {
            path = target;
            return true;
        }
    }
    return false;
}

std::wstring PublicKeyPathFor(const std::wstring& clientPath)
{
    if (clientPath.empty())
        return {};
    std::wstring folder = FolderOf(clientPath);
    auto value = platform::ReadProfileString(WideToUtf8String(folder + L"KiravoM.ini"), "update", "publickey");
    if (!value || value->empty())
        return {};
    std::wstring key = Utf8ToWideString(*value);
    return key[0] == L'/' ? key : folder + key;
}

int UpdateMain(const std::wstring& commandLine)
{
    if (!SameFolder(GetExeFolder(), GetTempFolder())) {
        // Out of the installer's way: the copy does the work.
        std::wstring copy;
        if (CopySelfToTemp(copy))
            StartProcess(L" " + commandLine, copy);
        return 0;
    }

    DuiLib::CPaintManagerUI::SetInstance(nullptr);
    std::wstring url, clientPath, launchUrl;
    bool split = SplitUpdateCommandLine(commandLine, url, clientPath, launchUrl);
    // The copy runs from the temporary folder: the boxes' skin is the client's.
    if (!clientPath.empty()) {
        DuiLib::CPaintManagerUI::SetResourcePath(FolderOf(clientPath));
        SetMessageBoxHook(ShowMessageBox);
    }
    if (!split) {
        ShowCoreMessageBox(nullptr, L"Parameter is invalid!", L"Error", kMbOk);
        DuiLib::CPaintManagerUI::Term();
        return 1;
    }
    if (url.empty() && !QueryUpdateUrl(KIRAVO_UPDATE_GATEWAY_HOST, KIRAVO_UPDATE_GATEWAY_PORT, url)) {
        ShowCoreMessageBox(nullptr, L"Get download url fail!", L"Error", kMbOk);
        DuiLib::CPaintManagerUI::Term();
        return 1;
    }

    // The window object deletes itself when its window is gone; its
    // destructor stops the download and ends the loop.
    auto* wnd = new (std::nothrow) CDownloadWnd(url, clientPath, launchUrl, PublicKeyPathFor(clientPath));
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
