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
class CPreviewCoverWnd;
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
    // The thumbnail's preview cover; null in plain mode or once it is gone.
    CPreviewCoverWnd* GetCover() const;

    // The control panel's container that hosts this thumbnail; handed back
    // with UI_ITEM_CLOSE when the thumbnail asks to be closed.
    void SetContainer(DuiLib::CControlUI* container) { m_container = container; }
    // The digest of the file this window uploads (the control panel computes it).
    void SetFileMd5(const std::wstring& md5) { m_md5 = md5; }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"DocWnd.xml"; }
    void InitWindow() override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    LRESULT OnSize(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    virtual void OnMove();
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;

    // A status record of the upload, already claimed from the session (the
    // engines have forgotten it): acted on by its state.
    void OnUploadStatus(const FileTransStatus& status);
    uint32_t GetUploadTaskId() const { return m_taskId; }
    bool IsUploading() const { return m_session != nullptr; }

private:
    void OnCommand(WPARAM code, LPARAM lParam);
    // Up to three starts of the kept request, each failure with a fresh session.
    bool StartUploadAttempts();
    void StopUploadSession();
    void OnUploadFailed(const FileTransStatus& status);
    void TurnPage(bool next);
    void ShowPage(const std::wstring& path, bool fade);
    void ShowCurrentPage(bool fade);
    void SetDocInfo(const DocPagesRecord& record);
    void SetDrawEnabled(bool on);
    void SetOperable(bool on);
    void LayoutButtons();
    void ReloadAnnotations();
    void OnPaintObjChanged(DuiLib::TNotifyUI& msg);
    void SetViewStatus(int code, float value);
    // The pages that can be shown: the total, but no more than there are paths.
    uint16_t ShowablePages() const;
    // Posts a ShareItemRecord of this document to the parent.
    void PostShareItem(UINT msg, WPARAM wParam);
    CImagePaintControlUI* View();

    HWND m_cover = nullptr;                     // preview cover (thumbnail mode)
    CPreviewCoverWnd* m_coverWnd = nullptr;     // its object, alive while m_cover is a window
    DuiLib::CControlUI* m_container = nullptr;  // the control panel's host of this thumbnail
    int m_mode = kModePlain;
    HWND m_parent = nullptr;
    DocPageList m_pages;
    std::unique_ptr<FileTransferSession> m_session;
    std::unique_ptr<FileTransferRequest> m_request;
    uint64_t m_docId = 0;
    std::wstring m_filePath;
    uint32_t m_taskId = 0;
    std::wstring m_md5;
    int m_lastStatus = 0;
    bool m_uploadFailureOpen = false; // the retry question is open
};
