// The single-instance guard of the client.
#pragma once

#include "platform/WinTypes.h"

#include <string>

// Shows a modal box and returns its button code. The UI layer installs the
// skinned message box here; until one is installed the text goes to stderr.
using MessageBoxHook = int (*)(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
void SetMessageBoxHook(MessageBoxHook hook);
int ShowCoreMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

// True when another instance of the client runs (after telling the user so);
// false when this is the only one, which then holds the guard until it ends.
bool CheckSingleInstance();

// The guard's name: a GUID of this product's own.
extern const wchar_t* const kSingleInstanceName;
