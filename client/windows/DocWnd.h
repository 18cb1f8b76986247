// CDocWnd: one room document shown page by page, with the page's
// annotations on top, in the "ImageView" page view. Plain mode (0): the main
// window's "DocLive" with previous/next buttons, whose page turns go to the
// parent. Thumbnail mode (1): a small window in the control panel's strip
// with a preview cover for selection and closing. The window that adds a
// document to the control panel also uploads it.
#pragma once

#include "client/core/DocRecords.h"
#include "platform/ui/WindowImplBase.h"

#include <cstdint>
#include <memory>
#include <string>

class FileTransferSession;
class CImagePaintControlUI;
struct FileTransferRequest;
struct FileTransStatus;

namespace DuiLib {
class CControlUI;
}

class CDocWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KiravoDocWnd__";
    static constexpr int kModePlain = 0;
    static constexpr int kModeThumbnail = 1;

    CDocWnd();                  // plain mode
    explicit CDocWnd(int mode); // 1 thumbnail, 0 plain
    ~CDocWnd() override;

    // A child window (style 0x56000000) of `parent` at that rectangle; the
    // parent receives this window's messages. Null when it could not be made.
    HWND CreateDocWindow(HWND parent, LPCTSTR name, int x, int y, int width, int height);
    void ShowDocWindow(bool show);
    // Uploads the file (the control panel calls it for a document it just added).
    void StartUpload(const std::wstring& path);
    // A known document for a new thumbnail.
    void SetDocument(const DocInfoRecord& doc);

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override; // deletes the window object

    int GetMode() const { return m_mode; }
    uint64_t GetDocId() const { return m_docId; }
    const DocPageList& GetPages() const { return m_pages; }
    int GetLastStatus() const { return m_lastStatus; }
};
