// The folder chooser of the window layer (in place of the shell's folder
// browser): file-system folders only, modal to its owner.
#pragma once

#include "platform/ui/UIDefs.h"

#include <string>

namespace platform::ui {

// Asks for a folder under `title`, with `owner` disabled meanwhile; the chosen
// folder's path in `folder`. False when the user cancels.
bool BrowseForFolder(HWND owner, const std::wstring& title, std::wstring* folder);

} // namespace platform::ui
