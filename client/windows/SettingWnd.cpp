// CSettingWnd: pages filled from the settings the first time they show, the
// device lists from the window's own Sonvia handle, the preview and property
// pages, and OK, Cancel and close.
#include "client/windows/SettingWnd.h"

#include "client/controls/ControlFactory.h"
#include "client/controls/KRMessageBox.h"
#include "client/controls/WinContainerUI.h"
#include "client/core/LanguageTable.h"
#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/AvSession.h"
#include "client/windows/VideoWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/FolderDialog.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIContainer.h"
#include "platform/ui/UIList.h"
#include "platform/ui/UIProgress.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cwchar>
#include <memory>

namespace {

// Edits a private copy of the session's audio and video settings. InitWindow takes the copy, keeps
// a second one for comparison and opens the Sonvia handle that serves the device lists, the
// preview and the property page. Each tab is filled from the working copy when it first shows, and
// notifications from most controls write back to it, while the recording page is read only on OK.
// OnOk then hands the result to the session and the store and tells the owner which items changed;
// Cancel drops the copy. The handle has to exist before the first page is filled.
enum Page
{
    // The values are tab positions: RefreshShownPage compares them with the tab control's current
    // index, and OnOk uses one to index m_refresh.
    kPageVideo = 0,
    kPageAudio = 1,
    kPageAudioProcess = 2,
    kPageRecord = 3,
    kPageMessages = 4,
};

// The position in this array is the page number that OnSelectChanged selects, so the order must
// match enum Page and the tabs.
const wchar_t* const kPageOptions[CSettingWnd::kPages] = {L"VideoSettingBtn", L"AudioSettingBtn", L"AudioAdoptingBtn",
                                                         L"RecordSettingBtn", L"MessageSettingBtn"};

// The five switches of the audio-processing block, in the block's order.
struct AudioSwitch
{
    const wchar_t* check;
    const wchar_t* level;
    // A pointer to member, so one loop can reach the same switch in any settings record, as in
    // `m_working.m_audio.*s.pair`.
    _AudioProcessPair _AudioProcessParam::*pair;
};
// Each level list holds the levels 1 to 4.
constexpr int32_t kFirstLevel = 1;
constexpr int32_t kLastLevel = 4;

const AudioSwitch kAudioSwitches[] = {
    {L"MicNs", L"MicNsValue", &_AudioProcessParam::nsnear},
    {L"MicAGC", L"MicAGCValue", &_AudioProcessParam::agcnear},
    {L"MicAEC", L"MicAECValue", &_AudioProcessParam::aecnear},
    {L"SpeakerNs", L"SpeakerNsValue", &_AudioProcessParam::nsfar},
    {L"SpeakerAGC", L"SpeakerAGCValue", &_AudioProcessParam::agcfar},
};

// Ids looked up in the session's language table.
enum SettingText
{
    kTextKbps = 25,
    kTextFps = 26,
    kTextRecordFolder = 27,
    kTextError = 29,
    kTextPrompt = 39,
    kTextClosePropertyPage = 51,
    kTextNoDevice = 163,
};

// A level list follows its switch; its rows too, so the box draws its text
// in the disabled colour.
void EnableLevelList(DuiLib::CComboUI* level, bool on)
{
    // Callers pass the result of Combo() unchecked, so a list missing from the skin arrives here
    // as null.
    if (!level)
        return;
    level->SetEnabled(on);
    for (int i = 0; i < level->GetCount(); ++i)
        level->GetItemAt(i)->SetEnabled(on);
}

// Null when there is no session, so callers test the result before using it.
CLanguageTable* Language()
{
    CSessionContext* context = CSessionContext::GetInstance();
    return context ? context->GetLanguage() : nullptr;
}

std::wstring Text(int id)
{
    CLanguageTable* language = Language();
    return language ? language->GetText(id) : std::wstring();
}

} // namespace

// The function table is copied, so the caller's need not outlive the window. A null `sonvia`
// selects the library's own functions; a null `store` is resolved only in OnOk.
CSettingWnd::CSettingWnd(const SonviaApi* sonvia, IDBMgr* store)
    : m_api(sonvia ? *sonvia : LibrarySonviaApi()), m_store(store)
{
}

CSettingWnd::~CSettingWnd()
{
    // The preview window may already have gone along with this one, hence the IsWindow test before
    // destroying it.
    if (m_previewHwnd && IsWindow(m_previewHwnd))
        DestroyWindow(m_previewHwnd);
    CloseSonvia();
}

// The object frees itself here, so it must have been created with new, and nothing may touch a
// member after the delete.
void CSettingWnd::OnFinalMessage(HWND hwnd)
{
    WindowImplBase::OnFinalMessage(hwnd);
    delete this;
}

LRESULT CSettingWnd::OnDestroy(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    // The preview stops before its window goes with this one.
    CloseSonvia();
    return WindowImplBase::OnDestroy(msg, wParam, lParam, handled);
}

// Runs from both OnDestroy and the destructor; clearing the handle turns the second call into a
// no-op.
void CSettingWnd::CloseSonvia()
{
    if (m_handle)
        m_api.Close(m_handle);
    m_handle = nullptr;
}

// A handle whose window has been destroyed counts as none, which makes StartPreview create a fresh
// window.
HWND CSettingWnd::GetPreviewWindow() const
{
    return m_previewHwnd && IsWindow(m_previewHwnd) ? m_previewHwnd : nullptr;
}

DuiLib::CControlUI* CSettingWnd::CreateControl(LPCTSTR className)
{
    if (className && wcscasecmp(className, L"WinContainer") == 0)
        return CreateClientControl(L"WinContainer");
    return nullptr;
}

// Null when the control is missing and also when it is not a combo box.
DuiLib::CComboUI* CSettingWnd::Combo(const wchar_t* name)
{
    return dynamic_cast<DuiLib::CComboUI*>(m_PaintManager.FindControl(name));
}

void CSettingWnd::SetText(const wchar_t* name, const std::wstring& text)
{
    if (DuiLib::CControlUI* control = m_PaintManager.FindControl(name))
        control->SetText(text);
}

void CSettingWnd::InitWindow()
{
    if (CSessionContext* context = CSessionContext::GetInstance())
        m_working = context->GetAvSettings();
    // The untouched baseline that ChangedItems compares with the working copy on OK.
    m_opening = m_working;
    m_handle = m_api.Create();
    m_itemTab = dynamic_cast<DuiLib::CTabLayoutUI*>(m_PaintManager.FindControl(L"ItemTab"));
    // One flag per tab, 1 meaning the page has yet to be filled. Without a tab control the vector
    // stays empty and no page is ever filled.
    if (m_itemTab)
        m_refresh.assign(static_cast<size_t>(m_itemTab->GetCount()), 1);
    RefreshShownPage();
}

void CSettingWnd::RefreshShownPage()
{
    if (!m_itemTab)
        return;
    const int page = m_itemTab->GetCurSel();
    // The range test comes first because the current index can be -1 when no tab is selected.
    const bool refresh = page >= 0 && static_cast<size_t>(page) < m_refresh.size() && m_refresh[page];
    // Each page is filled once, so coming back to a tab does not overwrite edits. OnOk also reads
    // the cleared flag of the recording page as a sign that its controls hold real values.
    if (refresh)
        m_refresh[page] = 0;
    switch (page) {
    case kPageVideo:
        if (refresh)
            FillDeviceList(DeviceKind::kCamera);
        // Runs on every visit to the page, not just the first: the container stays hidden until
        // StartPreview has succeeded.
        if (!m_previewShown)
            if (DuiLib::CControlUI* container = m_PaintManager.FindControl(L"VedioContainer"))
                container->SetVisible(false);
        break;
    case kPageAudio:
        if (refresh) {
            FillDeviceList(DeviceKind::kMicrophone);
            FillDeviceList(DeviceKind::kSpeaker);
        }
        break;
    case kPageAudioProcess:
        if (refresh)
            FillAudioPage();
        break;
    case kPageRecord:
        if (refresh)
            FillRecordPage();
        break;
    case kPageMessages:
        if (refresh) {
            if (auto* check = dynamic_cast<DuiLib::COptionUI*>(m_PaintManager.FindControl(L"NotDisplaySysMsgChb")))
                check->Selected(m_working.m_tipOption != 0);
            if (auto* check = dynamic_cast<DuiLib::COptionUI*>(m_PaintManager.FindControl(L"NotDisplaySpeakChb")))
                check->Selected(m_working.m_contentOption != 0);
        }
        break;
    default:
        break;
    }
}

// Fills one device list in three stages: reset it to the "no device" state, query the library,
// then enable it and add the rows. An early return at any failure therefore leaves the list
// disabled with that text.
void CSettingWnd::FillDeviceList(DeviceKind kind)
{
    struct Kind
    {
        const wchar_t* combo;
        const wchar_t* noHandle;
        const wchar_t* failed;
        // The three queries share one signature, so the type of the camera query serves for all of
        // them.
        decltype(&Sonvia_QueryCameras) SonviaApi::*query;
        int32_t AvSettingsRecord::*index;
    };
    static const Kind kKinds[] = {
        {L"SelectVideoDeviceCmb", L"Error : Setting Window Refresh Camera Control, But AV Manager is Null",
         L"Error : Setting Window Query Camera, ret = %ld", &SonviaApi::QueryCameras, &AvSettingsRecord::m_cameraIndex},
        {L"SelectAudioInputCmb", L"Error : Setting Window Refresh Mic Control, But AV Manager is Null",
         L"Error : Setting Window Query Audio Capture Devices, ret = %ld", &SonviaApi::QueryAudioCapDevs,
         &AvSettingsRecord::m_micIndex},
        {L"SelectAudioOutputCmb", L"Error : Setting Window Refresh Speaker, But AV Manager is Null",
         L"Error : Setting Window Query Audio Play Devices, ret = %ld", &SonviaApi::QueryAudioPlayDevs,
         &AvSettingsRecord::m_speakerIndex},
    };
    // The enum value is the table index, so the rows must stay in the order of DeviceKind.
    const Kind& k = kKinds[static_cast<int>(kind)];
    DuiLib::CComboUI* combo = Combo(k.combo);
    if (!combo)
        return;
    // Until a device is listed the box says so and cannot be opened.
    combo->SetText(Text(kTextNoDevice));
    combo->SetEnabled(false);
    // The property page button needs a camera, so it follows the camera list.
    if (kind == DeviceKind::kCamera)
        if (DuiLib::CControlUI* properties = m_PaintManager.FindControl(L"AdoptPictureBtn"))
            properties->SetEnabled(false);
    if (!m_handle) {
        CLogFile::GetInstance().Write(L"%ls", k.noHandle);
        return;
    }
    SonviaDeviceNames names = {};
    const long count = (m_api.*k.query)(m_handle, names);
    // Zero devices and a negative error code are treated alike, and both are logged with the
    // returned value.
    if (count <= 0) {
        CLogFile::GetInstance().Write(k.failed, count);
        return;
    }
    combo->SetEnabled(true);
    if (kind == DeviceKind::kCamera)
        if (DuiLib::CControlUI* properties = m_PaintManager.FindControl(L"AdoptPictureBtn"))
            properties->SetEnabled(true);
    // The library says how many names it wrote; only the slots there are and
    // only up to each slot's end are read.
    const long rows = std::min<long>(count, kSonviaDeviceSlots);
    for (long i = 0; i < rows; ++i) {
        // The length is bounded by the slot size, so a name that fills its slot without a
        // terminator is not read past the end.
        const std::wstring name(names[i], wcsnlen(names[i], kSonviaDeviceNameChars));
        // The list takes the row over on Add; DuiLib containers delete their items.
        auto* row = new DuiLib::CListLabelElementUI();
        row->SetText(name);
        row->SetToolTip(name);
        combo->Add(row);
    }
    // Selects the device from the settings. An "itemselect" raised by this goes through
    // OnItemSelect, which stores the index again and, for the camera, starts the preview.
    combo->SelectItem(m_working.*k.index, false);
}

void CSettingWnd::FillAudioPage()
{
    for (const AudioSwitch& s : kAudioSwitches) {
        const _AudioProcessPair& pair = m_working.m_audio.*s.pair;
        DuiLib::CComboUI* level = Combo(s.level);
        // Levels count from 1 and list entries from 0: level 3 selects entry 2. OnItemSelect adds
        // the 1 back.
        if (level)
            level->SelectItem(pair.level - 1, false);
        if (auto* check = dynamic_cast<DuiLib::COptionUI*>(m_PaintManager.FindControl(s.check)))
            check->Selected(pair.on != 0);
        // A box left as the skin had it reports nothing; its list follows it all the same.
        EnableLevelList(level, pair.on != 0);
    }
}

void CSettingWnd::FillRecordPage()
{
    SetText(L"RecordPathEdt", m_working.m_recordFolder);
    if (DuiLib::CComboUI* size = Combo(L"SelectVideoSizeCmb")) {
        // The size is stored as text, so the entry is found by its text. If none matches, the list
        // keeps the selection it had.
        for (int i = 0; i < size->GetCount(); ++i)
            if (size->GetItemAt(i)->GetText() == m_working.m_videoSize)
                size->SelectItem(i, false);
    }
    const struct
    {
        const wchar_t* slider;
        uint32_t value;
    } sliders[] = {{L"RecordStreamSld", m_working.m_recordRate}, {L"RecordFrameRateSld", m_working.m_recordFps}};
    for (const auto& s : sliders) {
        auto* slider = dynamic_cast<DuiLib::CSliderUI*>(m_PaintManager.FindControl(s.slider));
        if (!slider)
            continue;
        slider->SetValue(static_cast<int>(s.value));
        // The label beside the slider is written only by OnValueChanged, so a notification is made
        // up by hand to show the initial value.
        DuiLib::TNotifyUI msg;
        msg.sType = L"valuechanged";
        msg.pSender = slider;
        OnValueChanged(msg);
    }
}

// Called on "windowinit" and on each camera selection. The preview window is created once and
// reused; later calls only point the library at the chosen camera.
void CSettingWnd::StartPreview()
{
    DuiLib::CComboUI* cameras = Combo(L"SelectVideoDeviceCmb");
    auto* container = dynamic_cast<CWinContainerUI*>(m_PaintManager.FindControl(L"VedioContainer"));
    if (!cameras || !container || cameras->GetCurSel() < 0)
        return;
    if (!GetPreviewWindow()) {
        auto preview = std::make_unique<CVideoWnd>();
        HWND hwnd = preview->CreateVideoWindow(m_hWnd, L"LocalPreviewWnd");
        if (!hwnd)
            return;
        // The window object deletes itself with its window from now on.
        preview.release();
        m_previewHwnd = hwnd;
        container->SetWindow(hwnd);
    }
    container->SetVisible(true);
    // Set so that RefreshShownPage leaves the container visible when the user returns to the video
    // page.
    m_previewShown = true;
    // A negative result means failure: the container is hidden again and the failure label takes
    // its place. The label is hidden on the next success.
    if (m_api.VideoPreview(m_handle, cameras->GetCurSel(), m_previewHwnd) < 0) {
        container->SetVisible(false);
        m_previewShown = false;
        if (DuiLib::CControlUI* failed = m_PaintManager.FindControl(L"LoadVedioFailedLab"))
            failed->SetVisible(true);
    } else if (DuiLib::CControlUI* failed = m_PaintManager.FindControl(L"LoadVedioFailedLab")) {
        failed->SetVisible(false);
    }
}

void CSettingWnd::Notify(DuiLib::TNotifyUI& msg)
{
    // Clicks go first because OnClick tests for a missing sender itself; the handlers below use
    // msg.pSender without a test.
    if (msg.sType == L"click") {
        OnClick(msg);
        return;
    }
    if (!msg.pSender)
        return;
    if (msg.sType == L"itemselect")
        OnItemSelect(msg);
    else if (msg.sType == L"valuechanged")
        OnValueChanged(msg);
    else if (msg.sType == L"selectchanged")
        OnSelectChanged(msg);
    else if (msg.sType == L"tabselect" && msg.pSender == m_itemTab)
        RefreshShownPage();
    else if (msg.sType == L"windowinit")
        StartPreview();
}

void CSettingWnd::OnItemSelect(DuiLib::TNotifyUI& msg)
{
    // The class name test is what makes the static_cast below valid.
    if (wcscmp(msg.pSender->GetClass(), L"ComboUI") != 0)
        return;
    auto* combo = static_cast<DuiLib::CComboUI*>(msg.pSender);
    const std::wstring name = combo->GetName();
    for (const AudioSwitch& s : kAudioSwitches) {
        // The list entry becomes a level again: entry 2 is stored as level 3.
        if (name == s.level) {
            (m_working.m_audio.*s.pair).level = combo->GetCurSel() + 1;
            return;
        }
    }
    if (name == L"SelectVideoDeviceCmb") {
        SetText(L"SelectVideoDeviceLab", combo->GetText());
        m_working.m_cameraIndex = combo->GetCurSel();
        // The index must be stored and the list already changed by now, since StartPreview reads
        // the camera from the list and not from the settings.
        StartPreview();
    } else if (name == L"SelectAudioInputCmb") {
        SetText(L"SelectAudioInputLab", combo->GetText());
        m_working.m_micIndex = combo->GetCurSel();
    } else if (name == L"SelectAudioOutputCmb") {
        SetText(L"SelectAudioOutputLab", combo->GetText());
        m_working.m_speakerIndex = combo->GetCurSel();
    } else if (name == L"SelectVideoSizeCmb") {
        // Only the label changes here; OnOk reads the chosen size from the list.
        SetText(L"SelectVideoSizeLab", combo->GetText());
    }
}

// Also called directly by FillRecordPage. It writes only the label, such as "512" followed by the
// unit text; the slider's number enters the settings in OnOk.
void CSettingWnd::OnValueChanged(DuiLib::TNotifyUI& msg)
{
    auto* slider = dynamic_cast<DuiLib::CSliderUI*>(msg.pSender);
    CLanguageTable* language = Language();
    if (!slider || !language)
        return;
    const std::wstring name = slider->GetName();
    if (name == L"RecordStreamSld")
        SetText(L"RecordStreamLab", FormatWide(L"%d %ls", slider->GetValue(), language->GetText(kTextKbps).c_str()));
    else if (name == L"RecordFrameRateSld")
        SetText(L"RecordFrameRateLab", FormatWide(L"%d %ls", slider->GetValue(), language->GetText(kTextFps).c_str()));
}

void CSettingWnd::OnSelectChanged(DuiLib::TNotifyUI& msg)
{
    auto* option = dynamic_cast<DuiLib::COptionUI*>(msg.pSender);
    if (!option)
        return;
    const std::wstring name = option->GetName();
    // Check boxes pass the cast above as well, so the exact class name separates page buttons from
    // switches.
    if (wcscmp(option->GetClass(), L"OptionUI") == 0) {
        // A button that loses its selection may report too, so only the selected one switches the
        // tab. The "tabselect" that follows reaches RefreshShownPage, which fills a page not yet
        // shown.
        for (int page = 0; page < kPages; ++page)
            if (name == kPageOptions[page] && option->IsSelected() && m_itemTab)
                m_itemTab->SelectItem(page);
        return;
    }
    if (wcscmp(option->GetClass(), L"CheckBoxUI") != 0)
        return;
    const bool on = option->IsSelected();
    for (const AudioSwitch& s : kAudioSwitches) {
        if (name == s.check) {
            (m_working.m_audio.*s.pair).on = on ? 1 : 0;
            // Keeps the level list usable only while its switch is on. The stored level is kept
            // when the switch goes off.
            EnableLevelList(Combo(s.level), on);
            return;
        }
    }
    if (name == L"NotDisplaySysMsgChb")
        m_working.m_tipOption = on ? 1 : 0;
    else if (name == L"NotDisplaySpeakChb")
        m_working.m_contentOption = on ? 1 : 0;
}

// While the camera's property page is open, OK, Cancel and the close button only warn.
// ShowPropertyPage is still waiting on the library then and uses this object and its handle
// afterwards, so the window must stay. The close button reaches the base class only when no
// property page is open.
void CSettingWnd::OnClick(DuiLib::TNotifyUI& msg)
{
    if (!msg.pSender)
        return;
    const std::wstring name = msg.pSender->GetName();
    if (name == L"OkBtn") {
        if (m_propertyPageOpen)
            WarnPropertyPageOpen(kTextError);
        else
            OnOk();
    } else if (name == L"CancelBtn") {
        if (m_propertyPageOpen)
            WarnPropertyPageOpen(kTextError);
        else
            Close(IDCANCEL);
    } else if (name == L"RecordPathBtn") {
        BrowseRecordFolder();
    } else if (name == L"AdoptPictureBtn") {
        ShowPropertyPage();
    } else if (name == L"closebtn" && m_propertyPageOpen) {
        WarnPropertyPageOpen(kTextPrompt);
    } else {
        WindowImplBase::OnClick(msg);
    }
}

// Adjusts the record in place: a level of 0 becomes 1 and 9 becomes 4, while a device index of -1
// becomes 0 and one past the last slot becomes the last slot.
void CSettingWnd::ClampToOfferedRanges(AvSettingsRecord& settings)
{
    for (const AudioSwitch& s : kAudioSwitches) {
        _AudioProcessPair& pair = settings.m_audio.*s.pair;
        pair.level = std::clamp(pair.level, kFirstLevel, kLastLevel);
    }
    for (int32_t* index : {&settings.m_cameraIndex, &settings.m_micIndex, &settings.m_speakerIndex})
        *index = std::clamp(*index, 0, kSonviaDeviceSlots - 1);
}

// The codes are 1 camera, 2 microphone, 3 speaker and 4 for any difference in audio processing, in
// that order. If only the camera index goes from 0 to 2, the result is {1}. Changes to recording
// or message options add no code.
std::vector<WPARAM> CSettingWnd::ChangedItems(const AvSettingsRecord& opening, const AvSettingsRecord& working)
{
    std::vector<WPARAM> changed;
    if (working.m_cameraIndex != opening.m_cameraIndex)
        changed.push_back(1);
    if (working.m_micIndex != opening.m_micIndex)
        changed.push_back(2);
    if (working.m_speakerIndex != opening.m_speakerIndex)
        changed.push_back(3);
    if (!IsSameAudioProcessParam(working.m_audio, opening.m_audio))
        changed.push_back(4);
    return changed;
}

void CSettingWnd::OnOk()
{
    // The recording page edits the settings too, once it has been filled.
    if (m_refresh.size() > kPageRecord && !m_refresh[kPageRecord]) {
        // On a page never shown, the controls still hold the skin's values; reading them would
        // overwrite the stored settings, hence the flag test above.
        if (DuiLib::CControlUI* folder = m_PaintManager.FindControl(L"RecordPathEdt"))
            m_working.m_recordFolder = folder->GetText();
        // With nothing selected the earlier size is kept.
        if (DuiLib::CComboUI* size = Combo(L"SelectVideoSizeCmb"); size && size->GetCurSel() >= 0)
            m_working.m_videoSize = size->GetText();
        // A negative slider value becomes 0 instead of wrapping to a huge unsigned number.
        if (auto* rate = dynamic_cast<DuiLib::CSliderUI*>(m_PaintManager.FindControl(L"RecordStreamSld")))
            m_working.m_recordRate = static_cast<uint32_t>(std::max(rate->GetValue(), 0));
        if (auto* fps = dynamic_cast<DuiLib::CSliderUI*>(m_PaintManager.FindControl(L"RecordFrameRateSld")))
            m_working.m_recordFps = static_cast<uint32_t>(std::max(fps->GetValue(), 0));
    }
    // The session is updated before the owner is notified, so a handler that reads it finds the
    // new settings.
    if (CSessionContext* context = CSessionContext::GetInstance())
        context->m_avSettings = m_working;
    IDBMgr* store = m_store ? m_store : CSqliteMgr::GetInstance();
    store->SaveOptionInfo(m_working);
    HWND parent = GetWindow(m_hWnd, GW_OWNER);
    if (parent && IsWindow(parent)) {
        // One message per changed item, so an OK without device or audio changes posts nothing.
        for (WPARAM item : ChangedItems(m_opening, m_working))
            PostMessageW(parent, WM_CLASSROOM_SETTINGS_CHANGED, item, 0);
    }
    Close(IDOK);
}

void CSettingWnd::ShowPropertyPage()
{
    DuiLib::CComboUI* cameras = Combo(L"SelectVideoDeviceCmb");
    // Needs a camera, an open handle and no property page already showing, so a second click
    // during the call is ignored.
    if (!cameras || !m_handle || cameras->GetCurSel() < 0 || m_propertyPageOpen)
        return;
    HWND parent = GetWindow(m_hWnd, GW_OWNER);
    // Set before the library call and cleared once it returns; OnClick relies on it in between.
    // The owner gets a matching pair of messages, lParam 1 before and 0 after.
    m_propertyPageOpen = true;
    PostMessageW(parent, WM_CLASSROOM_SETTINGS_MODAL, 0, 1);
    m_api.VideoShowPropertyPage(m_handle, cameras->GetCurSel());
    m_propertyPageOpen = false;
    PostMessageW(parent, WM_CLASSROOM_SETTINGS_MODAL, 0, 0);
}

// Changes only the edit box, and only when a folder was chosen. The path enters the settings in
// OnOk.
void CSettingWnd::BrowseRecordFolder()
{
    std::wstring folder;
    if (platform::ui::BrowseForFolder(m_hWnd, Text(kTextRecordFolder), &folder))
        SetText(L"RecordPathEdt", folder);
}

// The caption tells the cases apart: the error text for OK and Cancel, the prompt text for the
// close button. Selecting the video option afterwards brings back the page the property page
// belongs to, by way of OnSelectChanged.
void CSettingWnd::WarnPropertyPageOpen(int captionId)
{
    ShowMessageBox(m_hWnd, Text(kTextClosePropertyPage), Text(captionId), 0);
    if (auto* option = dynamic_cast<DuiLib::COptionUI*>(m_PaintManager.FindControl(L"VideoSettingBtn")))
        option->Selected(true);
}
