// The main window's room documents: the list, pages from the local store,
// conversion results, real downloads from the test file server unpacked into
// pages, the retry question after a failed download with its timer, the
// answers of GetDocumentPages, and running downloads stopped with the window.
#include "tests/client/windows/MainWndFixture.h"

#include "client/controls/KRMessageBox.h"
#include "client/core/AppFolders.h"
#include "client/core/DocRecords.h"
#include "client/core/LogFile.h"
#include "client/core/TextHelpers.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIContainer.h"
#include "testing/fileserver/TestFileServer.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace wintest;
namespace fs = std::filesystem;
using Fault = CTestFileServer::Fault;

constexpr const wchar_t* kMd5 = L"0123456789abcdef0123456789abcdef";

// A KRL slide package as the conversion server writes it: "krl", header
// length (6 + name), slide count, name, then per slide size, index, bytes.
std::vector<uint8_t> Krl(const std::vector<std::vector<uint8_t>>& slides, const std::string& name = "deck")
{
    std::vector<uint8_t> out = {'k', 'r', 'l'};
    auto put = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(6 + name.size(), 4);
    put(slides.size(), 2);
    out.insert(out.end(), name.begin(), name.end());
    for (size_t i = 0; i < slides.size(); ++i) {
        put(slides[i].size(), 4);
        put(i + 1, 2);
        out.insert(out.end(), slides[i].begin(), slides[i].end());
    }
    return out;
}

std::vector<uint8_t> Slide(uint8_t fill, size_t size = 5000)
{
    return std::vector<uint8_t>(size, fill);
}

std::string Narrow(const std::wstring& path)
{
    return WideToUtf8String(path);
}

std::wstring Folder()
{
    return GetDataFolder() + L"DownloadFiles/";
}

// The page list a download of `id` unpacks into.
std::vector<std::wstring> UnpackedPaths(int64_t id, int n)
{
    std::vector<std::wstring> paths;
    for (int i = 1; i <= n; ++i)
        paths.push_back(Folder() + std::to_wstring(id) + L"_p/Slide" + std::to_wstring(i) + L".jpg");
    return paths;
}

DocPageList Pages(uint16_t total, uint16_t current, std::vector<std::wstring> paths)
{
    DocPageList p;
    p.m_total = total;
    p.m_current = current;
    p.m_paths = std::move(paths);
    return p;
}

class MainWndDocumentsTest : public MainWndTest
{
protected:
    void SetUp() override
    {
        MainWndTest::SetUp();
        ASSERT_TRUE(m_server.Start());
        Ctx()->m_fileNode.m_ip = CTestFileServer::LoopbackIp();
        Ctx()->m_fileNode.m_port = m_server.GetPort();
        std::error_code ec;
        fs::remove_all(Narrow(Folder()), ec);
        m_logStart = LogText().size();
    }
    void TearDown() override
    {
        MainWndTest::TearDown();
        m_server.Stop();
    }

    IDBMgr* Store() { return CSqliteMgr::GetInstance(); }

    static DocFileRecord File(int64_t id, const wchar_t* name, uint32_t uploader = 99, int16_t status = 0)
    {
        DocFileRecord r;
        r.m_fileId = id;
        r.m_fileSize = 0;
        r.m_fileName = name;
        r.m_md5 = kMd5;
        r.m_uploaderId = uploader;
        r.m_status = status;
        return r;
    }
    // Announces a package the server holds (its size as the server tells it).
    DocFileRecord Served(int64_t id, const std::vector<uint8_t>& package)
    {
        m_server.AddFile(id, package);
        DocFileRecord r = File(id, L"lesson.ppt");
        r.m_fileSize = static_cast<int64_t>(package.size());
        return r;
    }
    void PostList(const std::vector<DocFileRecord>& files)
    {
        auto list = std::make_unique<DocFileList>();
        for (const DocFileRecord& f : files)
            list->push_back(std::make_unique<DocFileRecord>(f));
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_DOC_LIST, 0, reinterpret_cast<LPARAM>(list.release())));
    }
    void PostConverted(const DocFileRecord& file)
    {
        ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_DOC_CONVERTED, 0, reinterpret_cast<LPARAM>(new DocFileRecord(file))));
    }
    // Runs the loop until the download of `id` has ended, started or not
    // (queued, being started, running), and its store writes are done
    // (watchdog: 10 s).
    bool WaitDownloadEnd(int64_t id)
    {
        const bool ended =
            uitest::PumpUntil([this, id] { return !m_wnd->IsDownloadUnderWay(static_cast<uint64_t>(id)); }, 10000);
        m_wnd->WaitDocumentStoreWrites();
        return ended;
    }
    // Runs the loop until the download of `id` runs (watchdog: 5 s).
    bool WaitDownloadRunning(int64_t id)
    {
        return uitest::PumpUntil([this, id] { return m_wnd->IsDownloading(static_cast<uint64_t>(id)); }, 5000);
    }
    int Pages(int64_t id, DocPagesRecord* out = nullptr)
    {
        DocPagesRecord pages;
        int r = m_wnd->GetDocumentPages(static_cast<uint64_t>(id), pages);
        if (out)
            *out = pages;
        return r;
    }
    // The stored status, once the window's store writes are done.
    int Status(int* status)
    {
        m_wnd->WaitDocumentStoreWrites();
        return Store()->GetPPTStatus(*status, kMd5, kRoom) ? 1 : 0;
    }

    // The log written since the test began.
    std::string LogText()
    {
        std::ifstream in(Narrow(CLogFile::GetInstance().GetPath()));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string NewLog() { return LogText().substr(m_logStart); }
    int NewLogCount(const std::string& what)
    {
        std::string log = NewLog();
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    }

    // Waits on the loop for the next message box, keeps its text and answers
    // it with button `n` of its set (1 Retry, 2 Cancel for a Retry/Cancel box).
    void AnswerNextBox(int n, std::vector<std::wstring>* texts)
    {
        m_driver.Run([this, n, texts]() {
            HWND hwnd = FindWindowW(L"__KRMessageBox__", nullptr);
            auto* box = hwnd ? dynamic_cast<CKRMessageBox*>(platform::ui::WindowFromHandle(hwnd)) : nullptr;
            if (!box) {
                AnswerNextBox(n, texts);
                return;
            }
            DuiLib::CPaintManagerUI* pm = box->GetPaintManager();
            if (CControlUI* text = pm->FindControl(L"MessageText"))
                texts->push_back(text->GetText());
            auto* sets = dynamic_cast<DuiLib::CTabLayoutUI*>(pm->FindControl(L"MBBtnTab"));
            std::wstring tab = L"DefBtnTab" + std::to_wstring(sets ? sets->GetCurSel() + 1 : 0) + L"_" + std::to_wstring(n);
            auto* buttons = dynamic_cast<DuiLib::CTabLayoutUI*>(pm->FindControl(tab.c_str()));
            DuiLib::TNotifyUI click;
            click.sType = L"click";
            click.pSender = buttons ? buttons->GetItemAt(buttons->GetCurSel()) : nullptr;
            if (click.pSender)
                box->Notify(click);
            else
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
        });
    }

    CTestFileServer m_server;
    size_t m_logStart = 0;
};

// A record of file id 0 is neither listed nor asked for; the others are
// downloaded, unpacked into pages, stored and marked as stored.
TEST_F(MainWndDocumentsTest, ListSkipsFileIdZeroAndDownloadsAndStoresTheOthers)
{
    Join(1, 2, 3);
    PostList({File(0, L"nothing"), Served(501, Krl({Slide(1), Slide(2, 4097)}))});
    DocInfoRecord doc;
    EXPECT_FALSE(m_wnd->FindDocument(0, doc));
    ASSERT_TRUE(m_wnd->FindDocument(501, doc));
    EXPECT_EQ(doc.m_fileName, L"lesson.ppt");
    EXPECT_EQ(doc.m_localFolder, Folder());
    EXPECT_EQ(Pages(501), 1); // not known until the download ends
    int status = -1;
    ASSERT_TRUE(Status(&status));
    EXPECT_EQ(status, 3);

    ASSERT_TRUE(WaitDownloadEnd(501));
    DocPagesRecord pages;
    ASSERT_EQ(Pages(501, &pages), 0);
    EXPECT_EQ(pages.m_docId, 501u);
    EXPECT_EQ(pages.m_pages.m_total, 2);
    EXPECT_EQ(pages.m_pages.m_current, 1);
    EXPECT_EQ(pages.m_pages.m_paths, UnpackedPaths(501, 2));
    EXPECT_EQ(fs::file_size(Narrow(pages.m_pages.m_paths[1])), 4097u);
    DocPageList stored;
    ASSERT_TRUE(Store()->GetPPTInfo(stored, 501));
    EXPECT_EQ(stored.m_paths, UnpackedPaths(501, 2));
    ASSERT_TRUE(Status(&status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_server.GetConnectionCount(), 1); // nothing asked for id 0
    EXPECT_EQ(NewLogCount("Infor : Main Wnd Download file --- ID=501,Tpage=2, CurPage=1"), 1);
}

struct StoreCase
{
    const char* what;
    bool removeOne; // one of the stored page images is gone
    bool downloads;
};

// Pages in the store count only while every image is on disk; otherwise the
// document is downloaded again.
TEST_F(MainWndDocumentsTest, StoredPagesAreShownOnlyWhileEveryImageExists)
{
    Join(3, 2, 3);
    const StoreCase kCases[] = {
        {"all images there", false, false},
        {"one image missing", true, true},
    };
    int64_t id = 510;
    for (const StoreCase& c : kCases) {
        SCOPED_TRACE(c.what);
        ++id;
        const std::wstring dir = GetDataFolder() + L"stored" + std::to_wstring(id) + L"/";
        fs::create_directories(Narrow(dir));
        std::vector<std::wstring> paths = {dir + L"a.jpg", dir + L"b.jpg"};
        for (const std::wstring& p : paths)
            std::ofstream(Narrow(p)) << "jpeg";
        ASSERT_TRUE(Store()->InsertPPTInfo(::Pages(2, 2, paths), static_cast<uint64_t>(id), kRoom, L""));
        if (c.removeOne)
            fs::remove(Narrow(paths[0]));
        const int connections = m_server.GetConnectionCount();

        PostList({Served(id, Krl({Slide(3), Slide(4), Slide(5)}))});
        ASSERT_TRUE(WaitDownloadEnd(id));
        DocPagesRecord pages;
        ASSERT_EQ(Pages(id, &pages), 0);
        EXPECT_EQ(m_server.GetConnectionCount() - connections, c.downloads ? 1 : 0);
        EXPECT_EQ(pages.m_pages.m_paths, c.downloads ? UnpackedPaths(id, 3) : paths);
        EXPECT_EQ(pages.m_pages.m_current, c.downloads ? 1 : 2);
        int status = -1;
        ASSERT_TRUE(Status(&status));
        EXPECT_EQ(status, 0);
    }
}

// Conversion results: still converting changes nothing; a failure forgets the
// upload's status row and tells the user; success lists and downloads.
TEST_F(MainWndDocumentsTest, ConversionResultsByStatus)
{
    Join(3, 2, 3);
    const int connections = m_server.GetConnectionCount();

    ASSERT_TRUE(Store()->SetPPTStatus(2, kMd5, kRoom, 520));
    PostConverted(File(520, L"deck.ppt", kSelf, 1));
    DocInfoRecord doc;
    EXPECT_FALSE(m_wnd->FindDocument(520, doc));
    int status = -1;
    ASSERT_TRUE(Status(&status));
    EXPECT_EQ(status, 2);

    std::vector<std::wstring> texts;
    AnswerNextBox(1, &texts);
    PostConverted(File(520, L"deck.ppt", kSelf, -3));
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"deck.ppt: File Processing Failed! error code=-3"}));
    EXPECT_FALSE(m_wnd->FindDocument(520, doc));
    EXPECT_FALSE(Status(&status));
    EXPECT_EQ(NewLogCount("Error : file(deck.ppt) converted failed, error code = -3"), 1);
    EXPECT_EQ(m_server.GetConnectionCount(), connections);

    DocFileRecord done = Served(521, Krl({Slide(6)}));
    done.m_status = 0;
    PostConverted(done);
    EXPECT_TRUE(m_wnd->FindDocument(521, doc));
    ASSERT_TRUE(WaitDownloadEnd(521));
    EXPECT_EQ(Pages(521), 0);
    EXPECT_EQ(m_server.GetConnectionCount() - connections, 1);
}

// A package without slides unpacks without pages: logged as a failed unpack,
// nothing stored, the pages stay unknown.
TEST_F(MainWndDocumentsTest, PackageWithoutSlidesIsAFailedUnpack)
{
    Join(1, 2, 3);
    PostList({Served(530, Krl({}))});
    ASSERT_TRUE(WaitDownloadEnd(530));
    EXPECT_EQ(NewLogCount("Error When File Download, Unzip File failed, Tpapge=0,"), 1);
    EXPECT_EQ(Pages(530), 1);
    DocPageList stored;
    EXPECT_FALSE(Store()->GetPPTInfo(stored, 530));
}

// A failed transfer asks whether to try again. Retry starts over with the
// retry timer between the start attempts; after the third failed start the
// question comes again, and Cancel ends it.
TEST_F(MainWndDocumentsTest, FailedDownloadAsksToRetryWithTheTimerBetweenAttempts)
{
    Join(1, 2, 3);
    const std::string kStartFailed = "fileTransfer: Err, start recv err";
    m_server.PushDownloadScript({Fault::kClose, 0});
    std::vector<std::wstring> texts;
    PostList({Served(540, Krl({Slide(7)}))});
    ASSERT_TRUE(WaitDownloadEnd(540));
    EXPECT_EQ(NewLogCount("Error : File Download Failed, file : 540"), 1);

    // Retry: the server is gone now, so every start fails at once.
    m_server.Stop();
    AnswerNextBox(1, &texts);
    ASSERT_TRUE(uitest::PumpUntil([&texts] { return !texts.empty(); }, 10000));
    EXPECT_EQ(texts[0], L"File download failed:lesson.ppt");
    EXPECT_EQ(NewLogCount(kStartFailed), 1); // the first attempt; the next waits for the timer

    SendMessageW(m_hwnd, WM_TIMER, CMainWnd::kTimerDownloadRetry, 0);
    EXPECT_EQ(NewLogCount(kStartFailed), 2);
    // The timer itself brings the third attempt, a period later, and after it
    // the question again, answered with Cancel.
    AnswerNextBox(2, &texts);
    const DWORD start = GetTickCount();
    ASSERT_TRUE(uitest::PumpUntil([&] { return NewLogCount(kStartFailed) == 3; }, 5000));
    const DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, CMainWnd::kDownloadRetryMs * 9 / 10);
    EXPECT_LT(waited, CMainWnd::kDownloadRetryMs * 3);
    EXPECT_EQ(NewLogCount("Error : Start Download File Failed, file : lesson.ppt, file id = 540"), 1);
    ASSERT_TRUE(uitest::PumpUntil([&texts] { return texts.size() == 2; }, 10000));
    EXPECT_EQ(texts[1], L"File download failed:lesson.ppt");

    // Nothing more is tried.
    SendMessageW(m_hwnd, WM_TIMER, CMainWnd::kTimerDownloadRetry, 0);
    uitest::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(NewLogCount(kStartFailed), 3);
    EXPECT_FALSE(m_wnd->IsDownloading(540));
}

// Retry after a transfer cut off midway downloads the document again (the
// engine resumes it) and its pages become known.
TEST_F(MainWndDocumentsTest, RetryAfterAFailedTransferDownloadsAgain)
{
    Join(1, 2, 3);
    m_server.PushDownloadScript({Fault::kClose, 1349});
    std::vector<std::wstring> texts;
    AnswerNextBox(1, &texts);
    PostList({Served(545, Krl({Slide(1, 9000), Slide(2)}))});
    ASSERT_TRUE(uitest::PumpUntil([&texts] { return !texts.empty(); }, 10000));
    ASSERT_TRUE(WaitDownloadEnd(545));
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(m_server.GetConnectionCount(), 2);
    DocPagesRecord pages;
    ASSERT_EQ(Pages(545, &pages), 0);
    EXPECT_EQ(pages.m_pages.m_paths, UnpackedPaths(545, 2));
}

// The server cancels a download and closes: the failure is reported (log
// line with -200, the retry question), the document leaves the downloading
// set, and a later list or conversion result downloads it again.
TEST_F(MainWndDocumentsTest, ADownloadTheServerCancelsEndsAsAFailureAndCanComeAgain)
{
    Join(1, 2, 3);
    struct Case
    {
        const char* what;
        int64_t id;
        bool byConversion; // announced again by 830, else by 826
    };
    const Case kCases[] = {{"listed again", 570, false}, {"converted again", 571, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int connections = m_server.GetConnectionCount();
        m_server.PushDownloadScript({Fault::kCancel, 1349});
        std::vector<std::wstring> texts;
        AnswerNextBox(2, &texts); // Cancel: no retry
        const DocFileRecord file = Served(c.id, Krl({Slide(1, 9000), Slide(2)}));
        PostList({file});
        ASSERT_TRUE(uitest::PumpUntil([&texts] { return !texts.empty(); }, 10000));
        EXPECT_EQ(texts[0], L"File download failed:lesson.ppt");
        EXPECT_FALSE(m_wnd->IsDownloading(static_cast<uint64_t>(c.id)));
        EXPECT_EQ(NewLogCount("Error : File Download Failed, file : " + std::to_string(c.id) + ", code = -200"), 1);

        if (c.byConversion)
            PostConverted(file);
        else
            PostList({file});
        ASSERT_TRUE(WaitDownloadEnd(c.id));
        EXPECT_EQ(Pages(c.id), 0);
        EXPECT_EQ(m_server.GetConnectionCount() - connections, 2);
    }
}

// A long list never runs more than three downloads at once: the others wait
// their turn (here the server serves none of them, so none ends). A second
// list of the same documents asks for nothing more.
TEST_F(MainWndDocumentsTest, ALongListRunsThreeDownloadsAtATime)
{
    Join(1, 2, 3);
    std::vector<DocFileRecord> files;
    for (int i = 0; i < 12; ++i) {
        m_server.PushDownloadScript({Fault::kSilent, 0});
        files.push_back(Served(600 + i, Krl({Slide(static_cast<uint8_t>(i))})));
    }
    PostList(files);
    ASSERT_TRUE(uitest::PumpUntil([this] { return m_server.GetOpenConnectionCount() == 3; }, 5000));
    PostList(files);
    uitest::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(m_server.GetOpenConnectionCount(), 3);
    EXPECT_EQ(m_server.GetConnectionCount(), 3);
    EXPECT_EQ(m_wnd->QueuedDownloadCount(), 9u);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(m_wnd->IsDownloadUnderWay(static_cast<uint64_t>(600 + i))) << i;
}

// GetDocumentPages: 3 not listed, 1 pages unknown, 2 pages known but
// incomplete, 0 complete (the current page never beyond the pages there).
TEST_F(MainWndDocumentsTest, DocumentPagesAnswers)
{
    Join(1, 2, 3);
    const std::wstring dir = GetDataFolder() + L"answers/";
    fs::create_directories(Narrow(dir));
    const std::vector<std::wstring> paths = {dir + L"1.jpg", dir + L"2.jpg"};
    for (const std::wstring& p : paths)
        std::ofstream(Narrow(p)) << "jpeg";
    ASSERT_TRUE(Store()->InsertPPTInfo(::Pages(2, 0, paths), 551, kRoom, L""));
    ASSERT_TRUE(Store()->InsertPPTInfo(::Pages(2, 9, paths), 552, kRoom, L""));
    m_server.PushDownloadScript({Fault::kSilent, 0}); // 553 stays downloading
    PostList({File(551, L"no current page"), File(552, L"current beyond"), Served(553, Krl({Slide(8)}))});

    struct
    {
        int64_t id;
        int result;
        uint16_t current;
    } const kCases[] = {{550, 3, 0}, {553, 1, 0}, {551, 2, 0}, {552, 0, 2}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        DocPagesRecord pages;
        EXPECT_EQ(Pages(c.id, &pages), c.result);
        EXPECT_EQ(pages.m_pages.m_current, c.current);
        EXPECT_EQ(pages.m_docId, c.result == 0 ? static_cast<uint64_t>(c.id) : 0u);
    }
    EXPECT_TRUE(WaitDownloadRunning(553));
}

// The window's end stops the downloads still running: the server sees the
// connection closed.
TEST_F(MainWndDocumentsTest, DestructionStopsRunningDownloads)
{
    Join(1, 2, 3);
    m_server.PushDownloadScript({Fault::kSilent, 1349});
    PostList({Served(560, Krl({Slide(9, 20000)}))});
    ASSERT_TRUE(WaitDownloadRunning(560));
    ASSERT_TRUE(uitest::PumpUntil([this] { return m_server.GetOpenConnectionCount() == 1; }, 5000));
    DestroyWindow(m_hwnd);
    PumpUntilClosed(m_hwnd);
    EXPECT_TRUE(uitest::PumpUntil([this] { return m_server.GetOpenConnectionCount() == 0; }, 5000));
}

} // namespace
