// What a window hands to a file transfer.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

struct FileTransferRequest
{
    HWND m_notifyWnd = nullptr;
    UINT m_notifyMsg = 0; // WM_USER+131 uploads, WM_USER+132 downloads
    uint64_t m_fileSize = 0;
    uint64_t m_fileId = 0;
    uint32_t m_taskId1 = 0;
    uint32_t m_taskId2 = 0;
    std::wstring m_fileName;
    std::wstring m_fullPath;
    std::wstring m_targetFolder;
    std::wstring m_md5;
};
