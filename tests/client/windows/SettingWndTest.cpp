// The settings window: which changes OK posts to the parent (and that it
// saves and Cancel does not), the device lists' bounds, pages filled once,
// the audio switches, the camera preview and its failure, the property
// pages' modal notices, and a picture of two pages.
#include "client/core/SessionContext.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/SettingWnd.h"
#include "client/windows/VideoWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIContainer.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/client/windows/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the settings window on faked device calls and checks what it shows, posts to its parent and
// saves. g_devices holds the fake's answers as well as a log of what it was asked, and must be set
// up before the window opens. The fixture's parent window collects the posted messages, which are
// compared after a flush has come through behind them. The tests reach controls by name, and since
// the window deletes itself, they read its state before closing it.
constexpr uint32_t kUser = 31;

// What the stand-in's device queries answer, and what the preview and the
// property pages were asked.
struct Devices
{
    // The counts are handed to the window exactly as set, including negative ones and ones beyond
    // the number of slots.
    long cameraCount = 2;
    long micCount = 3;
    long speakerCount = 2;
    // Names are "<prefix><index>" unless `fillSlots` writes every slot whole, without an end.
    bool fillSlots = false;
    // Zero or more lets the window show the preview; a negative value makes it show the failure
    // label.
    long previewResult = 0;
    std::vector<std::pair<int, HWND>> previews;
    std::vector<int> propertyPages;
    // What the window said about itself from inside the property-page call; the flag is down again
    // by the time the click returns.
    bool propertyFlagDuringCall = false;
    // Clicked while the pages are open (each answered by a box that the test closes).
    std::vector<std::wstring> clicksDuringCall;
    // Must be set whenever clicksDuringCall has entries, as calling an empty std::function throws.
    std::function<void(const std::wstring&)> clickDuringCall;
    // Set by Open. Replacing g_devices clears it, so a reset belongs before Open, not after.
    CSettingWnd* wnd = nullptr;
    int queries = 0;
};
Devices g_devices;

long Fill(SonviaDeviceNames names, long count, wchar_t prefix)
{
    // Counts every query, even one that answers nothing, so tests can tell that a page did not ask
    // again.
    ++g_devices.queries;
    // Writing stops at the last slot whatever the count says: 15 fills ten slots, and -3 fills
    // none.
    for (long i = 0; i < std::min<long>(count, kSonviaDeviceSlots); ++i) {
        if (g_devices.fillSlots) {
            // Slot 0 becomes all "A", slot 1 all "B", with no terminator, so a reader that looks
            // for one would run on into the next slot.
            for (int c = 0; c < kSonviaDeviceNameChars; ++c)
                names[i][c] = static_cast<wchar_t>(L'A' + i);
        } else {
            // Two characters are written without an end, so the caller must pass zeroed slots. A
            // single digit is enough, as the index stays below ten.
            names[i][0] = prefix;
            names[i][1] = static_cast<wchar_t>(L'0' + i);
        }
    }
    // The unclamped count goes back, so the window is told 15 although ten slots were filled.
    return count;
}

const SonviaApi& DeviceSonviaApi()
{
    static const SonviaApi api = [] {
        // Starts from a copy of the recording table, so calls not replaced below still land in
        // wintest::Sonvia(). The replacements read g_devices when called, which lets one static
        // table serve every test.
        SonviaApi a = wintest::RecordingSonviaApi();
        a.QueryCameras = [](void*, SonviaDeviceNames n) -> long { return Fill(n, g_devices.cameraCount, L'C'); };
        a.QueryAudioCapDevs = [](void*, SonviaDeviceNames n) -> long { return Fill(n, g_devices.micCount, L'M'); };
        a.QueryAudioPlayDevs = [](void*, SonviaDeviceNames n) -> long { return Fill(n, g_devices.speakerCount, L'S'); };
        a.VideoPreview = [](void*, int camera, HWND w) -> long {
            g_devices.previews.emplace_back(camera, w);
            return g_devices.previewResult;
        };
        a.VideoShowPropertyPage = [](void*, int camera) -> long {
            g_devices.propertyPages.push_back(camera);
            g_devices.propertyFlagDuringCall = g_devices.wnd && g_devices.wnd->IsPropertyPageOpen();
            // These clicks run while the window is still waiting for this call to return, which is
            // how a test acts with the property pages open.
            for (const std::wstring& name : g_devices.clicksDuringCall)
                g_devices.clickDuringCall(name);
            return 0;
        };
        return a;
    }();
    return api;
}

// The main window's place: keeps the settings messages posted to it. A flush
// message posted after an action shows that everything before it has arrived.
class CSettingsParent : public CWindowWnd
{
public:
    static constexpr UINT kFlush = WM_USER + 400;
    LPCTSTR GetWindowClassName() const override { return L"__KiravoSettingsTestParent__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Just the item number is kept, in order of arrival, so duplicates and wrong order both
        // show in a comparison.
        if (msg == WM_CLASSROOM_SETTINGS_CHANGED)
            changed.push_back(wParam);
        else if (msg == WM_CLASSROOM_SETTINGS_MODAL)
            modal.emplace_back(wParam, lParam);
        else if (msg == kFlush)
            ++flushes;
        else
            return CWindowWnd::HandleMessage(msg, wParam, lParam);
        return 0;
    }
    std::vector<WPARAM> changed;
    // The property-page test expects an lParam of 1 when the pages open and 0 when they close.
    std::vector<std::pair<WPARAM, LPARAM>> modal;
    int flushes = 0;
};

AvSettingsRecord OpeningSettings()
{
    AvSettingsRecord s;
    // Not the first row, so a window that ignored the settings and chose row 0 would be noticed.
    s.m_cameraIndex = 1;
    s.m_micIndex = 0;
    s.m_speakerIndex = 1;
    // On from the start, so that a test can switch it off and see an audio change.
    s.m_audio.agcnear.on = 1; // level 2
    s.m_recordFolder = L"/tmp/recordings";
    return s;
}

class SettingWndTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        uitest::UseSourceSkins();
        wintest::ResetSonvia();
        // The device answers, the call record and the session are global and outlive a test, so
        // each one starts by setting them afresh.
        g_devices = Devices();
        CSessionContext::GetInstance()->m_avSettings = OpeningSettings();
        ASSERT_TRUE(CSqliteMgr::GetInstance()->InitDB(kUser));
        ASSERT_TRUE(m_parent.Create(nullptr, L"parent", 0x10CF0000, 0, 0, 0, 400, 300));
    }
    void TearDown() override
    {
        // A test may have closed the window already, and m_hwnd keeps the old value, so the handle
        // is checked first. The owned window goes before its owner.
        if (m_hwnd && IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        DestroyWindow(m_parent.GetHWND());
        // The window has deleted itself by now, so the pointer would dangle.
        g_devices.wnd = nullptr;
    }

    // Opens the window as the main window does: owned by the parent, centred and shown.
    void Open()
    {
        m_wnd = new CSettingWnd(&DeviceSonviaApi()); // deletes itself
        g_devices.wnd = m_wnd;
        m_hwnd = m_wnd->Create(m_parent.GetHWND(), L"", CSettingWnd::kDialogStyle, 0);
        ASSERT_NE(m_hwnd, nullptr);
        m_wnd->CenterWindow();
        m_wnd->ShowWindow(true);
        // The root has no height until the first layout. Waiting for it gives later code real
        // control positions to read and sample.
        ASSERT_TRUE(uitest::PumpUntil([this] { return m_wnd->GetPaintManager()->GetRoot()->GetPos().bottom > 0; }, 3000));
    }
    DuiLib::CControlUI* Find(const wchar_t* name)
    {
        DuiLib::CControlUI* control = m_wnd->GetPaintManager()->FindControl(name);
        // A missing control fails the test by name but null is still returned. The name is
        // narrowed character by character, which suits plain ASCII names.
        EXPECT_NE(control, nullptr) << std::string(name, name + wcslen(name));
        return control;
    }
    // The cast is unchecked, so the name must belong to a combo; the same goes for options in
    // Check.
    DuiLib::CComboUI* Combo(const wchar_t* name) { return static_cast<DuiLib::CComboUI*>(Find(name)); }
    DuiLib::COptionUI* Check(const wchar_t* name) { return static_cast<DuiLib::COptionUI*>(Find(name)); }
    // A page shown by its option, as a click does.
    void ShowPage(const wchar_t* option)
    {
        Check(option)->Selected(true);
        // Paints at once, so a picture grabbed next shows the new page.
        UpdateWindow(m_hwnd);
    }
    std::vector<std::wstring> Rows(const wchar_t* combo)
    {
        std::vector<std::wstring> rows;
        DuiLib::CComboUI* c = Combo(combo);
        for (int i = 0; i < c->GetCount(); ++i)
            rows.push_back(c->GetItemAt(i)->GetText());
        return rows;
    }
    void Flush()
    {
        // The counter keeps growing through a test, so the wait is for an increase over this value
        // rather than for a fixed number.
        const int before = m_parent.flushes;
        PostMessageW(m_parent.GetHWND(), CSettingsParent::kFlush, 0, 0);
        ASSERT_TRUE(uitest::PumpUntil([&] { return m_parent.flushes > before; }, 3000));
    }
    // Sends the click notification straight through the paint manager, with no mouse event or
    // position involved.
    void ClickButton(const wchar_t* name) { m_wnd->GetPaintManager()->SendNotify(Find(name), L"click"); }
    bool Closed()
    {
        // The window may outlive the click for a moment, so the message loop runs until the handle
        // is gone, for three seconds at most.
        return uitest::PumpUntil([this] { return !IsWindow(m_hwnd); }, 3000);
    }

    uitest::Watchdog m_watchdog{60};
    CSettingsParent m_parent;
    // Not owned here: once the window is destroyed this pointer must not be used until the next
    // Open.
    CSettingWnd* m_wnd = nullptr;
    HWND m_hwnd = nullptr;
};

// Compares two records directly, without a window. The result follows the item numbers, not the
// order in which fields were changed: setting the speaker and then the camera still gives {1, 3}.
TEST(SettingWndChanges, EachChangedItemIsPostedOnceInItsOrder)
{
    using Change = std::function<void(AvSettingsRecord&)>;
    const struct
    {
        const char* what;
        Change change;
        // The expected item numbers: 1 is the camera, 2 the microphone, 3 the speaker and 4 the
        // audio processing, which counts once however many of its fields differ.
        std::vector<WPARAM> posted;
    } cases[] = {
        {"nothing", [](AvSettingsRecord&) {}, {}},
        {"the hide options and the recording values", [](AvSettingsRecord& s) {
             // These fields differ from the opening ones, yet no item is reported for them.
             s.m_tipOption = 1, s.m_contentOption = 1, s.m_recordRate = 900, s.m_recordFolder = L"/x";
         }, {}},
        {"microphone", [](AvSettingsRecord& s) { s.m_micIndex = 2; }, {2}},
        {"speaker, then camera", [](AvSettingsRecord& s) { s.m_speakerIndex = 0, s.m_cameraIndex = 0; }, {1, 3}},
        {"an on flag", [](AvSettingsRecord& s) { s.m_audio.nsfar.on = 1; }, {4}},
        {"a level", [](AvSettingsRecord& s) { s.m_audio.aecnear.level = 1; }, {4}},
        {"only the unused bytes of a pair", [](AvSettingsRecord& s) { s.m_audio.nsnear.unused[1] = 7; }, {}},
        {"everything", [](AvSettingsRecord& s) {
             // Indexes are merely compared here, so 5 need not name an existing device.
             s.m_cameraIndex = 5, s.m_micIndex = 5, s.m_speakerIndex = 5, s.m_audio.agcfar.level = 4;
         }, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh records for each case, so that one case's change does not leak into the next.
        const AvSettingsRecord opening = OpeningSettings();
        AvSettingsRecord working = opening;
        c.change(working);
        EXPECT_EQ(CSettingWnd::ChangedItems(opening, working), c.posted);
    }
}

// Through the window's own controls: what OK posts, what it writes into the
// session and the store; Cancel keeps everything as it was.
TEST_F(SettingWndTest, OkPostsWhatTheControlsChangedAndSavesCancelChangesNothing)
{
    using Action = std::function<void(SettingWndTest&)>;
    const struct
    {
        const char* what;
        Action act;
        // Chooses between OkBtn and CancelBtn, and with it whether the working settings or the
        // opening ones are expected afterwards.
        bool ok;
        std::vector<WPARAM> posted;
    } cases[] = {
        {"OK without changes", [](SettingWndTest&) {}, true, {}},
        {"another microphone", [](SettingWndTest& t) {
             t.ShowPage(L"AudioSettingBtn");
             t.Combo(L"SelectAudioInputCmb")->SelectItem(2);
         }, true, {2}},
        {"another camera and speaker", [](SettingWndTest& t) {
             // The window opens on the camera page, so this list needs no ShowPage first.
             t.Combo(L"SelectVideoDeviceCmb")->SelectItem(0);
             t.ShowPage(L"AudioSettingBtn");
             t.Combo(L"SelectAudioOutputCmb")->SelectItem(0);
         }, true, {1, 3}},
        {"gain control switched off", [](SettingWndTest& t) {
             t.ShowPage(L"AudioAdoptingBtn");
             t.Check(L"MicAGC")->Selected(false);
         }, true, {4}},
        {"a level", [](SettingWndTest& t) {
             t.ShowPage(L"AudioAdoptingBtn");
             // Rows are levels minus one: the list opens on row 2 (level 3), and row 0 sets level
             // 1.
             t.Combo(L"MicAECValue")->SelectItem(0);
         }, true, {4}},
        {"the same microphone chosen again", [](SettingWndTest& t) {
             t.ShowPage(L"AudioSettingBtn");
             // Goes from row 0 to row 1 and back. Nothing may be posted, because the final value
             // is compared with the opening one rather than each selection being reported.
             t.Combo(L"SelectAudioInputCmb")->SelectItem(1);
             t.Combo(L"SelectAudioInputCmb")->SelectItem(0);
         }, true, {}},
        {"hide options", [](SettingWndTest& t) {
             t.ShowPage(L"MessageSettingBtn");
             // Not posted to the parent, but the checks below still expect it in the session and
             // in the store.
             t.Check(L"NotDisplaySysMsgChb")->Selected(true);
         }, true, {}},
        {"changes, then Cancel", [](SettingWndTest& t) {
             // Changes on three pages, covering a device, an audio flag and a hide option, so that
             // Cancel has something of each kind to drop.
             t.Combo(L"SelectVideoDeviceCmb")->SelectItem(0);
             t.ShowPage(L"AudioAdoptingBtn");
             t.Check(L"MicNs")->Selected(false);
             t.ShowPage(L"MessageSettingBtn");
             t.Check(L"NotDisplaySpeakChb")->Selected(true);
         }, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier round's OK has written to the session, so it is put back before each case.
        CSessionContext::GetInstance()->m_avSettings = OpeningSettings();
        // The store holds something else, so a saved row shows.
        AvSettingsRecord stale = OpeningSettings();
        // Just the folder differs from the opening settings. That makes a save visible even for OK
        // without changes: "/stale" turns into "/tmp/recordings".
        stale.m_recordFolder = L"/stale";
        ASSERT_TRUE(CSqliteMgr::GetInstance()->SaveOptionInfo(stale));
        m_parent.changed.clear();
        Open();
        c.act(*this);
        // Copied before the click, because the window is deleted when it closes.
        const AvSettingsRecord working = m_wnd->GetWorkingSettings();
        ClickButton(c.ok ? L"OkBtn" : L"CancelBtn");
        ASSERT_TRUE(Closed());
        // Needed above all where nothing should be posted: without it, an unwanted message still
        // in the queue would be missed.
        Flush();
        EXPECT_EQ(m_parent.changed, c.posted);
        const AvSettingsRecord& session = CSessionContext::GetInstance()->m_avSettings;
        const AvSettingsRecord expected = c.ok ? working : OpeningSettings();
        EXPECT_EQ(session.m_cameraIndex, expected.m_cameraIndex);
        EXPECT_EQ(session.m_micIndex, expected.m_micIndex);
        EXPECT_EQ(session.m_speakerIndex, expected.m_speakerIndex);
        EXPECT_EQ(session.m_tipOption, expected.m_tipOption);
        EXPECT_EQ(session.m_contentOption, expected.m_contentOption);
        EXPECT_TRUE(IsSameAudioProcessParam(session.m_audio, expected.m_audio));
        AvSettingsRecord stored;
        ASSERT_TRUE(CSqliteMgr::GetInstance()->GetOptionInfo(stored));
        // The folder tells whether the row was written: OK replaces the stale one, Cancel leaves
        // it.
        EXPECT_EQ(stored.m_recordFolder, c.ok ? L"/tmp/recordings" : L"/stale");
        EXPECT_EQ(stored.m_micIndex, expected.m_micIndex);
        // After Cancel the stored row is still the stale one, whose tip option was never set and
        // is expected to be 0.
        EXPECT_EQ(stored.m_tipOption, c.ok ? expected.m_tipOption : 0);
        EXPECT_TRUE(IsSameAudioProcessParam(stored.m_audio, c.ok ? expected.m_audio : stale.m_audio));
    }
}

// The library's count is not trusted past the ten slots, nor a name past its
// slot's end; a failed or empty query leaves the list empty.
TEST_F(SettingWndTest, DeviceListsHoldAtMostTenNamesOfAtMost128Characters)
{
    const struct
    {
        const char* what;
        long count;
        bool fillSlots;
        bool createFails;
        std::vector<std::wstring> rows;
    } cases[] = {
        {"three", 3, false, false, {L"C0", L"C1", L"C2"}},
        {"fifteen, every slot full to its end", 15, true, false, {}},
        {"none", 0, false, false, {}},
        {"a failure", -3, false, false, {}},
        {"no handle", 2, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wintest::ResetSonvia();
        g_devices = Devices();
        g_devices.cameraCount = c.count;
        // The speaker count keeps its default, as this test does not read that list.
        g_devices.micCount = c.count;
        g_devices.fillSlots = c.fillSlots;
        // Set after ResetSonvia, which would otherwise clear it again.
        wintest::Sonvia().createFails = c.createFails;
        Open();
        ShowPage(L"AudioSettingBtn");
        std::vector<std::wstring> expected = c.rows;
        if (c.fillSlots)
            for (int i = 0; i < kSonviaDeviceSlots; ++i)
                expected.push_back(std::wstring(kSonviaDeviceNameChars, static_cast<wchar_t>(L'A' + i)));
        EXPECT_EQ(Rows(L"SelectVideoDeviceCmb"), expected);
        std::vector<std::wstring> mics = expected;
        // The expected rows were written for cameras; for microphones "C0" becomes "M0". Full
        // slots carry the same letters in both lists and stay as they are.
        for (std::wstring& name : mics)
            if (!c.fillSlots)
                name[0] = L'M';
        EXPECT_EQ(Rows(L"SelectAudioInputCmb"), mics);
        // One query each for cameras, microphones and speakers. Without a handle there is nothing
        // to ask, so none is made.
        EXPECT_EQ(g_devices.queries, c.createFails ? 0 : 3);
        // The settings' entries are selected where they exist (camera 1, microphone 0).
        EXPECT_EQ(Combo(L"SelectVideoDeviceCmb")->GetCurSel(), expected.size() > 1 ? 1 : -1);
        EXPECT_EQ(Combo(L"SelectAudioInputCmb")->GetCurSel(), expected.empty() ? -1 : 0);
        // Closed without OK or Cancel, so the next round opens a new window with the next answers.
        DestroyWindow(m_hwnd);
    }
}

// A list with nothing in it says so inside its box, in the disabled grey,
// and cannot be opened; camera properties need a camera. A list with
// devices opens as before.
TEST_F(SettingWndTest, AnEmptyDeviceListSaysNoDeviceWasFound)
{
    wintest::UseEnglish();
    const struct
    {
        const char* what;
        long count;
        bool createFails;
    } kCases[] = {
        {"none", 0, false},
        {"a failure", -3, false},
        {"no handle", 2, true},
        {"two", 2, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        wintest::ResetSonvia();
        g_devices = Devices();
        g_devices.cameraCount = c.count;
        g_devices.micCount = c.count;
        g_devices.speakerCount = c.count;
        wintest::Sonvia().createFails = c.createFails;
        Open();
        // A positive count is not enough: in the "no handle" case two devices are set but can't be
        // asked for.
        const bool found = c.count > 0 && !c.createFails;
        EXPECT_EQ(Find(L"AdoptPictureBtn")->IsEnabled(), found);
        for (const wchar_t* page : {L"VideoSettingBtn", L"AudioSettingBtn"}) {
            ShowPage(page);
            uitest::Picture shot = uitest::Grab(m_hwnd);
            // The first letter of the option's name tells the two pages apart: "V" for the video
            // page, "A" for the audio page.
            const bool video = page[0] == L'V';
            for (const wchar_t* name : video ? std::vector<const wchar_t*>{L"SelectVideoDeviceCmb"}
                                             : std::vector<const wchar_t*>{L"SelectAudioInputCmb", L"SelectAudioOutputCmb"}) {
                DuiLib::CComboUI* combo = Combo(name);
                EXPECT_EQ(combo->IsEnabled(), found);
                if (found) {
                    EXPECT_GE(combo->GetCurSel(), 0);
                } else {
                    EXPECT_EQ(combo->GetText(), wintest::Text(163));
                }
                // The words are in the box: ink in the disabled grey, or in the text colour.
                const RECT rc = combo->GetPos();
                // Leaves out the box's edges and its right-hand 40 pixels, so that the count
                // covers the area where the text stands.
                const RECT inside{rc.left + 8, rc.top + 4, rc.right - 40, rc.bottom - 4};
                // More than ten pixels must come near the expected colour, which is the text
                // colour for a filled list and the disabled grey for an empty one.
                EXPECT_GT(uitest::CountNear(shot, inside, found ? 0xFF1F2937 : 0xFF9AA3AF, 30), 10);
                if (!found) {
                    // Tried just on the empty list, since activating a filled one would open it.
                    EXPECT_FALSE(combo->Activate());
                }
            }
            // One picture is enough: the audio page in the "none" case, which shows two empty
            // lists.
            if (c.count == 0 && !video) {
                ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/SettingWnd_nodevice.png"));
            }
        }
        DestroyWindow(m_hwnd);
    }
}

TEST_F(SettingWndTest, PagesAreFilledOnceAndTheAudioSwitchesEnableTheirLevels)
{
    Open();
    ShowPage(L"AudioSettingBtn");
    // Row 2 is "M2", the fake's prefix and index, and the label beside the list must follow the
    // choice.
    Combo(L"SelectAudioInputCmb")->SelectItem(2);
    EXPECT_EQ(Find(L"SelectAudioInputLab")->GetText(), L"M2");
    ShowPage(L"AudioAdoptingBtn");
    // Defaults with the microphone's gain control on: on flags and levels - 1.
    const struct
    {
        const wchar_t* check;
        const wchar_t* level;
        bool on;
        // The row expected to be selected, so MicAGC at level 2 stands at row 1.
        int sel;
    } rows[] = {{L"MicNs", L"MicNsValue", true, 1},         {L"MicAGC", L"MicAGCValue", true, 1},
                {L"MicAEC", L"MicAECValue", true, 2},       {L"SpeakerNs", L"SpeakerNsValue", false, 1},
                {L"SpeakerAGC", L"SpeakerAGCValue", false, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.check, r.check + wcslen(r.check)));
        EXPECT_EQ(Check(r.check)->IsSelected(), r.on);
        EXPECT_EQ(Combo(r.level)->IsEnabled(), r.on);
        EXPECT_EQ(Combo(r.level)->GetCurSel(), r.sel);
    }
    // Unchecking the gain control disables its list and clears its flag; the level stays.
    Check(L"MicAGC")->Selected(false);
    EXPECT_FALSE(Combo(L"MicAGCValue")->IsEnabled());
    // The flag and the level are separate: switching off clears the flag but leaves level 2 for
    // when it is switched on again.
    EXPECT_EQ(m_wnd->GetWorkingSettings().m_audio.agcnear.on, 0);
    EXPECT_EQ(m_wnd->GetWorkingSettings().m_audio.agcnear.level, 2);
    Check(L"SpeakerNs")->Selected(true);
    EXPECT_TRUE(Combo(L"SpeakerNsValue")->IsEnabled());
    // Row 3 sets level 4. The switch was turned on first, as the list is disabled without it.
    Combo(L"SpeakerNsValue")->SelectItem(3);
    EXPECT_EQ(m_wnd->GetWorkingSettings().m_audio.nsfar.level, 4);
    // Back on the earlier pages: what the user chose stays, nothing is asked again.
    const int queries = g_devices.queries;
    // Showing a page again must not reload it from the settings or the devices, or the choices
    // made above would be lost.
    ShowPage(L"AudioSettingBtn");
    ShowPage(L"AudioAdoptingBtn");
    EXPECT_EQ(Combo(L"SelectAudioInputCmb")->GetCurSel(), 2);
    EXPECT_FALSE(Check(L"MicAGC")->IsSelected());
    EXPECT_EQ(Combo(L"SpeakerNsValue")->GetCurSel(), 3);
    EXPECT_EQ(g_devices.queries, queries);
    // The recording page's labels follow the settings' rates.
    wintest::UseEnglish();
    ShowPage(L"RecordSettingBtn");
    EXPECT_EQ(Find(L"RecordPathEdt")->GetText(), L"/tmp/recordings");
    // OpeningSettings sets no rates, so 750 kbps and 10 fps are the record's own defaults.
    EXPECT_EQ(Find(L"RecordStreamLab")->GetText(), L"750 kbps");
    EXPECT_EQ(Find(L"RecordFrameRateLab")->GetText(), L"10 fps");
}

TEST_F(SettingWndTest, ThePreviewShowsInItsOwnWindowOrTheFailureInstead)
{
    // Zero stands for a preview that works and -2 for one that fails; the window itself is created
    // in both cases.
    for (long result : {0L, -2L}) {
        SCOPED_TRACE(result);
        g_devices = Devices();
        g_devices.previewResult = result;
        Open();
        // "windowinit" and the list's selection of camera 1 both show it.
        ASSERT_FALSE(g_devices.previews.empty());
        HWND preview = m_wnd->GetPreviewWindow();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(GetClassNameW(preview), CVideoWnd::kClassName);
        EXPECT_EQ(GetParent(preview), m_hwnd);
        EXPECT_EQ(GetWindowTextW(preview), L"LocalPreviewWnd");
        // There may be several requests, but they must all be for the settings' camera 1 and for
        // the same window.
        for (const auto& [camera, window] : g_devices.previews) {
            EXPECT_EQ(camera, 1);
            EXPECT_EQ(window, preview);
        }
        EXPECT_EQ(m_wnd->IsPreviewShown(), result >= 0);
        EXPECT_EQ(Find(L"VedioContainer")->IsVisible(), result >= 0);
        EXPECT_EQ(Find(L"LoadVedioFailedLab")->IsVisible(), result < 0);
        // Another camera: the same window shows it.
        Combo(L"SelectVideoDeviceCmb")->SelectItem(0);
        // Leaves camera 1 for row 0 and expects a new request with the same handle, so the preview
        // window is reused rather than created again.
        EXPECT_EQ(g_devices.previews.back(), std::make_pair(0, preview));
        EXPECT_EQ(m_wnd->GetPreviewWindow(), preview);
        EXPECT_EQ(Find(L"SelectVideoDeviceLab")->GetText(), L"C0");
        DestroyWindow(m_hwnd);
        // The preview is a child of the settings window and goes with it.
        EXPECT_FALSE(IsWindow(preview));
        // Every handle created must have been closed. Compared before the reset below, which sets
        // both counters to zero.
        EXPECT_EQ(wintest::Sonvia().closes, wintest::Sonvia().creates);
        wintest::ResetSonvia();
    }
}

TEST_F(SettingWndTest, PropertyPagesTellTheParentWhileTheyAreOpen)
{
    Open();
    // The fake's call runs inside this click, so its log can be checked as soon as the click
    // returns.
    ClickButton(L"AdoptPictureBtn");
    EXPECT_EQ(g_devices.propertyPages, std::vector<int>{1});
    EXPECT_TRUE(g_devices.propertyFlagDuringCall);
    EXPECT_FALSE(m_wnd->IsPropertyPageOpen());
    Flush();
    // The parent hears of the opening first (lParam 1) and of the closing second (lParam 0).
    EXPECT_EQ(m_parent.modal, (std::vector<std::pair<WPARAM, LPARAM>>{{0, 1}, {0, 0}}));
    // Without a camera there is nothing to open.
    DestroyWindow(m_hwnd);
    g_devices = Devices();
    g_devices.cameraCount = 0;
    m_parent.modal.clear();
    Open();
    // The click is sent although there is no camera; neither a property-page call nor a notice to
    // the parent may follow.
    ClickButton(L"AdoptPictureBtn");
    Flush();
    EXPECT_TRUE(g_devices.propertyPages.empty());
    EXPECT_TRUE(m_parent.modal.empty());
}

// While the camera's pages are open, OK, Cancel and the close button keep
// the window and warn; the camera page is shown again.
TEST_F(SettingWndTest, WhileThePropertyPagesAreOpenTheWindowStaysAndWarns)
{
    wintest::UseEnglish();
    uitest::DriverWindow driver;
    ASSERT_TRUE(driver.Create(nullptr, L"driver", 0, 0));
    std::vector<std::pair<std::wstring, std::wstring>> boxes; // text, caption
    // A std::function rather than a plain lambda variable, so that the body can call it again by
    // name when the box is not there yet.
    std::function<void()> closeNextBox = [&]() {
        driver.Run([&]() {
            HWND box = FindWindowW(L"__KRMessageBox__", nullptr);
            auto* wnd = box ? dynamic_cast<DuiLib::WindowImplBase*>(platform::ui::WindowFromHandle(box)) : nullptr;
            if (!wnd) {
                // The box has not appeared yet, so another try is queued. This repeats until it
                // does.
                closeNextBox();
                return;
            }
            DuiLib::CPaintManagerUI* pm = wnd->GetPaintManager();
            // Read before the box is told to close, as its controls go with it.
            boxes.emplace_back(pm->FindControl(L"MessageText")->GetText(), pm->FindControl(L"CaptionTitle")->GetText());
            // Posted, not sent, so the box closes after this function has finished with it.
            PostMessageW(box, WM_CLOSE, 0, 0);
        });
    };
    Open();
    // Moves away from the camera page, so that finding it selected again afterwards proves the
    // window went back to it.
    ShowPage(L"AudioSettingBtn");
    g_devices.clicksDuringCall = {L"OkBtn", L"CancelBtn", L"closebtn"};
    g_devices.clickDuringCall = [&](const std::wstring& name) {
        // Queued before the click, because the click does not return until its warning box has
        // been closed.
        closeNextBox();
        ClickButton(name.c_str());
        EXPECT_TRUE(IsWindow(m_hwnd));
    };
    // Returns after all three inner clicks have been made and their boxes closed, since they run
    // inside the property-page call.
    ClickButton(L"AdoptPictureBtn");
    const std::wstring warning = wintest::Text(51);
    // The warning is the same each time, but the close button's box has a different caption from
    // that of OK and Cancel.
    EXPECT_EQ(boxes, (std::vector<std::pair<std::wstring, std::wstring>>{
                         {warning, wintest::Text(29)}, {warning, wintest::Text(29)}, {warning, wintest::Text(39)}}));
    EXPECT_TRUE(Check(L"VideoSettingBtn")->IsSelected());
    Flush();
    // The OK pressed while the pages were open must not have posted anything.
    EXPECT_TRUE(m_parent.changed.empty());
    // Once they are closed, OK closes the window.
    ClickButton(L"OkBtn");
    EXPECT_TRUE(Closed());
    DestroyWindow(driver.GetHWND());
}

TEST_F(SettingWndTest, Pictures)
{
    wintest::UseEnglish();
    // Makes the preview fail, so that the failure label is visible for the sample taken from it
    // below.
    g_devices.previewResult = -2;
    Open();
    UpdateWindow(m_hwnd);
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/SettingWnd_camera.png"));
    uitest::Picture shot = uitest::Grab(m_hwnd);
    // The page choice in the accent tint, the stage behind the failed preview, the primary OK.
    const RECT option = Find(L"VideoSettingBtn")->GetPos();
    // Sampled near the right edge at half height, to hit the option's background rather than its
    // text.
    EXPECT_TRUE(uitest::Near(shot.At(option.right - 4, (option.top + option.bottom) / 2), 0xFFDBE6FD));
    const RECT failed = Find(L"LoadVedioFailedLab")->GetPos();
    EXPECT_TRUE(uitest::Near(shot.At(failed.left + 4, failed.top + 4), 0xFF111827));
    const RECT ok = Find(L"OkBtn")->GetPos();
    EXPECT_TRUE(uitest::Near(shot.At(ok.left + 6, ok.top + 6), 0xFF2563EB));

    ShowPage(L"AudioAdoptingBtn");
    UpdateWindow(m_hwnd);
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/SettingWnd_audio.png"));
    // The earlier picture still shows the camera page, so a new one is taken before the lists are
    // measured.
    shot = uitest::Grab(m_hwnd);
    // A disabled level list draws its text in the disabled grey; an enabled one in the text colour.
    const RECT off = Find(L"SpeakerNsValue")->GetPos();
    const RECT on = Find(L"MicNsValue")->GetPos();
    // Measured against white with a limit of 120. The text colour 1F2937 differs from white by at
    // least 200 in each channel and counts as ink; the grey 9AA3AF differs by 101 at most and does
    // not.
    EXPECT_GT(uitest::CountInk(uitest::InkOf(shot, on, 0xFFFFFFFF, 120)), 0);
    EXPECT_EQ(uitest::CountInk(uitest::InkOf(shot, off, 0xFFFFFFFF, 120)), 0);

    ShowPage(L"RecordSettingBtn");
    UpdateWindow(m_hwnd);
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/SettingWnd_recording.png"));
}

} // namespace
