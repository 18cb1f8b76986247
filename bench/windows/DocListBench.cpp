// A room's document list of 300 documents the client has never seen, as the
// server answers 826 after a join: each is listed and downloaded from the
// in-process test file server (one-slide packages). Measured on a joined
// student's main window (offscreen, skin loaded), every message the UI thread
// dispatches timed until every document's pages are known:
//   - ui_total_ms: what the 826 costs the UI thread in all: its handler and
//     the starts of the downloads it queued (the queue timer's slices);
//   - list_ms: the handler alone; starts_max_ms: the longest start slice;
//   - stall_max_ms (reported time): the longest single dispatch of any
//     message, the downloads' progress and completions included;
//   - done_ms: from the post until every document's pages are known.
// Goals: ui_total_ms < 50, stall_max_ms < 16.
#include "bench/support/BenchEnv.h"
#include "bench/support/JoinedMainWnd.h"
#include "bench/support/Millis.h"
#include "bench/support/QuietLink.h"
#include "client/core/DocRecords.h"
#include "client/core/Roles.h"
#include "client/core/SessionContext.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/windows/MainWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIlib.h"
#include "testing/fileserver/TestFileServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDocuments = 300;
constexpr uint32_t kRoomId = 4711;
// A run that takes longer than this has hung: it stops and reports an error.
constexpr auto kWatchdog = std::chrono::seconds(120);

const benchsupport::BenchEnv g_env("doclistbench");

using benchsupport::Ms;

// A KRL slide package as the conversion server writes it: "krl", header
// length (6 + name), slide count, name, then per slide size, index, bytes.
std::vector<uint8_t> OneSlidePackage(int64_t id)
{
    const std::string name = "deck" + std::to_string(id);
    const std::vector<uint8_t> slide(6000, static_cast<uint8_t>(id));
    std::vector<uint8_t> out = {'k', 'r', 'l'};
    auto put = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(6 + name.size(), 4);
    put(1, 2);
    out.insert(out.end(), name.begin(), name.end());
    put(slide.size(), 4);
    put(1, 2);
    out.insert(out.end(), slide.begin(), slide.end());
    return out;
}

// The main window with the queue timer's slices timed: the timer is sent to
// the window from inside the loop's wait, so the loop never sees it.
class CTimedMainWnd : public CMainWnd
{
public:
    CTimedMainWnd() : CMainWnd(std::make_unique<benchsupport::CQuietLink>()) {}
    double startsMs = 0;
    double startMaxMs = 0;
    int slices = 0;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg != WM_TIMER || wParam != kTimerDownloadQueue)
            return CMainWnd::HandleMessage(msg, wParam, lParam);
        const Clock::time_point before = Clock::now();
        const LRESULT result = CMainWnd::HandleMessage(msg, wParam, lParam);
        const double took = Ms(Clock::now() - before);
        startsMs += took;
        startMaxMs = std::max(startMaxMs, took);
        ++slices;
        return result;
    }
};

void BM_DocumentListOf300(benchmark::State& state)
{
    CTestFileServer files;
    if (!files.Start()) {
        state.SkipWithError("file server not started");
        return;
    }
    auto* timed = new CTimedMainWnd(); // deletes itself with its window
    benchsupport::CJoinedMainWnd room(kRoomId, 1, benchsupport::StudentSelf(), timed);
    CSessionContext* context = CSessionContext::GetInstance();
    context->m_fileNode.m_ip = CTestFileServer::LoopbackIp();
    context->m_fileNode.m_port = files.GetPort();
    CMainWnd* wnd = room.Wnd();
    if (!room.Hwnd() || wnd != timed) {
        state.SkipWithError("main window not made");
        return;
    }
    int64_t nextId = 900000;
    double worstTotal = 0, worstList = 0, worstStart = 0, worstStall = 0, worstDone = 0;
    for (auto _ : state) {
        // Documents never seen: new ids every run.
        auto list = std::make_unique<DocFileList>();
        std::vector<uint64_t> ids;
        for (int i = 0; i < kDocuments; ++i) {
            const int64_t id = nextId++;
            std::vector<uint8_t> package = OneSlidePackage(id);
            auto record = std::make_unique<DocFileRecord>();
            record->m_fileId = id;
            record->m_fileSize = static_cast<int64_t>(package.size());
            record->m_fileName = L"lesson " + std::to_wstring(id) + L".pptx";
            record->m_md5 = L"d41d8cd98f00b204e9800998" + std::to_wstring(id);
            record->m_uploaderId = 100;
            files.AddFile(id, std::move(package));
            list->push_back(std::move(record));
            ids.push_back(static_cast<uint64_t>(id));
        }
        auto allKnown = [&]() {
            DocPagesRecord pages;
            return std::all_of(ids.begin(), ids.end(), [&](uint64_t id) { return wnd->GetDocumentPages(id, pages) == 0; });
        };

        const Clock::time_point posted = Clock::now();
        if (!PostMessageW(room.Hwnd(), WM_CLASSROOM_DOC_LIST, 0, reinterpret_cast<LPARAM>(list.get()))) {
            state.SkipWithError("list not posted");
            return;
        }
        list.release();
        double listMs = 0, stallMax = 0;
        timed->startsMs = 0;
        timed->startMaxMs = 0;
        timed->slices = 0;
        bool done = false;
        const Clock::time_point deadline = posted + kWatchdog;
        // A thread timer wakes the loop now and then to look at the clock.
        const UINT_PTR wake = SetTimer(nullptr, 0, 20, nullptr);
        MSG msg;
        while (!done && Clock::now() < deadline && GetMessageW(&msg, nullptr, 0, 0)) {
            if (msg.hwnd == nullptr && msg.message == WM_TIMER && msg.wParam == wake)
                continue;
            const Clock::time_point before = Clock::now();
            DispatchMessageW(&msg);
            const double took = Ms(Clock::now() - before);
            stallMax = std::max(stallMax, took);
            if (msg.message == WM_CLASSROOM_DOC_LIST) {
                listMs += took;
            } else if (msg.message == WM_CLASSROOM_DOWNLOAD_STATUS) {
                done = allKnown();
            }
        }
        KillTimer(nullptr, wake);
        if (!done) {
            state.SkipWithError("the documents were not all downloaded in time");
            return;
        }
        const double doneMs = Ms(Clock::now() - posted);
        wnd->WaitDocumentStoreWrites(); // the next run starts with the store idle
        worstTotal = std::max(worstTotal, listMs + timed->startsMs);
        worstList = std::max(worstList, listMs);
        state.counters["start_slices"] = timed->slices;
        worstStart = std::max(worstStart, timed->startMaxMs);
        worstStall = std::max({worstStall, stallMax, timed->startMaxMs});
        state.SetIterationTime(std::max(stallMax, timed->startMaxMs) / 1000.0);
        worstDone = std::max(worstDone, doneMs);
    }
    state.counters["documents"] = kDocuments;
    state.counters["ui_total_ms"] = worstTotal;
    state.counters["list_ms"] = worstList;
    state.counters["starts_max_ms"] = worstStart;
    state.counters["stall_max_ms"] = worstStall;
    state.counters["done_ms"] = worstDone;
}
BENCHMARK(BM_DocumentListOf300)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
