// CControlPanelWnd: the presenter's strip of live-content sources (camera,
// whiteboard, screen share, one thumbnail per room document) and a speaker's
// strip of own documents. Items go on air and off air as ShareItemRecords
// posted to the main window; opening a slide file digests it, checks the
// store and starts a thumbnail document window that uploads it.
#pragma once

#include "client/core/DocRecords.h"
#include "platform/Sync.h"
#include "platform/ui/WindowImplBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CDocWnd;
class ShareItemRecord;
struct SonviaApi;

namespace DuiLib {
class CContainerUI;
class COptionUI;
}

class CControlPanelWnd : public DuiLib::WindowImplBase
{
public:
    // Picks the file to open; false when the user cancels.
    using FileChooser = std::function<bool(HWND owner, std::wstring* path)>;

    // `sonvia`: the exports the camera check calls (the library's when null).
    explicit CControlPanelWnd(const SonviaApi* sonvia = nullptr);
    ~CControlPanelWnd() override;

    LPCTSTR GetWindowClassName() const override { return L"__KiravoControlPanelWnd__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hwnd) override; // deletes the object

    // Operations of the main window (UI thread).
    void ShowControlPanel(bool show);
    void TakeDownItem(int kind);
    void AddRoomDocuments(uint64_t selectId, const std::vector<DocInfoRecord>& docs);
    void AddParticipantDocuments(const std::vector<DocInfoRecord>& docs);
    void SetDocumentPages(bool select, const DocPageList& pages, uint64_t docId);
    void SelectDocument(uint64_t docId);
    // Code 7 is download progress with `value` as percent; other codes are view status codes.
    void SetDocumentStatus(uint64_t docId, int code, int value);
    // Checks "WhiteBoardCheck" when it is not; answers the previous state.
    bool CheckWhiteboard();
    // Sets "ScreenShareCheck"; answers the previous state.
    bool SetScreenShareCheck(bool on);
    // Speaking roles see the participant strip, presenters their own; true when switched.
    bool SwitchPanelTab(uint8_t role);

    // The document window list (each call first forgets windows that are gone).
    bool HasDocumentWindow(uint64_t docId);
    HWND FindDocumentWindow(uint64_t docId);
    void RemoveDocumentWindow(HWND hwnd);
    void AddDocumentWindow(CDocWnd* wnd);
    size_t DocumentWindowCount();

    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // The items this panel last put on air (null when none).
    const ShareItemRecord* GetCameraItem() const { return m_cameraItem.get(); }
    const ShareItemRecord* GetDocumentItem() const { return m_documentItem.get(); }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"ControlPanelWnd.xml"; }
    LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
    // Keeps the thumbnails and their covers on the panel when it moves.
    virtual void OnWindowPosChanged();

private:
    void OnShareItem(bool live, const ShareItemRecord& record);
    void OnDocumentChosen(const ShareItemRecord& record);
    void OnCheckChanged(DuiLib::COptionUI* check, int kind);
    void OnAddCamera();
    void OpenDocument(bool participant);
    // False when the file is already uploaded or on its way (the user is told).
    bool CheckStoredStatus(const std::wstring& path, const std::wstring& md5);
    // A document window hosted in a new container before the list's last item.
    CDocWnd* CreateThumbnail(DuiLib::CContainerUI* list, bool participant);
    void ScrollToEnd(DuiLib::CContainerUI* list);
    void RemoveThumbnail(DuiLib::CControlUI* container);
    void PostToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void PruneDocumentWindows();
    DuiLib::COptionUI* Check(const wchar_t* name);

    const SonviaApi* m_sonvia;
    FileChooser m_chooseFile;
    std::unique_ptr<ShareItemRecord> m_cameraItem;
    std::unique_ptr<ShareItemRecord> m_documentItem;
    std::vector<std::pair<HWND, CDocWnd*>> m_docWindows; // in order of creation
    platform::CriticalSection m_docLock;
};
