// A converted lesson of 100 pages as the file server delivers it: one KRL
// slide package of 1920 x 1080 JPEG pages with text, a gradient and shapes,
// written here by a small writer of the package layout. Measured on a
// 1920 x 1080 plain document window (offscreen, skin loaded):
//   - opening: the package unpacked into its page files and the first page
//     shown (the page list handed to the window as the main window does,
//     then painted);
//   - turning: the next-page button, the page decoded, fitted and painted
//     (with the cross-fade's first frame, which draws the previous page too).
// Goal: a page turn < 30 ms.
#include "bench/support/BenchEnv.h"
#include "client/classroom/SlidePackage.h"
#include "client/controls/ImagePaintControlUI.h"
#include "client/core/DocRecords.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/windows/DocWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIlib.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPages = 100;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr uint64_t kDocId = 880011;

const benchsupport::BenchEnv g_env("docbench");

// One page of a lesson: a title bar, bullet lines, a chart-like set of bars
// and a photo-like gradient panel, different on every page.
QByteArray MakePageJpeg(int number)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient background(0, 0, kWidth, kHeight);
    background.setColorAt(0, QColor(0xF8, 0xFA, 0xFC));
    background.setColorAt(1, QColor(0xDB, 0xE6, 0xFD));
    p.fillRect(image.rect(), background);
    p.fillRect(QRect(0, 0, kWidth, 150), QColor(0x1E, 0x40, 0xAF));
    QFont title;
    title.setPixelSize(72);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(80, 0, kWidth, 150), Qt::AlignVCenter, QString("Lesson 7 - page %1 of %2").arg(number).arg(kPages));
    QFont body;
    body.setPixelSize(40);
    p.setFont(body);
    p.setPen(QColor(0x1F, 0x29, 0x37));
    for (int line = 0; line < 8; ++line)
        p.drawText(100, 260 + line * 90, QString("- Point %1.%2: a sentence of the lesson text").arg(number).arg(line + 1));
    for (int bar = 0; bar < 6; ++bar) {
        const int h = 80 + ((number * 37 + bar * 53) % 400);
        p.fillRect(QRect(1150 + bar * 110, 950 - h, 80, h), QColor::fromHsv((number * 29 + bar * 40) % 360, 160, 220));
    }
    QRadialGradient photo(QPointF(1500, 330), 260);
    photo.setColorAt(0, QColor::fromHsv((number * 53) % 360, 90, 250));
    photo.setColorAt(1, QColor::fromHsv((number * 53 + 120) % 360, 200, 120));
    p.setBrush(photo);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1150, 200, 680, 300), 24, 24);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

void Put(std::ofstream& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The package layout: "krl", u32 header length (6 + name), u16 slide count,
// the name, then per slide u32 size, u16 index and the JPEG bytes.
void WritePackage(const std::string& path, const std::vector<QByteArray>& slides)
{
    const std::string name = "Lesson 7.pptx";
    std::ofstream out(path, std::ios::binary);
    out.write("krl", 3);
    Put(out, 6 + name.size(), 4);
    Put(out, slides.size(), 2);
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    for (size_t i = 0; i < slides.size(); ++i) {
        Put(out, static_cast<uint64_t>(slides[i].size()), 4);
        Put(out, i + 1, 2);
        out.write(slides[i].constData(), slides[i].size());
    }
}

class CBenchParent : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoDocBenchParent__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_CLASSROOM_COMMAND && wParam == UI_DOCINFO_CHANGED) {
            DeleteDocPagesRecord(reinterpret_cast<DocPagesRecord*>(lParam));
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
};

// The package on disk and a shown 1920 x 1080 plain document window.
struct Lesson
{
    Lesson()
    {
        platform::ui::EnsureUiApplication();
        DuiLib::CPaintManagerUI::SetResourcePath(KIRAVO_SOURCE_DIR);
        folder = std::string(getenv("KIRAVO_DATA_ROOT")) + "/DownloadFiles/";
        std::filesystem::create_directories(folder);
        package = folder + std::to_string(kDocId);
        std::vector<QByteArray> slides;
        for (int i = 1; i <= kPages; ++i) {
            slides.push_back(MakePageJpeg(i));
            packageBytes += slides.back().size();
        }
        WritePackage(package, slides);
        parent.Create(nullptr, L"parent", 0x10CF0000, 0, 0, 0, kWidth, kHeight);
        wnd = new CDocWnd; // deletes itself
        hwnd = wnd->CreateDocWindow(parent.GetHWND(), L"DocLive", 0, 0, kWidth, kHeight);
        UpdateWindow(hwnd);
    }
    ~Lesson()
    {
        DestroyWindow(parent.GetHWND());
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored); // the package and its pages
    }

    CImagePaintControlUI* View()
    {
        DuiLib::CControlUI* view = wnd->GetPaintManager()->FindControl(L"ImageView");
        return view ? static_cast<CImagePaintControlUI*>(view->GetInterface(L"ImagePaintControl")) : nullptr;
    }
    // The page list handed over as the main window hands it over.
    void Show(const DocPageList& pages, uint16_t current)
    {
        auto record = std::make_unique<DocPagesRecord>();
        record->m_docId = kDocId;
        record->m_pages.Assign(pages);
        record->m_pages.m_current = current;
        SendMessageW(hwnd, WM_CLASSROOM_COMMAND, UI_DOCINFO_CHANGED, reinterpret_cast<LPARAM>(record.release()));
    }

    std::string folder;
    std::string package;
    int64_t packageBytes = 0;
    CBenchParent parent;
    CDocWnd* wnd = nullptr;
    HWND hwnd = nullptr;
};

// Runs what the window posted (page notices to the parent, fade timers).
void DrainQueue()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, true)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

Lesson& TheLesson()
{
    static Lesson lesson;
    return lesson;
}

void BM_OpenPackage(benchmark::State& state)
{
    Lesson& lesson = TheLesson();
    if (!lesson.hwnd || !lesson.View()) {
        state.SkipWithError("document window not made");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        DocPageList pages;
        if (!UnpackSlidePackage(Utf8ToWideString(lesson.package), std::wstring(), pages) || pages.m_total != kPages) {
            state.SkipWithError("package not unpacked");
            return;
        }
        lesson.Show(pages, 1);
        UpdateWindow(lesson.hwnd);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (lesson.View()->GetImage() != pages.m_paths[0]) {
            state.SkipWithError("first page not shown");
            return;
        }
        // The next opening starts from another document.
        state.PauseTiming();
        auto other = std::make_unique<DocPagesRecord>();
        other->m_docId = kDocId + 1;
        other->m_pages.m_total = 1;
        other->m_pages.m_current = 1;
        other->m_pages.m_paths = {pages.m_paths[kPages - 1]};
        SendMessageW(lesson.hwnd, WM_CLASSROOM_COMMAND, UI_DOCINFO_CHANGED, reinterpret_cast<LPARAM>(other.release()));
        state.ResumeTiming();
    }
    state.counters["pages"] = kPages;
    state.counters["package_MiB"] = static_cast<double>(lesson.packageBytes) / (1 << 20);
}
BENCHMARK(BM_OpenPackage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_TurnPage(benchmark::State& state)
{
    Lesson& lesson = TheLesson();
    DocPageList pages;
    if (!lesson.View() || !UnpackSlidePackage(Utf8ToWideString(lesson.package), std::wstring(), pages)) {
        state.SkipWithError("package not unpacked");
        return;
    }
    lesson.Show(pages, 1);
    UpdateWindow(lesson.hwnd);
    DuiLib::CControlUI* next = lesson.wnd->GetPaintManager()->FindControl(L"NextBtn");
    if (!next || !next->IsVisible()) {
        state.SkipWithError("no page button");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        DrainQueue();
        if (lesson.wnd->GetPages().m_current == kPages) {
            lesson.Show(pages, 1);
            UpdateWindow(lesson.hwnd);
        }
        state.ResumeTiming();
        const uint16_t before = lesson.wnd->GetPages().m_current;
        const auto start = Clock::now();
        lesson.wnd->GetPaintManager()->SendNotify(next, L"click");
        UpdateWindow(lesson.hwnd);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        ms.push_back(took * 1000.0);
        if (lesson.wnd->GetPages().m_current != before + 1) {
            state.SkipWithError("page not turned");
            return;
        }
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["max_ms"] = ms.back();
    }
    // The share of one page read from its file (a turn reads only the new
    // page; the previous one fades out from the pixels kept with it).
    std::vector<double> decode;
    for (int i = 0; i < 20; ++i) {
        std::vector<uint32_t> argb;
        int w = 0, h = 0;
        const auto start = Clock::now();
        platform::ui::LoadImagePixels(WideToUtf8String(pages.m_paths[i]), &argb, &w, &h);
        decode.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(decode.begin(), decode.end());
    state.counters["page_read_ms"] = decode[decode.size() / 2];
}
BENCHMARK(BM_TurnPage)->UseManualTime()->Iterations(99)->Unit(benchmark::kMillisecond);

} // namespace
