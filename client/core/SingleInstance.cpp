// CheckSingleInstance on a process-lifetime named lock.
#include "client/core/SingleInstance.h"

#include "client/core/AppFolders.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "platform/NamedLock.h"

#include <atomic>
#include <cstdio>

// Detects a second running client through a process lock on a file in the data folder and tells
// the user about it. The message goes through ShowCoreMessageBox, which calls the hook in
// g_messageBox or, while there is none, writes to stderr.
const wchar_t* const kSingleInstanceName = L"{6C1F3B52-8E0A-4B7D-9A51-2F4E7C9D0B13}";

namespace {

std::atomic<MessageBoxHook> g_messageBox{nullptr};

} // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    g_messageBox.store(hook);
}

int ShowCoreMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)
{
    // Loaded once, so the pointer tested is the one called even if SetMessageBoxHook runs
    // meanwhile.
    if (MessageBoxHook hook = g_messageBox.load())
        return hook(owner, text, caption, type);
    fprintf(stderr, "%s: %s\n", WideToUtf8String(caption).c_str(), WideToUtf8String(text).c_str());
    return 1; // IDOK
}

bool CheckSingleInstance()
{
    std::wstring path = GetDataFolder() + kSingleInstanceName + L".lock";
    // Only kHeldElsewhere counts as another instance; with each other result the client goes on
    // starting.
    if (platform::AcquireProcessLock(WideToUtf8String(path)) != platform::NamedLockResult::kHeldElsewhere)
        return false;

    std::wstring text = L"You have already started the KiravoM App.";
    std::wstring caption = L"Prompt";
    // GetInstance gives null after a final DestroyInstance, so the English texts are set first.
    CSessionContext* context = CSessionContext::GetInstance();
    if (context && context->GetLanguage()) {
        text = FormatWide(L"%s", context->GetLanguage()->GetText(52).c_str());
        caption = context->GetLanguage()->GetText(39);
    }
    ShowCoreMessageBox(nullptr, text, caption, 0);
    return true;
}
