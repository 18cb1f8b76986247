// The control panel: the items it puts on air and takes off (as sequences of
// what the main window and the source windows see), its check boxes and
// tabs, the thumbnails of room documents with their covers, and the opening
// of a slide file against a real store and the test file server.
#include "client/controls/ImagePaintControlUI.h"
#include "client/core/DocRecords.h"
#include "client/core/LogFile.h"
#include "client/core/MD5.h"
#include "client/core/SessionContext.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/ControlPanelWnd.h"
#include "client/windows/CpBtnWnd.h"
#include "client/windows/DocWnd.h"
#include "client/windows/PreviewCoverWnd.h"
#include "client/windows/WindowMessages.h"
#include "testing/fileserver/TestFileServer.h"
#include "tests/support/TempDir.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/client/windows/RecordingSonvia.h"
#include "tests/client/windows/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The user id also picks the local store in SetUp, and the room id is part of the key of the slide
// file rows.
constexpr uint32_t kOwnId = 5150;
constexpr uint32_t kRoom = 88;

// What a window saw: message, wParam, the kind and source of a share item
// (freed on arrival), or the value of a command.
struct Seen
{
    HWND to = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    // The kinds used in the tables are 1 for the camera, 2 for a document, 3 for the whiteboard
    // and 4 for the screen share. It stays 0 for a command.
    int kind = 0;
    HWND source = nullptr;
    LPARAM value = 0;
    // Compares every field, so an expected journal has to match in targets, payloads and order,
    // with no message too many.
    bool operator==(const Seen&) const = default;
};

// Prints the message as its distance from WM_USER, which is easier to find among the window
// message constants than the raw number.
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{to " << s.to << ", msg +" << s.msg - WM_USER << ", w " << s.wParam << ", kind " << s.kind
               << ", source " << s.source << ", value " << s.value << "}";
}

// The recording Sonvia with a camera count of the test's choosing.
long g_cameras = 0;
// The function table is built once, on the first call, from the recording one. Just the camera
// query is replaced, so handle creation and closing are still counted.
const SonviaApi& CameraSonvia()
{
    static const SonviaApi api = [] {
        SonviaApi a = wintest::RecordingSonviaApi();
        // The table holds plain function pointers, so this lambda cannot capture anything. The
        // count comes through g_cameras, which a test can change after the panel has been made.
        a.QueryCameras = [](void*, SonviaDeviceNames names) -> long {
            // Each camera takes one entry of the caller's array, so g_cameras must not exceed the
            // number of entries.
            for (long i = 0; i < g_cameras; ++i)
                names[i][0] = L'c';
            return g_cameras;
        };
        return a;
    }();
    return api;
}

// One journal for every recording window, in order of arrival.
std::vector<Seen>* g_journal = nullptr;

// Plays the main window and the document windows. It takes over the heap payloads of the messages
// it receives, as the real receivers must, and writes down what they held before they are freed.
class CRecorder : public CWindowWnd
{
public:
    // A marker of the tests' own. It raises a counter and never enters the journal, so Flush can
    // use it without disturbing the expected sequences.
    static constexpr UINT kFlush = WM_USER + 403;
    LPCTSTR GetWindowClassName() const override { return L"__KiravoPanelTestRecorder__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        Seen s{m_hWnd, msg, wParam};
        if (msg == kFlush) {
            ++flushes;
            return 0;
        }
        if (msg == WM_CLASSROOM_SHARE_ITEM) {
            // The record belongs to the receiver once it has been posted, and it is freed when
            // this branch is left.
            std::unique_ptr<ShareItemRecord> r(reinterpret_cast<ShareItemRecord*>(lParam));
            s.kind = r->GetKind();
            s.source = r->GetSource();
            // Items without a document, such as the camera, leave the value at 0.
            if (const DocPagesRecord* doc = r->Document())
                s.value = static_cast<LPARAM>(doc->m_docId);
        } else if (msg == WM_CLASSROOM_COMMAND) {
            // These two commands carry a pointer to a heap document id that the receiver frees.
            // For the others lParam is a plain value, and reading it as a pointer would crash.
            if (wParam == UI_DOC_UPLOADED || wParam == UI_DOC_SELECT) {
                std::unique_ptr<uint64_t> id(reinterpret_cast<uint64_t*>(lParam));
                s.value = static_cast<LPARAM>(*id);
            } else {
                s.value = lParam;
            }
        } else {
            // Other messages go to the base class and return from here, so painting and activation
            // never show up in the journal.
            return CWindowWnd::HandleMessage(msg, wParam, lParam);
        }
        // The journal pointer is null once TearDown has finished, and a late message is then
        // dropped.
        if (g_journal)
            g_journal->push_back(s);
        return 0;
    }
    // Counts the markers that have arrived, which is how Flush knows that its own one is through.
    int flushes = 0;
};

// Sets up a control panel between recording windows and a local store. Tests act on the panel,
// call Flush, and compare what the other windows saw.
class ControlPanelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        uitest::UseSourceSkins();
        wintest::UseEnglish();
    }

    void SetUp() override
    {
        g_journal = &m_journal;
        CSessionContext* context = CSessionContext::GetInstance();
        context->m_self.m_userId = kOwnId;
        context->m_self.m_role = 3;
        context->m_room.m_roomId = kRoom;
        ASSERT_TRUE(m_main.Create(nullptr, L"main", 0x10CF0000, 0, 0, 0, 200, 100));
        ASSERT_TRUE(m_docA.Create(nullptr, L"a", 0x10CF0000, 0, 0, 0, 50, 50));
        ASSERT_TRUE(m_docB.Create(nullptr, L"b", 0x10CF0000, 0, 0, 0, 50, 50));
        ASSERT_TRUE(m_driver.Create(nullptr, L"driver", 0, 0));
        // The panel's items must arrive at this recorder, so its handle is in the context before
        // the panel exists.
        context->m_mainWnd = m_main.GetHWND();
        // Opening a slide file looks up and writes rows in this store, so it has to be open before
        // a test clicks the open tile.
        ASSERT_TRUE(CSqliteMgr::GetInstance()->InitDB(kOwnId));
        m_panel = new CControlPanelWnd(&CameraSonvia()); // deletes itself
        m_hwnd = m_panel->Create(nullptr, L"ControlPanelWnd", 0x96C80000, 0, 40, 500, 728, 119);
        ASSERT_NE(m_hwnd, nullptr);
        m_panel->ShowControlPanel(true);
        // The controls have no positions until the first layout has run, and a click aimed at an
        // empty rectangle would miss.
        ASSERT_TRUE(uitest::PumpUntil([this] { return Find(L"ControlPanel")->GetPos().right > 0; }, 3000));
    }

    void TearDown() override
    {
        // The panel goes first, while the windows it posts to still exist. It deletes itself, so
        // there is no delete here.
        if (IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        for (CWindowWnd* w : std::initializer_list<CWindowWnd*>{&m_main, &m_docA, &m_docB, &m_driver})
            DestroyWindow(w->GetHWND());
        CSessionContext::GetInstance()->m_mainWnd = nullptr;
        g_journal = nullptr;
    }

    DuiLib::CControlUI* Find(const wchar_t* name) { return m_panel->GetPaintManager()->FindControl(name); }
    DuiLib::COptionUI* Check(const wchar_t* name)
    {
        // A static cast checks nothing, so the interface name must match the type and the control
        // must exist.
        return static_cast<DuiLib::COptionUI*>(Find(name)->GetInterface(L"Option"));
    }

    // Everything posted so far, once it has arrived.
    std::vector<Seen> Flush()
    {
        // Twice: what the panel handles in the first round it posts on in the second.
        for (int round = 0; round < 2; ++round) {
            // Posted messages arrive in the order they were posted, so once the marker is counted
            // everything before it has been handled.
            const int before = m_main.flushes;
            PostMessageW(m_main.GetHWND(), CRecorder::kFlush, 0, 0);
            EXPECT_TRUE(uitest::PumpUntil([&] { return m_main.flushes > before; }, 3000));
        }
        // Hands out the journal and leaves it empty, so each call returns what came since the
        // previous one.
        return std::exchange(m_journal, {});
    }

    // Sends the panel an item as a source window or the room would, with wParam 1 for on air and 0
    // for off.
    void PostItem(bool live, HWND source, int kind)
    {
        auto item = std::make_unique<ShareItemRecord>(source, kind);
        // The window handle doubles as the document id, which lets the tables state the expected
        // value without a second lookup.
        if (DocPagesRecord* doc = item->Document())
            doc->m_docId = reinterpret_cast<uintptr_t>(source);
        ASSERT_TRUE(PostMessageW(m_hwnd, WM_CLASSROOM_SHARE_ITEM, live ? 1 : 0, reinterpret_cast<LPARAM>(item.get())));
        // Ownership is given up after the post has succeeded. If it fails, the assertion returns
        // early and the unique_ptr still frees the item.
        item.release();
    }
    void PostChosen(HWND source, int kind)
    {
        auto item = std::make_unique<ShareItemRecord>(source, kind);
        // Towards the panel this command carries a share item, while the recorder reads the same
        // command as a document id. The payload depends on who receives it.
        ASSERT_TRUE(PostMessageW(m_hwnd, WM_CLASSROOM_COMMAND, UI_DOC_SELECT, reinterpret_cast<LPARAM>(item.get())));
        item.release();
    }

    // Answers the next message box with `button`, keeping its text.
    void AnswerNextBox(const wchar_t* button)
    {
        // Must be called before the click that opens the box, since the click does not return
        // until the box is answered. The callback posts itself again until the box and its button
        // exist, so call this just when a box is sure to come.
        ASSERT_TRUE(m_driver.Run([this, button]() {
            HWND box = FindWindowW(L"__KRMessageBox__", nullptr);
            auto* wnd = box ? dynamic_cast<DuiLib::WindowImplBase*>(platform::ui::WindowFromHandle(box)) : nullptr;
            DuiLib::CControlUI* answer = wnd ? wnd->GetPaintManager()->FindControl(button) : nullptr;
            if (!answer) {
                AnswerNextBox(button);
                return;
            }
            DuiLib::CControlUI* text = wnd->GetPaintManager()->FindControl(L"MessageText");
            // The text is copied before the click is sent, because the click closes the box and
            // its controls.
            m_boxTexts.push_back(text ? text->GetText() : L"<no text>");
            wnd->GetPaintManager()->SendNotify(answer, L"click");
        }));
    }

    CDocWnd* DocWindowOf(HWND hwnd) { return dynamic_cast<CDocWnd*>(platform::ui::WindowFromHandle(hwnd)); }
    CImagePaintControlUI* ViewOf(HWND hwnd)
    {
        // Works for document windows alone: the cast result is used without a check.
        CDocWnd* wnd = DocWindowOf(hwnd);
        return static_cast<CImagePaintControlUI*>(
            wnd->GetPaintManager()->FindControl(L"ImageView")->GetInterface(L"ImagePaintControl"));
    }

    uitest::Watchdog m_watchdog{90};
    testsupport::TempDir m_folder;
    uitest::DriverWindow m_driver;
    std::vector<Seen> m_journal;
    CRecorder m_main;
    CRecorder m_docA;
    CRecorder m_docB;
    CControlPanelWnd* m_panel = nullptr;
    HWND m_hwnd = nullptr;
    std::vector<std::wstring> m_boxTexts;
};

TEST_F(ControlPanelTest, ItemsGoOnAirOnceAndTheNextDocumentDeselectsThePrevious)
{
    const HWND main = m_main.GetHWND();
    const HWND a = m_docA.GetHWND();
    const HWND b = m_docB.GetHWND();
    const WPARAM cmd = WM_CLASSROOM_COMMAND;
    // The panel holds one item of each kind. A new document replaces the old one, whose window is
    // told to deselect, while the main window gets just the new item. That is why taking A off
    // after B went on air leads to nothing.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::vector<Seen> seen;
    } steps[] = {
        {"document A on air", [&] { PostItem(true, a, 2); },
         {{main, WM_CLASSROOM_SHARE_ITEM, 1, 2, a, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(a))}}},
        {"document A again: nothing", [&] { PostItem(true, a, 2); }, {}},
        {"document B on air deselects A",
         [&] { PostItem(true, b, 2); },
         {{a, WM_CLASSROOM_COMMAND, UI_ITEM_SELECT, 0, nullptr, 0},
          {main, WM_CLASSROOM_SHARE_ITEM, 1, 2, b, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(b))}}},
        {"A taken off: it is not on air", [&] { PostItem(false, a, 2); }, {}},
        {"a document without a window: nothing", [&] { PostItem(true, nullptr, 2); }, {}},
        {"an unknown kind: nothing", [&] { PostItem(true, a, 5); }, {}},
        {"the camera on air", [&] { PostItem(true, nullptr, 1); }, {{main, WM_CLASSROOM_SHARE_ITEM, 1, 1, nullptr, 0}}},
        {"a second camera: nothing", [&] { PostItem(true, a, 1); }, {}},
        {"B off air", [&] { PostItem(false, b, 2); },
         {{main, WM_CLASSROOM_SHARE_ITEM, 0, 2, b, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(b))}}},
        {"A chosen in its window: held, nothing to the main window", [&] { PostChosen(a, 2); }, {}},
        {"B chosen: A deselected", [&] { PostChosen(b, 2); }, {{a, cmd, UI_ITEM_SELECT, 0, nullptr, 0}}},
        {"B on air once more: already held", [&] { PostItem(true, b, 2); }, {}},
        {"the document taken down by the main window",
         [&] { m_panel->TakeDownItem(2); },
         {{b, cmd, UI_ITEM_SELECT, 0, nullptr, 0}}},
        {"the camera taken down (no window to tell)", [&] { m_panel->TakeDownItem(1); }, {}},
        {"the camera on air again", [&] { PostItem(true, nullptr, 1); }, {{main, WM_CLASSROOM_SHARE_ITEM, 1, 1, nullptr, 0}}},
    };
    // The steps share one panel, and each starts from the state the last one left, so a row cannot
    // be moved or removed alone. "B on air once more" is silent because choosing B in the step
    // before already made it the held document.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(Flush(), s.seen);
    }
    // The document was taken down and the camera put back by the last rows, so one slot is empty
    // and the other filled.
    EXPECT_EQ(m_panel->GetDocumentItem(), nullptr);
    ASSERT_NE(m_panel->GetCameraItem(), nullptr);
}

TEST_F(ControlPanelTest, CheckBoxesPostTheirItemsWhetherClickedOrSetByTheMainWindow)
{
    const HWND main = m_main.GetHWND();
    DuiLib::COptionUI* board = Check(L"WhiteBoardCheck");
    DuiLib::COptionUI* share = Check(L"ScreenShareCheck");
    // A step gives the action, the state it reports as the previous one, the messages the main
    // window sees and how both boxes stand afterwards. Clicks and take-downs report nothing and
    // answer false.
    struct Step
    {
        const char* what;
        std::function<bool()> act; // answers the previous state where it has one
        bool answer;
        std::vector<Seen> seen;
        bool boardOn;
        bool shareOn;
    } steps[] = {
        {"a click on the whiteboard box", [&] { uitest::Click(m_hwnd, board); return false; }, false,
         {{main, WM_CLASSROOM_SHARE_ITEM, 1, 3, nullptr, 0}}, true, false},
        {"checking it from code once more changes nothing", [&] { return m_panel->CheckWhiteboard(); }, true, {}, true,
         false},
        {"the main window takes the whiteboard down", [&] { m_panel->TakeDownItem(3); return false; }, false,
         {{main, WM_CLASSROOM_SHARE_ITEM, 0, 3, nullptr, 0}}, false, false},
        {"the room puts the whiteboard on air", [&] { return m_panel->CheckWhiteboard(); }, false,
         {{main, WM_CLASSROOM_SHARE_ITEM, 1, 3, nullptr, 0}}, true, false},
        {"the share starts", [&] { return m_panel->SetScreenShareCheck(true); }, false,
         {{main, WM_CLASSROOM_SHARE_ITEM, 1, 4, nullptr, 0}}, true, true},
        {"set again: no second post", [&] { return m_panel->SetScreenShareCheck(true); }, true, {}, true, true},
        {"the share frame ends it", [&] { return m_panel->SetScreenShareCheck(false); }, true,
         {{main, WM_CLASSROOM_SHARE_ITEM, 0, 4, nullptr, 0}}, true, false},
        {"a click ends the whiteboard", [&] { uitest::Click(m_hwnd, board); return false; }, false,
         {{main, WM_CLASSROOM_SHARE_ITEM, 0, 3, nullptr, 0}}, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Finishes pending drawing and layout, so that the click of the next step finds the box
        // where it is shown.
        UpdateWindow(m_hwnd);
        EXPECT_EQ(s.act(), s.answer);
        // Taking the whiteboard down also posts an off item, because it works through the check
        // box. Taking down a camera or document sends the main window nothing.
        EXPECT_EQ(Flush(), s.seen);
        EXPECT_EQ(board->IsSelected(), s.boardOn);
        EXPECT_EQ(share->IsSelected(), s.shareOn);
        // The border follows the selection however the box was changed, by a click or from code.
        EXPECT_EQ(board->GetBorderColor(), s.boardOn ? 0xFF00C090u : 0xFFFFFFFFu);
        EXPECT_EQ(share->GetBorderColor(), s.shareOn ? 0xFF00C090u : 0xFFFFFFFFu);
    }
}

TEST_F(ControlPanelTest, RolesChooseTheStrip)
{
    auto* tab = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"SwitchTab"));
    ASSERT_NE(tab, nullptr);
    // The answer is true just when the page changes. Role 2 moves from page 0 to 1 and answers
    // true, and role 1 then leaves it at 1 and answers false, so the order of the rows matters.
    const struct
    {
        uint8_t role;
        bool switched;
        int page;
    } cases[] = {{2, true, 1}, {1, false, 1}, {3, true, 0}, {133, true, 1}, {129, false, 1}, {128, true, 0}, {132, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.role));
        EXPECT_EQ(m_panel->SwitchPanelTab(c.role), c.switched);
        EXPECT_EQ(tab->GetCurSel(), c.page);
    }
}

TEST_F(ControlPanelTest, RoomDocumentsBecomeThumbnailsWithCovers)
{
    DocInfoRecord first;
    first.m_fileId = 7001;
    first.m_fileName = L"one.pptx";
    DocInfoRecord second = first;
    second.m_fileId = 7002;
    // The first argument is the document to select, and 0 matches neither of the two, so both
    // arrive as plain thumbnails.
    m_panel->AddRoomDocuments(0, {first, second});
    ASSERT_EQ(m_panel->DocumentWindowCount(), 2u);
    HWND one = m_panel->FindDocumentWindow(7001);
    HWND two = m_panel->FindDocumentWindow(7002);
    ASSERT_TRUE(one && two);
    auto* list = static_cast<DuiLib::CContainerUI*>(Find(L"ControlPanel")->GetInterface(L"Container"));
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetItemAt(2)->GetName(), L"OpenFileBtn"); // the open tile stays last
    EXPECT_EQ(DocWindowOf(one)->GetMode(), CDocWnd::kModeThumbnail);
    // A new thumbnail starts with status 7, the same code whose updates carry a percentage.
    EXPECT_EQ(ViewOf(one)->GetStatus(), 7);

    // Progress goes as a percent, any other code as a status.
    m_panel->SetDocumentStatus(7001, 7, 40);
    m_panel->SetDocumentStatus(7002, 6, 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return ViewOf(one)->GetPercent() == 40.0f && ViewOf(two)->GetStatus() == 6; },
                                  3000));
    // A known document again only selects its window.
    m_panel->AddRoomDocuments(7002, {first, second});
    EXPECT_EQ(m_panel->DocumentWindowCount(), 2u);
    EXPECT_EQ(Flush(), std::vector<Seen>{});

    // Its pages arrive with the live flag: the thumbnail shows and marks it.
    DocPageList pages;
    pages.m_total = 1;
    pages.m_current = 1;
    // Pages with the live flag make this the held document without any click.
    m_panel->SetDocumentPages(true, pages, 7002);
    CPreviewCoverWnd* cover = DocWindowOf(two)->GetCover();
    ASSERT_NE(cover, nullptr);
    ASSERT_TRUE(uitest::PumpUntil([&] { return (cover->GetState() & CPreviewCoverWnd::kSelected) != 0; }, 3000));
    // The room already knows this document is on air, so the panel marks it and does not report it
    // back to the main window.
    EXPECT_EQ(Flush(), std::vector<Seen>{});
    ASSERT_NE(m_panel->GetDocumentItem(), nullptr);
    EXPECT_EQ(m_panel->GetDocumentItem()->GetSource(), two);

    // A click on the other cover puts that document on air and drops the mark of the first.
    CPreviewCoverWnd* coverOne = DocWindowOf(one)->GetCover();
    ASSERT_NE(coverOne, nullptr);
    // The point 60, 50 lies on the body of the cover, clear of the close box that is used further
    // down at 110, 10.
    platform::ui::InjectMouse(coverOne->GetHWND(), 3, false, 60, 50);
    platform::ui::InjectMouse(coverOne->GetHWND(), 1, false, 60, 50);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !(cover->GetState() & CPreviewCoverWnd::kSelected); }, 3000));
    // The main window gets one message, the new document. The old one loses its mark but no off
    // item is sent for it, since the new item takes its place.
    EXPECT_EQ(Flush(), (std::vector<Seen>{{m_main.GetHWND(), WM_CLASSROOM_SHARE_ITEM, 1, 2, one, 7001}}));

    // Hiding the panel hides the covers; showing brings them back.
    m_panel->ShowControlPanel(false);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !IsWindowVisible(coverOne->GetHWND()); }, 3000));
    m_panel->ShowControlPanel(true);
    ASSERT_TRUE(uitest::PumpUntil([&] { return IsWindowVisible(coverOne->GetHWND()); }, 3000));

    // The close box of the live thumbnail takes it off air and out of the list.
    platform::ui::InjectMouse(coverOne->GetHWND(), 3, false, 110, 10);
    platform::ui::InjectMouse(coverOne->GetHWND(), 1, false, 110, 10);
    // The thumbnail and its cover go together, so coverOne must not be used after this.
    ASSERT_TRUE(uitest::PumpUntil([&] { return !IsWindow(one); }, 3000));
    EXPECT_EQ(Flush(), (std::vector<Seen>{{m_main.GetHWND(), WM_CLASSROOM_SHARE_ITEM, 0, 2, one, 7001}}));
    EXPECT_EQ(m_panel->FindDocumentWindow(7001), nullptr);
    EXPECT_EQ(m_panel->DocumentWindowCount(), 1u);
    // One thumbnail and the open tile are left.
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(m_panel->GetDocumentItem(), nullptr);
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/ControlPanelWnd.png"));
    const uitest::Picture picture = uitest::Grab(m_hwnd);
    EXPECT_TRUE(uitest::Near(picture.At(5, 60), 0xFF1F2937)); // the panel
}

TEST_F(ControlPanelTest, CameraNeedsACameraWhenSonviaCanTell)
{
    const HWND main = m_main.GetHWND();
    g_cameras = 0;
    wintest::ResetSonvia();
    // The answer is prepared before the click, because the refusal box holds up the click until it
    // is closed.
    AnswerNextBox(L"OkBtn2_1Def");
    uitest::Click(m_hwnd, Find(L"AddCameraBtn"));
    EXPECT_EQ(Flush(), std::vector<Seen>{});
    EXPECT_EQ(m_boxTexts, std::vector<std::wstring>{wintest::Text(53)});
    g_cameras = 1;
    uitest::Click(m_hwnd, Find(L"AddCameraBtn"));
    EXPECT_EQ(Flush(), (std::vector<Seen>{{main, WM_CLASSROOM_SHARE_ITEM, 1, 1, nullptr, 0}}));
    // Each check opens its own handle and closes it again.
    EXPECT_EQ(wintest::Sonvia().creates, 2);
    EXPECT_EQ(wintest::Sonvia().closes, 2);
    // A library that cannot open a handle does not stop the camera.
    wintest::Sonvia().createFails = true;
    // With no camera and a library that could answer, the click would be refused. Since the handle
    // cannot be opened, the count is never asked for.
    g_cameras = 0;
    uitest::Click(m_hwnd, Find(L"AddCameraBtn"));
    // The camera from the earlier click is still on air, so this click changes nothing. It has to
    // be taken down before the next one can show that the failed check lets the camera through.
    EXPECT_EQ(Flush(), std::vector<Seen>{});
    m_panel->TakeDownItem(1);
    uitest::Click(m_hwnd, Find(L"AddCameraBtn"));
    EXPECT_EQ(Flush(), (std::vector<Seen>{{main, WM_CLASSROOM_SHARE_ITEM, 1, 1, nullptr, 0}}));
}

TEST_F(ControlPanelTest, ToggleTabAsksTheMainWindowAndFlipsItsArrow)
{
    auto* button = new CCpBtnWnd; // deletes itself
    HWND hwnd = button->Create(m_main.GetHWND(), L"CpBtnWnd", 0x96C80000, 0, 300, 400, 22, 15);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(uitest::PumpUntil([&] { return button->GetPaintManager()->FindControl(L"ControlPanelBtn")->GetPos().right > 0; }, 3000));
    auto* control = static_cast<DuiLib::CButtonUI*>(
        button->GetPaintManager()->FindControl(L"ControlPanelBtn")->GetInterface(L"Button"));
    // After the first click the tab counts the panel as hidden, after the second as shown again.
    // It keeps this state itself, and the command it sends is a bare toggle.
    for (const bool shown : {false, true}) {
        uitest::Click(hwnd, control);
        EXPECT_EQ(Flush(), (std::vector<Seen>{{m_main.GetHWND(), WM_CLASSROOM_COMMAND, UI_CTRLPANEL_TOGGLE, 0, nullptr, 0}}));
        EXPECT_EQ(button->IsPanelShown(), shown);
        EXPECT_EQ(control->GetNormalImage(),
                  shown ? L"file='Icons.png' source='78,427,100,442'" : L"file='Icons.png' source='138,427,160,442'");
        // The tab is drawn (its middle carries the arrow's light ink).
        UpdateWindow(hwnd);
        // Grabbed at four times the size. The half added to x and y below aims at the middle of a
        // window pixel, away from blended edges.
        const uitest::Picture picture = uitest::Grab(hwnd, 4.0);
        int ink = 0;
        for (int y = 4; y < 11; ++y)
            for (int x = 6; x < 16; ++x)
                ink += uitest::Near(picture.At(x + 0.5, y + 0.5), 0xFFCBD5E1, 60) ? 1 : 0;
        EXPECT_GT(ink, 3);
        ASSERT_TRUE(platform::ui::SaveWindowPng(
            hwnd, std::string(KIRAVO_TEST_OUTPUT) + (shown ? "/CpBtnWnd_down.png" : "/CpBtnWnd_up.png"), 4.0));
    }
    // The tab was made with the main recorder as its parent, so it is closed before TearDown
    // destroys that window.
    DestroyWindow(hwnd);
}

// ---- Opening a file -----------------------------------------------------------

class ControlPanelOpenTest : public ControlPanelTest
{
protected:
    void SetUp() override
    {
        // The base comes first, since the file chooser is set on its panel and the row is deleted
        // from the store it opens.
        ControlPanelTest::SetUp();
        ASSERT_TRUE(m_server.Start());
        CSessionContext* context = CSessionContext::GetInstance();
        // Uploads go to the file node of the context, which points at the test server before any
        // file is chosen.
        context->m_fileNode.m_ip = CTestFileServer::LoopbackIp();
        context->m_fileNode.m_port = m_server.GetPort();
        m_server.SetNextUploadId(9100);
        // The name has a blank and a Chinese character, so the path conversions are tried with
        // more than plain letters.
        m_path = m_folder.Path() + "Lesson 二.pptx";
        std::ofstream out(m_path, std::ios::binary);
        // The bytes follow a fixed rule, so the file has the same digest on every run.
        for (int i = 0; i < 40000; ++i)
            out.put(static_cast<char>(i * 13 + 1));
        // Closed before it is read again, or buffered bytes could be absent from the digest.
        out.close();
        std::ifstream in(m_path, std::ios::binary);
        CMD5 md5;
        md5.UpdateFromStream(in);
        m_md5 = Utf8ToWideString(md5.HexDigest());
        // Replaces the file dialog. It reads m_chosen at the time of the click, so a test can
        // change the file between clicks, and an empty path counts as a cancelled dialog.
        m_panel->SetFileChooser([this](HWND, std::wstring* path) {
            *path = m_chosen;
            return !m_chosen.empty();
        });
        m_chosen = Utf8ToWideString(m_path);
        // A row left by an earlier run would have the same digest and room, and the first click
        // could then be refused.
        CSqliteMgr::GetInstance()->DeletePPTStatusByMd5(m_md5, kRoom);
    }
    void TearDown() override
    {
        // The panel is closed before the server, so an upload still running does not lose its peer
        // first.
        ControlPanelTest::TearDown();
        m_server.Stop();
    }

    // Reads the row for the test file in this room. A pair of -1 and 0 means that there is none.
    std::pair<int, uint64_t> StoreRow()
    {
        int status = -1;
        uint64_t fileId = 0;
        if (!CSqliteMgr::GetInstance()->GetPPTStatus(status, m_md5, kRoom, &fileId))
            return {-1, 0};
        return {status, fileId};
    }
    int Thumbnails(const wchar_t* list)
    {
        // The open tile sits in the same list and is not a thumbnail, so it is taken off the
        // count.
        return static_cast<DuiLib::CContainerUI*>(Find(list)->GetInterface(L"Container"))->GetCount() - 1;
    }

    CTestFileServer m_server;
    std::string m_path;
    std::wstring m_md5;
    std::wstring m_chosen;
};

TEST_F(ControlPanelOpenTest, ChosenFileIsDigestedRecordedAndUploaded)
{
    uitest::Click(m_hwnd, Find(L"OpenFileBtn"));
    ASSERT_EQ(Thumbnails(L"ControlPanel"), 1);
    ASSERT_EQ(m_panel->DocumentWindowCount(), 1u);
    // The file id is still 0 because the server gives it out during the upload.
    EXPECT_EQ(StoreRow(), (std::pair<int, uint64_t>{2, 0})); // chosen, then started
    // Locked while it uploads: the cover neither selects nor marks.
    HWND thumb = m_panel->FindDocumentWindow(0);
    ASSERT_NE(thumb, nullptr);
    CPreviewCoverWnd* cover = DocWindowOf(thumb)->GetCover();
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->GetState() & CPreviewCoverWnd::kLocked);

    std::vector<Seen> seen;
    // The upload ends in the background. Flush pumps messages and empties the journal each time,
    // so the results are gathered in a list of their own.
    ASSERT_TRUE(uitest::PumpUntil([&] {
        for (const Seen& s : Flush())
            seen.push_back(s);
        return !seen.empty();
    }, 20000));
    EXPECT_EQ(seen, (std::vector<Seen>{{m_main.GetHWND(), WM_CLASSROOM_COMMAND, UI_DOC_UPLOADED, 0, nullptr, 9100}}));
    EXPECT_EQ(StoreRow(), (std::pair<int, uint64_t>{2, 9100}));
    // The same window is now found under the new id: the upload renames the entry and does not
    // make a second one.
    EXPECT_EQ(m_panel->FindDocumentWindow(9100), thumb);
    // Its pages (after the conversion) unlock the cover.
    DocPageList pages;
    pages.m_total = 1;
    pages.m_current = 1;
    // Pages without the live flag unlock the cover but do not select it.
    m_panel->SetDocumentPages(false, pages, 9100);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !(cover->GetState() & CPreviewCoverWnd::kLocked); }, 3000));
    EXPECT_FALSE(cover->GetState() & CPreviewCoverWnd::kSelected);
    const auto sent = m_server.GetFile(9100);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->size(), 40000u);

    // The same file while its row is not converted: refused with the prompt.
    AnswerNextBox(L"OkBtn2_1Def");
    uitest::Click(m_hwnd, Find(L"OpenFileBtn"));
    EXPECT_EQ(Thumbnails(L"ControlPanel"), 1);
    // The box names the file on the first line and gives the reason on the second. Status 2 in the
    // row is what blocks the second opening.
    EXPECT_EQ(m_boxTexts, std::vector<std::wstring>{m_chosen + L"\n" + wintest::Text(40)});
}

TEST_F(ControlPanelOpenTest, ConvertedFileIsRefusedUntilAPageImageIsMissing)
{
    // Converted earlier, with its two pages on disk.
    std::vector<std::wstring> paths;
    for (int i = 1; i <= 2; ++i) {
        const std::string page = m_folder.Path() + "Slide" + std::to_string(i) + ".jpg";
        // The content is no real picture, so what counts here is that the file exists. The
        // temporary stream closes it at the end of the statement.
        std::ofstream(page) << "jpeg";
        paths.push_back(Utf8ToWideString(page));
    }
    DocPageList pages;
    pages.m_total = 2;
    pages.m_current = 1;
    pages.m_paths = paths;
    ASSERT_TRUE(CSqliteMgr::GetInstance()->InsertPPTInfo(pages, 9200, kRoom, L"Lesson.pptx"));
    // Status 0 marks the file as converted. The digest leads to the file id 9200, and that id
    // leads to the page paths stored just above, so both rows are needed.
    ASSERT_TRUE(CSqliteMgr::GetInstance()->SetPPTStatus(0, m_md5, kRoom, 9200));

    AnswerNextBox(L"OkBtn2_1Def");
    uitest::Click(m_hwnd, Find(L"OpenFileBtn"));
    EXPECT_EQ(Thumbnails(L"ControlPanel"), 0);
    EXPECT_EQ(m_boxTexts, std::vector<std::wstring>{m_chosen + L"\n" + wintest::Text(41)});
    // The refusal leaves the row as it was.
    EXPECT_EQ(StoreRow(), (std::pair<int, uint64_t>{0, 9200}));

    std::filesystem::remove(WideToUtf8String(paths[1]));
    // No answer is prepared, because no box may come this time. With one page gone the stored
    // result is of no use, so the file is opened afresh and its row goes back to status 2.
    uitest::Click(m_hwnd, Find(L"OpenFileBtn"));
    EXPECT_EQ(Thumbnails(L"ControlPanel"), 1);
    EXPECT_EQ(StoreRow().first, 2);
    EXPECT_EQ(m_boxTexts.size(), 1u);
}

TEST_F(ControlPanelOpenTest, UnreadableFileIsRefusedAndNeverUploaded)
{
    struct Case
    {
        const char* what;
        std::wstring path;
    } cases[] = {
        {"a file that is gone", Utf8ToWideString(m_folder.Path() + "gone.pptx")},
        {"a folder", Utf8ToWideString(m_folder.Path())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxTexts.clear();
        m_chosen = c.path;
        AnswerNextBox(L"OkBtn2_1Def");
        uitest::Click(m_hwnd, Find(L"OpenFileBtn"));
        EXPECT_EQ(Thumbnails(L"ControlPanel"), 0);
        ASSERT_EQ(m_boxTexts.size(), 1u);
        EXPECT_NE(m_boxTexts[0].find(c.path), std::wstring::npos);
        int status = -1;
        // A failed digest must not be stored: an empty key would be shared by all files that
        // cannot be read.
        EXPECT_FALSE(CSqliteMgr::GetInstance()->GetPPTStatus(status, L"", kRoom));
    }
    // The failure has to be in the log with the full path, and the server must not have received a
    // single frame.
    std::ifstream log(WideToUtf8String(CLogFile::GetInstance().GetPath()));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("Error : calculate MD5 value of file (" + m_folder.Path() + "gone.pptx) failed."),
              std::string::npos);
    EXPECT_TRUE(m_server.GetReceivedFrames().empty());
}

TEST_F(ControlPanelOpenTest, ParticipantStripOpensOnlyForSpeakers)
{
    // Role 2 brings up the participant strip, whose open tile is a separate control with its own
    // list.
    m_panel->SwitchPanelTab(2);
    CSessionContext* context = CSessionContext::GetInstance();
    const struct
    {
        uint8_t role;
        int thumbnails;
    } cases[] = {{1, 0}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.role));
        // Without a row for the file, a click that opens nothing can be put down to the role and
        // not to an earlier opening.
        CSqliteMgr::GetInstance()->DeletePPTStatusByMd5(m_md5, kRoom);
        context->m_self.m_role = c.role;
        UpdateWindow(m_hwnd);
        uitest::Click(m_hwnd, Find(L"OpenFileBtn_Participant"));
        EXPECT_EQ(Thumbnails(L"ControlPanel_Participant"), c.thumbnails);
    }
    // The upload has not reported back yet, so the window still has the id 0.
    HWND own = m_panel->FindDocumentWindow(0);
    ASSERT_NE(own, nullptr);
    // On the participant strip a document is a plain view: no cover to select or close it, and no
    // button for turning pages.
    EXPECT_EQ(DocWindowOf(own)->GetMode(), CDocWnd::kModePlain);
    EXPECT_EQ(DocWindowOf(own)->GetCover(), nullptr);
    EXPECT_FALSE(DocWindowOf(own)->GetPaintManager()->FindControl(L"NextBtn")->IsVisible());
}

} // namespace
