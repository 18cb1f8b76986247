// CSettingWnd: the settings dialog: camera, microphone and speaker, the five
// audio-processing switches and levels, a camera preview and the camera's
// property pages, the recording choices and the chat's hide options. It edits
// a copy of the session's settings; OK writes them into the session context
// and the store and posts what changed to its parent.
#pragma once

#include "client/core/AvSettingsRecord.h"
#include "platform/ui/WindowImplBase.h"

#include <cstdint>
#include <vector>

class IDBMgr;
struct SonviaApi;

namespace DuiLib {
class CComboUI;
class CTabLayoutUI;
}

class CSettingWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KRSettingWnd__";
    static constexpr int kPages = 5;
    // As the main window opens it: popup, visible, clipping, caption, system menu.
    static constexpr DWORD kDialogStyle = 0x96C80000;

    // sonvia: the exports the window's own handle is driven through (null:
    // the library's); store: where OK saves (null: the user's store).
    explicit CSettingWnd(const SonviaApi* sonvia = nullptr, IDBMgr* store = nullptr);
    ~CSettingWnd() override;

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

    // The WM_CLASSROOM_SETTINGS_CHANGED codes, in posting order, for what
    // differs between the opening and the confirmed settings: 1 camera,
    // 2 microphone, 3 speaker, 4 audio processing.
    static std::vector<WPARAM> ChangedItems(const AvSettingsRecord& opening, const AvSettingsRecord& working);
    // Settings read back from the store, brought into what the window's
    // lists offer: levels 1 to 4, device indexes 0 to the last device slot.
    static void ClampToOfferedRanges(AvSettingsRecord& settings);

    const AvSettingsRecord& GetWorkingSettings() const { return m_working; }
    bool IsPreviewShown() const { return m_previewShown; }
    bool IsPropertyPageOpen() const { return m_propertyPageOpen; }
    HWND GetPreviewWindow() const;

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"SettingWnd.xml"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
    LRESULT OnDestroy(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;

private:
    enum class DeviceKind
    {
        kCamera,
        kMicrophone,
        kSpeaker,
    };
    void RefreshShownPage();
    void FillDeviceList(DeviceKind kind);
    void FillAudioPage();
    void FillRecordPage();
    void StartPreview();
    void OnItemSelect(DuiLib::TNotifyUI& msg);
    void OnValueChanged(DuiLib::TNotifyUI& msg);
    void OnSelectChanged(DuiLib::TNotifyUI& msg);
    void OnOk();
    void ShowPropertyPage();
    void BrowseRecordFolder();
    void WarnPropertyPageOpen(int captionId);
    void CloseSonvia();
    DuiLib::CComboUI* Combo(const wchar_t* name);
    void SetText(const wchar_t* name, const std::wstring& text);

    const SonviaApi& m_api;
    IDBMgr* m_store;
    DuiLib::CTabLayoutUI* m_itemTab = nullptr;
    void* m_handle = nullptr;
    AvSettingsRecord m_working;
    AvSettingsRecord m_opening;
    // The preview window (its object deletes itself with it).
    HWND m_previewHwnd = nullptr;
    bool m_propertyPageOpen = false;
    bool m_previewShown = false;
    std::vector<uint8_t> m_refresh;
};
