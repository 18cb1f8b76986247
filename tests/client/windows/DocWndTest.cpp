// The document window: page turning and its limits, page lists from the
// main window and the control panel, download progress, the upload through
// the test file server with its retry question, strokes reported to the main
// window, annotations from the store on the page, the thumbnail's messages,
// and a picture of a real page with a stroke.
#include "client/classroom/PaintObjStore.h"
#include "client/controls/ImagePaintControlUI.h"
#include "client/core/DrawRecords.h"
#include "client/core/LanguageTable.h"
#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/filetrans/FileTransFrames.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/DocWnd.h"
#include "client/windows/WindowMessages.h"
#include "testing/fileserver/TestFileServer.h"
#include "tests/client/windows/WindowsTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TempDir.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kOwnId = 4321;
constexpr uint32_t kRoom = 77;
// Wider than 32 bits on purpose of the checks below: a cut id would no longer match. In decimal it
// is 73588229205, which is how the expected log lines spell it.
constexpr uint64_t kDocId = 0x1122334455ULL;
constexpr uint32_t kPenRed = 0xFFFF5522; // colour 1 of the pen table

// What the parent and the main window saw: the message, its code and what
// its record said (the record is freed on arrival).
struct Post
{
    // Fields a message does not fill stay zero, so an expected Post can be written with its
    // leading fields and still compare equal as a whole. The meaning of page, total and value
    // depends on msg and code.
    UINT msg = 0;
    WPARAM code = 0;
    uint64_t docId = 0;
    int page = 0;  // current page, annotation page
    int total = 0; // total pages; kind of a share item
    LPARAM value = 0;
    bool operator==(const Post&) const = default;
};

// Found by GoogleTest through the type's namespace, so a failed comparison prints readable posts.
// The message is shown as its offset from WM_USER.
std::ostream& operator<<(std::ostream& out, const Post& p)
{
    return out << "{msg " << p.msg - WM_USER << ", code " << p.code << ", doc " << p.docId << ", page " << p.page
               << ", total " << p.total << ", value " << p.value << "}";
}

// A window that turns each handled classroom message into a Post, in order of arrival. Records
// arrive as raw pointers in lParam and belong to the receiver, so each branch takes one into a
// unique_ptr, copies what the tests compare and lets it go.
class CRecorder : public CWindowWnd
{
public:
    // Must differ from the classroom messages handled in the same switch. It only raises the
    // counter Flush waits for and never becomes a Post.
    static constexpr UINT kFlush = WM_USER + 400;

    LPCTSTR GetWindowClassName() const override { return L"__KiravoDocTestRecorder__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        Post p{msg, wParam};
        switch (msg) {
        case kFlush:
            ++flushes;
            return 0;
        case WM_CLASSROOM_SHARE_ITEM:
            Take(p, reinterpret_cast<ShareItemRecord*>(lParam));
            break;
        case WM_CLASSROOM_PAINT_CHANGED: {
            std::unique_ptr<PaintChangeRecord> r(reinterpret_cast<PaintChangeRecord*>(lParam));
            // The message's own wParam is replaced by the target from the record, and total
            // carries the operation, so an expected paint Post has to be written in those terms.
            p.code = r->m_target;
            p.docId = r->m_docId;
            p.page = r->m_page;
            p.total = r->m_operation;
            // Packs the drawing area's size into one number, width in the low word and height in
            // the high word, so that the default comparison covers it.
            p.value = MAKELPARAM(r->m_width, r->m_height);
            // Copied because the record dies at the end of this branch. Flush does not empty this
            // list, so strokes add up over a whole test.
            strokes.push_back(r->m_stroke);
            break;
        }
        case WM_CLASSROOM_COMMAND:
            // The command code decides whether lParam is a pointer or a plain number. A further
            // code that carries a record needs its own branch here; otherwise its address would
            // land in value and nobody would free it.
            if (wParam == UI_DOCINFO_CHANGED) {
                std::unique_ptr<DocPagesRecord> r(reinterpret_cast<DocPagesRecord*>(lParam));
                p.docId = r->m_docId;
                p.page = r->m_pages.m_current;
                p.total = r->m_pages.m_total;
            } else if (wParam == UI_DOC_UPLOADED) {
                // The uploaded file's id travels in its own heap allocation, not in lParam itself.
                std::unique_ptr<uint64_t> id(reinterpret_cast<uint64_t*>(lParam));
                p.docId = *id;
            } else if (wParam == UI_DOC_SELECT) {
                Take(p, reinterpret_cast<ShareItemRecord*>(lParam));
            } else {
                p.value = lParam;
            }
            break;
        default:
            return CWindowWnd::HandleMessage(msg, wParam, lParam);
        }
        // Reached by the branches that break. The flush and the messages passed to the base class
        // have returned before this.
        posts.push_back(p);
        return 0;
    }

    std::vector<Post> posts;
    std::vector<StrokeRecord> strokes;
    int flushes = 0;

private:
    // Shared by the two messages that carry a share item. For an item without a document, docId
    // and page stay 0 and just the kind is kept.
    static void Take(Post& p, ShareItemRecord* record)
    {
        std::unique_ptr<ShareItemRecord> r(record);
        p.total = r->GetKind();
        if (const DocPagesRecord* doc = r->Document()) {
            p.docId = doc->m_docId;
            p.page = doc->m_pages.m_current;
        }
    }
};

// The window with its upload handling open to the tests.
class CProbeDocWnd : public CDocWnd
{
public:
    using CDocWnd::CDocWnd;
    using CDocWnd::GetUploadTaskId;
    using CDocWnd::IsUploading;
    using CDocWnd::OnUploadStatus;
};

// A page as the conversion server makes them: a JPEG with a gradient, a
// title bar, some boxes and text.
void WriteJpegPage(const std::string& path, int width, int height, int number)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient background(0, 0, 0, height);
    background.setColorAt(0, QColor(0xF8, 0xFA, 0xFC));
    background.setColorAt(1, QColor(0xE2, 0xE8, 0xF0));
    painter.fillRect(image.rect(), background);
    // The title bar is the top eighth, for example 90 of 720 rows. PlainWindowPicture looks for
    // this colour to learn where the page's top ended up.
    painter.fillRect(QRect(0, 0, width, height / 8), QColor(0x1E, 0x40, 0xAF));
    painter.setPen(Qt::white);
    QFont title;
    title.setPixelSize(height / 14);
    painter.setFont(title);
    painter.drawText(QRect(width / 20, 0, width, height / 8), Qt::AlignVCenter, QString("Lesson page %1").arg(number));
    painter.setPen(QColor(0x1F, 0x29, 0x37));
    QFont body;
    body.setPixelSize(height / 24);
    painter.setFont(body);
    for (int line = 0; line < 4; ++line)
        painter.drawText(width / 20, height / 4 + line * height / 10, QString("- point %1.%2 of the lesson").arg(number).arg(line + 1));
    painter.fillRect(QRect(width * 6 / 10, height / 4, width / 3, height / 2), QColor(0x93, 0xC5, 0xFD));
    // The painter must let go of the image before it is saved.
    painter.end();
    // A failed assertion leaves this helper but not its caller, which goes on with a path that has
    // no picture. JPEG is lossy, so tests compare page colours with a tolerance.
    ASSERT_TRUE(image.save(QString::fromStdString(path), "JPG", 85));
}

std::string LogText()
{
    // Reads the whole log anew on each call. A file that cannot be opened gives an empty string,
    // so callers that look for a line fail on the search itself.
    const std::wstring path = CLogFile::GetInstance().GetPath();
    std::ifstream log(WideToUtf8String(path));
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

// A stroke entry of the room for a document page, in pixels of a 400 x 300 area.
std::unique_ptr<PaintEntryRecord> StrokeEntry(uint64_t docId, uint16_t page, std::vector<PaintPoint> points)
{
    // The entry carries no colour. It uses the same user number, 99, as the pens the drawing tests
    // add before it, and those tests expect the stroke in that pen's colour.
    auto entry = std::make_unique<PaintEntryRecord>();
    entry->m_opKind = 0x13;
    entry->m_userId = 99;
    entry->m_shape = std::make_unique<PaintShapeRecord>();
    entry->m_shape->m_page = page;
    entry->m_shape->m_sequence = 5;
    entry->m_shape->m_docId = docId;
    // The size the points refer to. In a view of 800 x 600 a point (40, 150) therefore shows at
    // (80, 300).
    entry->m_shape->m_width = 400;
    entry->m_shape->m_height = 300;
    entry->m_shape->m_points = std::move(points);
    return entry;
}

std::unique_ptr<PaintEntryRecord> PenEntry(uint32_t userId, uint8_t colourIndex, uint8_t width)
{
    auto entry = std::make_unique<PaintEntryRecord>();
    entry->m_opKind = 0x01;
    entry->m_userId = userId;
    // The pen's colour is an index into the pen table, not a colour value; index 1 shows as
    // kPenRed.
    entry->m_pen = std::make_unique<PaintPenRecord>(PaintPenRecord{colourIndex, width, 0, 1});
    return entry;
}

// Surrounds one document window with a parent and a main window that record what they receive, and
// a driver window that answers message boxes. Session, database and annotation store are
// process-wide, so SetUp puts them into a known state for each test.
class DocWndTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        uitest::UseSourceSkins();
        wintest::UseEnglish();
    }

    void SetUp() override
    {
        CSessionContext* context = CSessionContext::GetInstance();
        context->m_self.m_userId = kOwnId;
        context->m_room.m_roomId = kRoom;
        // A fatal failure here skips the test's body, but TearDown still runs, which is why it has
        // to cope with a document window that was never opened.
        ASSERT_TRUE(m_parent.Create(nullptr, L"parent", 0x10CF0000, 0, 0, 0, 900, 700));
        ASSERT_TRUE(m_main.Create(nullptr, L"main", 0x10CF0000, 0, 0, 0, 200, 100));
        ASSERT_TRUE(m_driver.Create(nullptr, L"driver", 0, 0));
        context->m_mainWnd = m_main.GetHWND();
        ASSERT_TRUE(CSqliteMgr::GetInstance()->InitDB(kOwnId));
        // The store outlives the tests; strokes left by an earlier one would be drawn on this
        // test's pages and change the record counts.
        CPaintObjStore::GetInstance().Clear();
    }

    void TearDown() override
    {
        // A test may have closed the window itself, and the upload retry test sets the handle to
        // null after doing so.
        if (m_hwnd && IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        DestroyWindow(m_parent.GetHWND());
        DestroyWindow(m_main.GetHWND());
        DestroyWindow(m_driver.GetHWND());
        // The recorder behind this handle goes away with the fixture, while the session context
        // stays for the next test.
        CSessionContext::GetInstance()->m_mainWnd = nullptr;
        CPaintObjStore::GetInstance().Clear();
    }

    // Replaces m_wnd and m_hwnd without closing an earlier window, so a test that opens several
    // has to destroy each one first.
    CProbeDocWnd* Open(int mode, int width = 800, int height = 600)
    {
        m_wnd = new CProbeDocWnd(mode); // deletes itself
        m_hwnd = m_wnd->CreateDocWindow(m_parent.GetHWND(), L"DocLive", 0, 0, width, height);
        EXPECT_NE(m_hwnd, nullptr);
        // The view has no area until the first layout. Waiting for it lets tests use control
        // positions for clicks and pixel checks right after Open.
        EXPECT_TRUE(uitest::PumpUntil([this] { return View()->GetPos().right > 0; }, 3000));
        return m_wnd;
    }

    CImagePaintControlUI* View()
    {
        // Looked up on each call, so it follows m_wnd when a test opens another window. It needs a
        // window already created, since the control comes from its skin.
        return static_cast<CImagePaintControlUI*>(
            m_wnd->GetPaintManager()->FindControl(L"ImageView")->GetInterface(L"ImagePaintControl"));
    }
    DuiLib::CControlUI* Find(const wchar_t* name) { return m_wnd->GetPaintManager()->FindControl(name); }

    // `count` JPEG pages of a document, their paths in order.
    std::vector<std::wstring> Pages(int count, int width = 640, int height = 360)
    {
        std::vector<std::wstring> paths;
        for (int i = 1; i <= count; ++i) {
            // Names count from 1, so the path of page n is element n - 1. A second call in the
            // same test writes over the files of the first.
            const std::string path = m_folder.Path() + "Slide" + std::to_string(i) + ".jpg";
            WriteJpegPage(path, width, height, i);
            paths.push_back(Utf8ToWideString(path));
        }
        return paths;
    }

    // The page list the main window sends (UI_DOCINFO_CHANGED).
    void SendDocInfo(uint64_t id, uint16_t total, uint16_t current, const std::vector<std::wstring>& paths)
    {
        // The total and the number of paths are separate arguments so that a test can send a
        // document of 12 pages with just five paths.
        auto record = std::make_unique<DocPagesRecord>();
        record->m_docId = id;
        record->m_pages.m_total = total;
        record->m_pages.m_current = current;
        record->m_pages.m_paths = paths;
        // The window takes over the record, hence release. Sending instead of posting means the
        // new state can be checked as soon as this returns.
        SendMessageW(m_hwnd, WM_CLASSROOM_COMMAND, UI_DOCINFO_CHANGED, reinterpret_cast<LPARAM>(record.release()));
    }
    void SendPageNotice(WPARAM code, uint64_t id, uint16_t value)
    {
        // The value's meaning goes with the code: a percentage for UI_DOC_PROGRESS, a page number
        // for UI_PAINT_CHANGED. The window owns the notice from here on.
        auto notice = std::make_unique<PageNotifyRecord>();
        notice->m_docId = id;
        notice->m_value = value;
        SendMessageW(m_hwnd, WM_CLASSROOM_COMMAND, code, reinterpret_cast<LPARAM>(notice.release()));
    }

    // Everything posted to the recorder so far (its flush comes after it).
    std::vector<Post> Flush(CRecorder& to)
    {
        // The counter grows over the whole test, so the wait is for a rise above its present
        // value, not for a fixed number.
        const int before = to.flushes;
        PostMessageW(to.GetHWND(), CRecorder::kFlush, 0, 0);
        // Posted messages are handled in the order they were posted, so once the flush is counted
        // the earlier ones have been recorded. The pumping also delivers messages waiting for the
        // document window.
        EXPECT_TRUE(uitest::PumpUntil([&] { return to.flushes > before; }, 3000));
        std::vector<Post> seen = std::move(to.posts);
        // A moved-from vector need not be empty. Without this, old posts could show up in the next
        // Flush.
        to.posts.clear();
        return seen;
    }

    // Answers the next message box with the named button once it shows,
    // keeping its text and caption.
    void AnswerNextBox(const wchar_t* button, std::function<void()> before = {})
    {
        // Has to be called before the action that opens the box, because the answer must already
        // be waiting with the driver when the box appears.
        ASSERT_TRUE(m_driver.Run([this, button, before]() {
            HWND box = FindWindowW(L"__KRMessageBox__", nullptr);
            auto* wnd = box ? dynamic_cast<DuiLib::WindowImplBase*>(platform::ui::WindowFromHandle(box)) : nullptr;
            DuiLib::CControlUI* answer = wnd ? wnd->GetPaintManager()->FindControl(button) : nullptr;
            if (!answer) {
                // The box is not there yet, or is not complete, so the same request is queued
                // again; the retries end with the first box that has the named button.
                AnswerNextBox(button, before);
                return;
            }
            // Runs while the box is still open, so what it changes is in force before the answer
            // takes effect.
            if (before)
                before();
            DuiLib::CControlUI* text = wnd->GetPaintManager()->FindControl(L"MessageText");
            // Each answered box adds two entries, text and then caption. A test that compares the
            // whole list thereby also checks how many boxes were shown.
            m_boxTexts.push_back(text ? text->GetText() : L"<no text>");
            DuiLib::CControlUI* caption = wnd->GetPaintManager()->FindControl(L"CaptionTitle");
            m_boxTexts.push_back(caption ? caption->GetText() : L"<no caption>");
            wnd->GetPaintManager()->SendNotify(answer, L"click");
        }));
    }

    // Members are destroyed in reverse order, so the windows are gone before the folder with their
    // page files, and the watchdog covers all of it.
    uitest::Watchdog m_watchdog{60};
    testsupport::TempDir m_folder;
    uitest::DriverWindow m_driver;
    CRecorder m_parent;
    CRecorder m_main;
    CProbeDocWnd* m_wnd = nullptr;
    HWND m_hwnd = nullptr;
    std::vector<std::wstring> m_boxTexts;
};

TEST_F(DocWndTest, PageButtonsTurnWithinTheDocumentAndTellTheParent)
{
    Open(CDocWnd::kModePlain);
    const std::vector<std::wstring> pages = Pages(3);
    SendDocInfo(kDocId, 3, 1, pages);
    ASSERT_EQ(View()->GetImage(), pages[0]);
    // Throws away what loading the document posted, so the first case sees its own click alone.
    Flush(m_parent);

    struct Case
    {
        const wchar_t* button;
        // The cases build on each other: from page 1 back is refused, then forward to 2 and 3,
        // forward again is refused, and back gives 2.
        int page;           // current page afterwards
        bool posted;        // UI_DOCINFO_CHANGED to the parent
        const char* logged; // the line of a refused turn
    } cases[] = {
        {L"PreviousBtn", 1, false, "Infor : Doc Wnd, Cann't go to Previous page, CurPage=1, Tpage=3, ID=73588229205"},
        {L"NextBtn", 2, true, nullptr},
        {L"NextBtn", 3, true, nullptr},
        {L"NextBtn", 3, false, "Infor : Doc Wnd, Cann't go to Next page, CurPage=3, Tpage=3, ID=73588229205"},
        {L"PreviousBtn", 2, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.button, c.button + wcslen(c.button)) << " to " << c.page);
        // Each case looks only at what its own click added to the log. Otherwise a refusal logged
        // by an earlier case would count for a later one.
        const size_t logBefore = LogText().size();
        // DuiLib lays out its controls while painting, so pending paint work is finished before
        // the click relies on the button's position.
        UpdateWindow(m_hwnd);
        uitest::Click(m_hwnd, Find(c.button));
        EXPECT_EQ(m_wnd->GetPages().m_current, c.page);
        EXPECT_EQ(View()->GetImage(), pages[c.page - 1]);
        std::vector<Post> expected;
        if (c.posted) {
            // The parent hears of a turn with the page already changed. A refused turn leaves the
            // expected list empty.
            expected.push_back(Post{WM_CLASSROOM_COMMAND, UI_DOCINFO_CHANGED, kDocId, c.page, 3});
            EXPECT_TRUE(View()->IsFadeOn());
        }
        // Compares the full list, so a second notice for one click would fail too.
        EXPECT_EQ(Flush(m_parent), expected);
        const std::string added = LogText().substr(logBefore);
        if (c.logged)
            EXPECT_NE(added.find(c.logged), std::string::npos) << added;
        else
            EXPECT_EQ(added.find("Cann't go"), std::string::npos) << added;
    }
}

TEST_F(DocWndTest, PageListsFromTheMainWindowStayWithinThePages)
{
    Open(CDocWnd::kModePlain);
    const std::vector<std::wstring> pages = Pages(12, 160, 90);
    // A prefix of the same list, so page n has the same picture in both and the checks below can
    // index pages for either document.
    const std::vector<std::wstring> five(pages.begin(), pages.begin() + 5);
    SendDocInfo(kDocId, 12, 1, pages);
    EXPECT_EQ(m_wnd->GetLastStatus(), 9);

    // The current page is cut to the smaller of the total and the number of paths: 15 of 12 gives
    // 12, and 11 with five paths gives 5 while the total stays 12. A zero total or a zero page
    // changes nothing, so those rows repeat the result of the row before.
    struct Case
    {
        const char* what;
        uint64_t id;
        uint16_t total;
        uint16_t current;
        std::vector<std::wstring> paths;
        uint64_t shownId;
        int shownPage;
        int shownTotal;
    } cases[] = {
        {"same document, 9 of 12", kDocId, 12, 9, pages, kDocId, 9, 12},
        {"same document, 15 of 12", kDocId, 12, 15, pages, kDocId, 12, 12},
        {"no total: refused", kDocId, 0, 3, pages, kDocId, 12, 12},
        {"no current page: refused", kDocId, 12, 0, pages, kDocId, 12, 12},
        {"another document with fewer paths than pages", kDocId + 1, 12, 9, five, kDocId + 1, 5, 12},
        {"the same, a page within the paths", kDocId + 1, 12, 3, five, kDocId + 1, 3, 12},
        {"the same, past the paths", kDocId + 1, 12, 11, five, kDocId + 1, 5, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendDocInfo(c.id, c.total, c.current, c.paths);
        EXPECT_EQ(m_wnd->GetDocId(), c.shownId);
        EXPECT_EQ(m_wnd->GetPages().m_current, c.shownPage);
        EXPECT_EQ(m_wnd->GetPages().m_total, c.shownTotal);
        EXPECT_EQ(View()->GetImage(), pages[c.shownPage - 1]);
        EXPECT_EQ(View()->GetStatus(), 9);
        // Taking a page list does not switch drawing on; that needs UI_PAINT_LOCK.
        EXPECT_FALSE(View()->IsDrawEnabled());
    }
    EXPECT_NE(LogText().find("Error : Set Doc Info---DocID=73588229205; TotalPage=0; curPage=3"), std::string::npos);
    // A turn past the paths is refused like one past the total.
    UpdateWindow(m_hwnd);
    // The last case left page 5 of 12 with five paths. The total would allow page 6, but there is
    // no picture for it.
    uitest::Click(m_hwnd, Find(L"NextBtn"));
    EXPECT_EQ(m_wnd->GetPages().m_current, 5);
    EXPECT_TRUE(Flush(m_parent).empty());
}

TEST_F(DocWndTest, ProgressShowsUntilThePageIsShown)
{
    Open(CDocWnd::kModeThumbnail, 120, 90);
    DocInfoRecord doc;
    doc.m_fileId = kDocId;
    doc.m_fileName = L"lesson.pptx";
    doc.m_md5 = L"0123456789abcdef0123456789abcdef";
    m_wnd->SetDocument(doc); // pages not known yet
    EXPECT_EQ(m_wnd->GetDocId(), kDocId);
    // With the pages unknown the view starts in its progress state at 0 percent. The steps below
    // can move it on only with progress for this very document.
    EXPECT_EQ(View()->GetStatus(), 7);
    EXPECT_EQ(View()->GetPercent(), 0.0f);

    const std::vector<std::wstring> pages = Pages(2, 160, 90);
    // The steps share one window. Progress of 70 for another document and of 80 for id 0 both
    // leave the 40 in place, and 90 after the page has come leaves 0.
    struct Step
    {
        const char* what;
        uint64_t id;
        uint16_t percent;
        int status;
        float shown;
    } steps[] = {
        {"progress of this document", kDocId, 40, 7, 40},
        {"progress of another document", kDocId + 1, 70, 7, 40},
        {"progress without a document", 0, 80, 7, 40},
        {"the page is shown", kDocId, 0, 9, 0},
        {"progress after the page", kDocId, 90, 9, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The first step that expects 9 sends the page list, since the window has not reached that
        // status yet. The step after it also expects 9 but now sends progress, which shows that
        // late progress does not hide the page.
        if (s.status == 9 && m_wnd->GetLastStatus() != 9)
            SendDocInfo(kDocId, 2, 1, pages);
        else
            SendPageNotice(UI_DOC_PROGRESS, s.id, s.percent);
        EXPECT_EQ(View()->GetStatus(), s.status);
        EXPECT_EQ(View()->GetPercent(), s.shown);
    }
    EXPECT_EQ(View()->GetImage(), pages[0]);
    // A thumbnail keeps its page buttons hidden; status codes come by value.
    EXPECT_FALSE(Find(L"PreviousBtn")->IsVisible());
    EXPECT_FALSE(Find(L"NextBtn")->IsVisible());
    // Here lParam is the status itself and not a pointer to a record.
    SendMessageW(m_hwnd, WM_CLASSROOM_COMMAND, UI_DOC_STATUS, 6);
    EXPECT_EQ(View()->GetStatus(), 6);
}

// Adds a file server on this machine and a file to send. The window talks to it through the
// session's file node, so transfers run from the offer to the last byte without another computer.
class DocWndUploadTest : public DocWndTest
{
protected:
    static constexpr const wchar_t* kMd5 = L"00112233445566778899aabbccddeeff";

    void SetUp() override
    {
        DocWndTest::SetUp();
        ASSERT_TRUE(m_server.Start());
        CSessionContext* context = CSessionContext::GetInstance();
        context->m_fileNode.m_ip = CTestFileServer::LoopbackIp();
        // The port is known only once the server runs, so Start has to come first.
        context->m_fileNode.m_port = m_server.GetPort();
        m_server.SetNextUploadId(9001);
        m_content.resize(50000);
        // A pattern of 3, 10, 17 and so on, wrapping at 256 (index 37 gives 6), so a lost or
        // shifted piece shows when the server's copy is compared.
        for (size_t i = 0; i < m_content.size(); ++i)
            m_content[i] = static_cast<uint8_t>(i * 7 + 3);
        m_path = m_folder.Path() + "Lesson One.pptx";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete on disk before the upload reads it.
        std::ofstream(m_path, std::ios::binary).write(reinterpret_cast<const char*>(m_content.data()), m_content.size());
        // The control panel records the chosen file before the upload starts.
        ASSERT_TRUE(CSqliteMgr::GetInstance()->SetPPTStatus(1, kMd5, kRoom, 0));
    }
    void TearDown() override
    {
        // The window goes first, so an upload still running keeps its server until the window has
        // ended it.
        DocWndTest::TearDown();
        m_server.Stop();
    }

    void StartUpload()
    {
        Open(CDocWnd::kModeThumbnail, 120, 90);
        // The store finds the row by checksum and room, so the window must know the checksum
        // before the upload updates the status.
        m_wnd->SetFileMd5(kMd5);
        m_wnd->StartUpload(Utf8ToWideString(m_path));
    }
    // The store's status row of the file: status and file id, or -1.
    std::pair<int, uint64_t> StoreRow()
    {
        int status = -1;
        uint64_t fileId = 0;
        // A missing row gives -1, which no stored status in these tests uses, so a removed row can
        // be told from one with another status.
        if (!CSqliteMgr::GetInstance()->GetPPTStatus(status, kMd5, kRoom, &fileId))
            return {-1, 0};
        return {status, fileId};
    }

    CTestFileServer m_server;
    std::vector<uint8_t> m_content;
    std::string m_path;
};

TEST_F(DocWndUploadTest, CompletedUploadTellsTheMainWindowTheServersId)
{
    StartUpload();
    EXPECT_TRUE(m_wnd->IsUploading());
    EXPECT_EQ(View()->GetStatus(), 3);
    // Starting changes the status from 1 to 2 with the file id still 0. Completion keeps the 2 and
    // fills in the id, so it is the id that marks a finished upload.
    EXPECT_EQ(StoreRow(), (std::pair<int, uint64_t>{2, 0}));

    ASSERT_TRUE(uitest::PumpUntil([this] { return !m_wnd->IsUploading(); }, 20000));
    EXPECT_EQ(m_wnd->GetDocId(), 9001u);
    EXPECT_EQ(View()->GetStatus(), 5);
    EXPECT_EQ(View()->GetPercent(), 100.0f);
    EXPECT_EQ(StoreRow(), (std::pair<int, uint64_t>{2, 9001}));
    // One message, to the main window alone. The id in it is the server's number, which has become
    // the window's document id as well.
    EXPECT_EQ(Flush(m_main), (std::vector<Post>{{WM_CLASSROOM_COMMAND, UI_DOC_UPLOADED, 9001}}));
    EXPECT_TRUE(Flush(m_parent).empty());
    EXPECT_EQ(m_server.GetFile(9001), m_content);
    // The offer carried the file's name and the window's task id.
    const std::vector<CTestFileServer::Frame> frames = m_server.GetReceivedFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].m_roomId, kRoom);
    EXPECT_EQ(frames[0].m_userId, kOwnId);
}

TEST_F(DocWndUploadTest, CompletionOfAnotherTaskIsIgnored)
{
    // Set before the start so that the upload stays unfinished. The window can then complete only
    // through the statuses the test hands it.
    m_server.SetUploadStall(CTestFileServer::UploadStall::kBeforeRequest);
    StartUpload();
    ASSERT_TRUE(m_wnd->IsUploading());
    const uint32_t task = m_wnd->GetUploadTaskId();
    ASSERT_NE(task, 0u);
    struct Case
    {
        // A status counts when its first task id matches and its second is 0. The refused ones
        // come first, because the accepted one ends the upload.
        const char* what;
        uint32_t taskId;
        uint32_t taskId2;
        bool taken;
    } cases[] = {
        {"another task id", task + 1, 0, false},
        {"a second task id", task, 5, false},
        {"this upload", task, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileTransStatus done;
        // Differs from the 9001 the server would give, so a document id of 555 can have come only
        // from this status.
        done.m_fileId = 555;
        done.m_state = FT_STATE_SEND_DONE;
        done.m_percent = 100;
        done.m_taskId = c.taskId;
        done.m_taskId2 = c.taskId2;
        m_wnd->OnUploadStatus(done);
        EXPECT_EQ(m_wnd->IsUploading(), !c.taken);
        EXPECT_EQ(m_wnd->GetDocId(), c.taken ? 555u : 0u);
        EXPECT_EQ(View()->GetStatus(), c.taken ? 5 : 3);
        const std::vector<Post> expected = c.taken ? std::vector<Post>{{WM_CLASSROOM_COMMAND, UI_DOC_UPLOADED, 555}}
                                                   : std::vector<Post>{};
        EXPECT_EQ(Flush(m_main), expected);
    }
}

TEST_F(DocWndUploadTest, FailedSendAsksWhetherToRetry)
{
    struct Case
    {
        const wchar_t* answer;
        int status;      // view status at the end
        int storeStatus; // -1: the row is gone
        uint64_t uploadedId;
    } cases[] = {
        {L"CancelBtn4_2", 4, -1, 0},
        {L"RetryBtn4_1", 5, 2, 9002}, // the failed upload had 9001
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.answer, c.answer + wcslen(c.answer)));
        // The cancelled case removes the row, so each case puts it back as the control panel
        // would.
        ASSERT_TRUE(CSqliteMgr::GetInstance()->SetPPTStatus(1, kMd5, kRoom, 0));
        m_boxTexts.clear();
        // Numbering starts again per case: the broken upload takes 9001, and the retry is a new
        // upload that gets 9002.
        m_server.SetNextUploadId(9001);
        // The connection ends after 20000 of the 50000 bytes, so the failure comes in the middle
        // of the file.
        m_server.SetUploadCloseAfter(20000);
        // A retry goes to a server that takes the whole file.
        AnswerNextBox(c.answer, [this]() { m_server.SetUploadCloseAfter(-1); });
        StartUpload();
        // Both conditions are needed, since the view's status and the upload flag are separate and
        // the later checks rely on an upload that is over.
        ASSERT_TRUE(uitest::PumpUntil([&] { return View()->GetStatus() == c.status && !m_wnd->IsUploading(); }, 30000));
        EXPECT_EQ(m_boxTexts, (std::vector<std::wstring>{wintest::Text(64) + L"Lesson One.pptx", wintest::Text(29)}));
        // Giving up removes the file's row and leaves the document id at 0; a successful retry
        // ends like a first upload.
        EXPECT_EQ(StoreRow().first, c.storeStatus);
        EXPECT_EQ(m_wnd->GetDocId(), c.uploadedId);
        if (c.uploadedId)
            EXPECT_EQ(Flush(m_main), (std::vector<Post>{{WM_CLASSROOM_COMMAND, UI_DOC_UPLOADED, c.uploadedId}}));
        else
            EXPECT_NE(LogText().find("Error : File Uploading Failed, file : " + m_path + ", code = "), std::string::npos);
        // The next case opens its own window, and this one must not remain beside it. The null
        // handle keeps TearDown from using it again.
        DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
    }
}

TEST_F(DocWndTest, StrokesOfThePageViewGoToTheMainWindow)
{
    Open(CDocWnd::kModePlain);
    const std::vector<std::wstring> pages = Pages(2);
    SendDocInfo(kDocId, 2, 2, pages);
    // The pen tool lets the speaker draw; a stroke drawn with the mouse.
    PostMessageW(m_hwnd, WM_CLASSROOM_COMMAND, UI_PAINT_LOCK, 1);
    // Used here for its pumping: the lock was posted to the document window before the flush, so
    // it has been handled when this returns.
    Flush(m_parent);
    EXPECT_TRUE(View()->IsDrawEnabled());
    const RECT area = View()->GetPos();
    platform::ui::InjectMouse(m_hwnd, 3, false, 200, 200);
    platform::ui::InjectMouse(m_hwnd, 0, false, 200, 200);
    // Ten moves, y rising by half of x: from (220, 210) to (400, 300), where the button is then
    // released.
    for (int x = 220; x <= 400; x += 20)
        platform::ui::InjectMouse(m_hwnd, 3, false, x, 200 + (x - 200) / 2);
    platform::ui::InjectMouse(m_hwnd, 1, false, 400, 300);
    // In the recorder's terms: target 3, page 2, operation 1, and the view's size packed into
    // value.
    const Post stroke{WM_CLASSROOM_PAINT_CHANGED, 3, kDocId, 2, 1,
                      MAKELPARAM(area.right - area.left, area.bottom - area.top)};
    EXPECT_EQ(Flush(m_main), std::vector<Post>{stroke});
    ASSERT_EQ(m_main.strokes.size(), 1u);
    ASSERT_GE(m_main.strokes[0].m_points.size(), 2u);
    // Points are reported as fractions of the view, which makes them independent of the window's
    // size. At 800 x 600 the start x is 200 / 800 = 0.25 and the end y is 300 / 600 = 0.5.
    EXPECT_NEAR(m_main.strokes[0].m_points.front().x, 200.0 / (area.right - area.left), 0.01);
    EXPECT_NEAR(m_main.strokes[0].m_points.back().y, 300.0 / (area.bottom - area.top), 0.01);

    // Notices from other senders, or without a stroke, only free the stroke.
    struct Case
    {
        const wchar_t* sender;
        bool withStroke;
        bool posted;
    } cases[] = {
        {L"PreviousBtn", true, false},
        {L"ImageView", false, false},
        {L"ImageView", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.sender, c.sender + wcslen(c.sender)) << c.withStroke);
        StrokeRecord* sent = nullptr;
        if (c.withStroke) {
            // The notice hands the stroke over by pointer. Being watched, it can be asked
            // afterwards how often it was deleted.
            sent = new StrokeRecord;
            sent->m_points = {{0.1f, 0.2f}, {0.3f, 0.4f}};
            wintest::Watch(sent);
        }
        m_wnd->GetPaintManager()->SendNotify(Find(c.sender), L"painobjchanged", 1, reinterpret_cast<LPARAM>(sent));
        if (sent) {
            // Exactly one delete in either case: none would be a leak, two a double free, whether
            // or not the stroke was passed on.
            EXPECT_EQ(wintest::Deletes(sent), 1);
        }
        EXPECT_EQ(Flush(m_main).size(), c.posted ? 1u : 0u);
    }
    // Comes after the last case because Deletes needs the watched pointers until then.
    wintest::ReleaseWatched();

    // Locking ends a stroke being drawn: it is kept and reported.
    platform::ui::InjectMouse(m_hwnd, 0, false, 100, 100);
    platform::ui::InjectMouse(m_hwnd, 3, false, 150, 120);
    ASSERT_TRUE(View()->IsStrokeInProgress());
    SendMessageW(m_hwnd, WM_CLASSROOM_COMMAND, UI_PAINT_LOCK, 0);
    EXPECT_FALSE(View()->IsDrawEnabled());
    EXPECT_FALSE(View()->IsStrokeInProgress());
    EXPECT_EQ(Flush(m_main).size(), 1u);
}

TEST_F(DocWndTest, AnnotationsOfTheStoreAreDrawnOnTheirPage)
{
    Open(CDocWnd::kModePlain);
    const std::vector<std::wstring> pages = Pages(2, 1600, 1200); // 4:3, fills the 800 x 600 view
    CPaintObjStore& store = CPaintObjStore::GetInstance();
    // The store is given a pointer to a temporary that dies with this statement, so it has to keep
    // a copy of its own.
    store.Add(PenEntry(99, 1, 6).get());
    // Doubled into the 800 x 600 view, this stroke runs from (80, 300) to (720, 300). The vertical
    // ones run from (400, 60) to (400, 540). They cross at (400, 300), so (100, 300) and (400,
    // 100) are the points that tell them apart.
    store.Add(StrokeEntry(kDocId, 1, {{40, 150}, {360, 150}}).get());
    store.Add(StrokeEntry(kDocId, 2, {{200, 30}, {200, 270}}).get());
    store.Add(StrokeEntry(kDocId + 1, 1, {{200, 30}, {200, 270}}).get());

    auto redAt = [this](int x, int y) {
        // Grabs the window anew for each question, so pending painting has to be done first. The
        // tolerance allows for softened stroke edges.
        return uitest::Near(uitest::Grab(m_hwnd).At(x, y), kPenRed, 40);
    };
    SendDocInfo(kDocId, 2, 1, pages);
    UpdateWindow(m_hwnd);
    // Page 1: the horizontal stroke across the middle, in pixels of this view.
    EXPECT_TRUE(redAt(400, 300));
    EXPECT_TRUE(redAt(100, 300));
    EXPECT_FALSE(redAt(400, 100));
    EXPECT_EQ(View()->GetDrawRecords().size(), 2u); // the pen and the stroke

    // Page 2 has its own stroke only.
    UpdateWindow(m_hwnd);
    uitest::Click(m_hwnd, Find(L"NextBtn"));
    UpdateWindow(m_hwnd);
    EXPECT_TRUE(redAt(400, 100));
    EXPECT_FALSE(redAt(100, 300));

    // A clear of page 2 reaches the window as UI_PAINT_CHANGED and empties it;
    // one for another page or document leaves it.
    store.RemovePage(3, kDocId, 2, 0);
    SendPageNotice(UI_PAINT_CHANGED, kDocId + 1, 2);
    SendPageNotice(UI_PAINT_CHANGED, kDocId, 1);
    EXPECT_EQ(View()->GetDrawRecords().size(), 2u);
    SendPageNotice(UI_PAINT_CHANGED, kDocId, 2);
    EXPECT_EQ(View()->GetDrawRecords().size(), 1u); // only the pen is left
    UpdateWindow(m_hwnd);
    EXPECT_FALSE(redAt(400, 100));

    // A refresh (a new pen) loads the page again.
    store.Add(StrokeEntry(kDocId, 2, {{40, 150}, {360, 150}}).get());
    // Until this message the added stroke is in the store but not in the view. A refresh names no
    // page and reloads the one shown.
    SendMessageW(m_hwnd, WM_CLASSROOM_COMMAND, UI_PAINT_REFRESH, 0);
    UpdateWindow(m_hwnd);
    EXPECT_TRUE(redAt(400, 300));
}

TEST_F(DocWndTest, ThumbnailSelectsAndClosesThroughItsParent)
{
    Open(CDocWnd::kModeThumbnail, 120, 90);
    const std::vector<std::wstring> pages = Pages(4, 160, 90);
    SendDocInfo(kDocId, 4, 3, pages);
    DuiLib::CControlUI container;
    // The window gives this address back when it closes, which lets the parent tell which
    // container to remove. The control itself is never shown here.
    m_wnd->SetContainer(&container);
    // Closing is expected to delete this row, so it must exist beforehand for the last check to
    // mean anything.
    ASSERT_TRUE(CSqliteMgr::GetInstance()->SetPPTStatus(0, L"feedfacefeedfacefeedfacefeedface", kRoom, kDocId));
    DocInfoRecord doc;
    doc.m_fileId = kDocId;
    doc.m_md5 = L"feedfacefeedfacefeedfacefeedface";
    // With the pages known, SetDocument takes the page list from the record instead of showing
    // progress.
    doc.m_pagesKnown = 1;
    doc.m_pages.m_total = 4;
    doc.m_pages.m_current = 3;
    doc.m_pages.m_paths = pages;
    m_wnd->SetDocument(doc);
    const LPARAM containerValue = reinterpret_cast<LPARAM>(&container);

    struct Step
    {
        const char* what;
        WPARAM code;
        uint64_t selectId; // for UI_DOC_SELECT
        // Passed as lParam unless the code is UI_DOC_SELECT. For closing it is the cover's state:
        // with 2 the document is live, so the parent first gets a share item with code 0 and then
        // the close; with 0 it gets the close alone.
        LPARAM value;
        std::vector<Post> posts;
    } steps[] = {
        {"select", UI_ITEM_SELECT, 0, 1, {{WM_CLASSROOM_SHARE_ITEM, 1, kDocId, 3, ShareItemRecord::kDocument}}},
        {"deselect", UI_ITEM_SELECT, 0, 0, {}},
        {"selected by the main window", UI_DOC_SELECT, kDocId, 0,
         {{WM_CLASSROOM_COMMAND, UI_DOC_SELECT, kDocId, 3, ShareItemRecord::kDocument}}},
        {"another document selected", UI_DOC_SELECT, kDocId + 1, 0, {}},
        {"closed while not live", UI_ITEM_CLOSE, 0, 0, {{WM_CLASSROOM_COMMAND, UI_ITEM_CLOSE, 0, 0, 0, containerValue}}},
        {"closed while live", UI_ITEM_CLOSE, 0, 2,
         {{WM_CLASSROOM_SHARE_ITEM, 0, kDocId, 3, ShareItemRecord::kDocument},
          {WM_CLASSROOM_COMMAND, UI_ITEM_CLOSE, 0, 0, 0, containerValue}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        LPARAM lParam = s.value;
        if (s.code == UI_DOC_SELECT)
            lParam = reinterpret_cast<LPARAM>(new uint64_t(s.selectId));
        // The window takes over the id allocated for UI_DOC_SELECT, also when it belongs to
        // another document and nothing is posted.
        EXPECT_EQ(SendMessageW(m_hwnd, WM_CLASSROOM_COMMAND, s.code, lParam), 0);
        EXPECT_EQ(Flush(m_parent), s.posts);
    }
    // Closing took the document's status row with it.
    int status = -1;
    EXPECT_FALSE(CSqliteMgr::GetInstance()->GetPPTStatus(status, L"feedfacefeedfacefeedfacefeedface", kRoom));
}

TEST_F(DocWndTest, PlainWindowPicture)
{
    Open(CDocWnd::kModePlain, 800, 600);
    const std::vector<std::wstring> pages = Pages(3, 1280, 720);
    CPaintObjStore::GetInstance().Add(PenEntry(99, 4, 5).get());
    CPaintObjStore::GetInstance().Add(
        StrokeEntry(kDocId, 2, {{60, 200}, {100, 170}, {150, 160}, {200, 175}, {250, 200}, {300, 190}}).get());
    SendDocInfo(kDocId, 3, 2, pages);
    // While a page fades in, its pixels are mixtures, and the colour checks below would depend on
    // timing.
    ASSERT_TRUE(uitest::PumpUntil([this] { return !View()->IsFadeOn(); }, 5000));
    UpdateWindow(m_hwnd);

    // The buttons sit at the edges, vertically centred.
    const RECT previous = Find(L"PreviousBtn")->GetPos();
    const RECT next = Find(L"NextBtn")->GetPos();
    EXPECT_EQ(previous.left, 0);
    EXPECT_EQ(next.right, 800);
    EXPECT_EQ(previous.top, (600 - (previous.bottom - previous.top)) / 2);
    EXPECT_EQ(next.top, previous.top);

    uitest::Picture p = uitest::Grab(m_hwnd);
    const uint32_t stage = 0xFF111827;
    const uint32_t penBlue = 0xFF0099FF;
    // 16:9 page fitted into 4:3: stage bands above and below, the page's
    // title bar on top of it, the stroke in the pen's colour.
    EXPECT_TRUE(uitest::Near(p.At(400, 20), stage));
    EXPECT_TRUE(uitest::Near(p.At(400, 590), stage));
    EXPECT_TRUE(uitest::Near(p.At(600, 100), 0xFF1E40AF, 24));
    // Strokes are scaled to the whole view and not to the fitted page: 150 * 800 / 400 = 300 and
    // 160 * 600 / 300 = 320.
    EXPECT_TRUE(uitest::Near(p.At(300, 320), penBlue, 40)); // (150, 160) of a 400 x 300 area
    // The round buttons' chevrons show over the page.
    EXPECT_GT(uitest::CountInk(uitest::InkOf(p, previous, p.At(previous.left + 2, previous.top + 20))), 10);
    EXPECT_TRUE(platform::ui::SaveWindowPng(m_hwnd, KIRAVO_TEST_OUTPUT "/DocWnd_page.png"));

    // Resized, the buttons follow; not operable, they go.
    MoveWindow(m_hwnd, 0, 0, 640, 400, TRUE);
    UpdateWindow(m_hwnd);
    EXPECT_EQ(Find(L"NextBtn")->GetPos().right, 640);
    // The button keeps its height and is centred anew, so the height measured before the resize
    // still serves.
    EXPECT_EQ(Find(L"PreviousBtn")->GetPos().top, (400 - (previous.bottom - previous.top)) / 2);
    SendMessageW(m_hwnd, WM_CLASSROOM_COMMAND, UI_DOC_OPERABLE, 0);
    EXPECT_FALSE(Find(L"PreviousBtn")->IsVisible());
    EXPECT_FALSE(Find(L"NextBtn")->IsVisible());
    SendMessageW(m_hwnd, WM_CLASSROOM_COMMAND, UI_DOC_OPERABLE, 1);
    EXPECT_TRUE(Find(L"NextBtn")->IsVisible());
    // Keys that would close a dialog do nothing here.
    SendMessageW(m_hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(IsWindow(m_hwnd));
}

} // namespace
