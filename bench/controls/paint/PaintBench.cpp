// Painting 100,000 points in 1,000 strokes with the paint control beside a
// bare QPainter loop drawing the same lines (the reference, hence the only
// direct toolkit use here), one mouse move of a stroke over that board, and
// simplifying a stroke of 1,000,000 points. Goals: a repaint of the unchanged
// board under 3 ms, a mouse move (its event and the repaint of what it
// changed) under 1 ms.
#include "bench/support/BenchEnv.h"
#include "client/controls/PaintControlUI.h"
#include "client/core/SessionContext.h"
#include "platform/ui/RenderContext.h"
#include "platform/ui/WindowApi.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kStrokes = 1000;
constexpr int kPointsPerStroke = 100;
constexpr uint32_t kUser = 7;

const benchsupport::BenchEnv g_env("paintbench");

// Wandering strokes with a pen change every 100 strokes, all of one user.
CPaintControlUI::DrawList MakeBoard()
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> start(0.1f, 0.9f);
    std::uniform_real_distribution<float> step(-0.01f, 0.01f);
    CPaintControlUI::DrawList list;
    int32_t sequence = 0;
    for (int s = 0; s < kStrokes; ++s) {
        if (s % 100 == 0) {
            auto pen = std::make_unique<DrawRecord>();
            pen->m_type = DrawRecord::kPen;
            pen->m_userId = kUser;
            const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(rng() & 0xFFFFFF);
            pen->m_pen = std::make_unique<PenRecord>(PenRecord{colour, 0, 1 + s % 5, ++sequence});
            list.push_back(std::move(pen));
        }
        auto stroke = std::make_unique<DrawRecord>();
        stroke->m_type = DrawRecord::kStroke;
        stroke->m_userId = kUser;
        stroke->m_stroke = std::make_unique<StrokeRecord>();
        stroke->m_stroke->m_sequence = ++sequence;
        float x = start(rng), y = start(rng);
        for (int p = 0; p < kPointsPerStroke; ++p) {
            stroke->m_stroke->m_points.push_back(StrokePoint{x, y});
            x += step(rng);
            y += step(rng);
        }
        list.push_back(std::move(stroke));
    }
    return list;
}

const CPaintControlUI::DrawList& Board()
{
    static const CPaintControlUI::DrawList board = MakeBoard();
    return board;
}

// The control away from the window's corner, as in the whiteboard window.
constexpr RECT kBoardRect{200, 100, 200 + kWidth, 100 + kHeight};

void LoadBoard(CPaintControlUI& control)
{
    std::vector<DrawRecord*> raw;
    for (const auto& r : Board())
        raw.push_back(r.get());
    control.LoadDrawRecords(raw);
    control.SetPos(kBoardRect, false);
}

// Repainting the unchanged board, as after another window uncovered it.
void BM_PaintControl100kPoints(benchmark::State& state)
{
    platform::ui::EnsureUiApplication();
    CSessionContext::GetInstance()->m_self.m_userId = kUser;
    CPaintControlUI control;
    LoadBoard(control);
    QImage image(kBoardRect.right, kBoardRect.bottom, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        HDC__ dc;
        dc.painter = &painter;
        control.DoPaint(&dc, kBoardRect);
    };
    paint(); // the toolkit's one-time set-up and the board's first drawing are not part of the figure
    for (auto _ : state)
        paint();
    state.SetItemsProcessed(state.iterations() * kStrokes * kPointsPerStroke);
}
BENCHMARK(BM_PaintControl100kPoints)->Unit(benchmark::kMillisecond);

// One mouse move of a stroke drawn over the board: the event, then the paint
// of the window area the new segment covers.
void BM_PaintControlMouseMove(benchmark::State& state)
{
    platform::ui::EnsureUiApplication();
    CSessionContext::GetInstance()->m_self.m_userId = kUser;
    CPaintControlUI control;
    LoadBoard(control);
    QImage image(kBoardRect.right, kBoardRect.bottom, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    auto paint = [&](const RECT& area) {
        QPainter painter(&image);
        painter.setClipRect(QRect(area.left, area.top, area.right - area.left, area.bottom - area.top));
        HDC__ dc;
        dc.painter = &painter;
        control.DoPaint(&dc, area);
    };
    paint(kBoardRect);
    DuiLib::TEventUI event;
    event.pSender = &control;
    event.Type = DuiLib::UIEVENT_BUTTONDOWN;
    POINT last{kBoardRect.left + kWidth / 2, kBoardRect.top + kHeight / 2};
    event.ptMouse = last;
    control.DoEvent(event);
    event.Type = DuiLib::UIEVENT_MOUSEMOVE;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> step(-6, 6);
    for (auto _ : state) {
        POINT next{std::clamp<int>(last.x + step(rng), kBoardRect.left, kBoardRect.right - 1),
                   std::clamp<int>(last.y + step(rng), kBoardRect.top, kBoardRect.bottom - 1)};
        event.ptMouse = next;
        control.DoEvent(event);
        // What a move asks the window to paint again: the segment and its pen.
        constexpr int kMargin = 34;
        paint(RECT{std::min(last.x, next.x) - kMargin, std::min(last.y, next.y) - kMargin,
                   std::max(last.x, next.x) + kMargin + 1, std::max(last.y, next.y) + kMargin + 1});
        last = next;
    }
    state.counters["points"] = static_cast<double>(control.GetStrokePoints().size());
}
BENCHMARK(BM_PaintControlMouseMove)->Unit(benchmark::kMicrosecond);

// The same lines with one pen per stroke and nothing else.
void BM_BareQPainter100kPoints(benchmark::State& state)
{
    platform::ui::EnsureUiApplication();
    const CPaintControlUI::DrawList& board = Board();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        PenRecord current;
        for (const auto& r : board) {
            if (r->m_type == DrawRecord::kPen) {
                current = *r->m_pen;
                continue;
            }
            QPen pen(QColor::fromRgba(current.m_colour));
            pen.setWidth(current.m_width);
            painter.setPen(pen);
            const std::vector<StrokePoint>& pts = r->m_stroke->m_points;
            for (size_t i = 1; i < pts.size(); ++i)
                painter.drawLine(static_cast<int>(pts[i - 1].x * kWidth), static_cast<int>(pts[i - 1].y * kHeight),
                                 static_cast<int>(pts[i].x * kWidth), static_cast<int>(pts[i].y * kHeight));
        }
    };
    paint();
    for (auto _ : state)
        paint();
    state.SetItemsProcessed(state.iterations() * kStrokes * kPointsPerStroke);
}
BENCHMARK(BM_BareQPainter100kPoints)->Unit(benchmark::kMillisecond);

// A hand-drawn-like stroke: long gentle runs with a sharp turn now and then.
void BM_SimplifyStroke1MPoints(benchmark::State& state)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> wobble(-8.0, 8.0);
    StrokeRecord stroke;
    stroke.m_points.reserve(1000000);
    double x = 0.5, y = 0.5, heading = 0.0;
    for (int i = 0; i < 1000000; ++i) {
        stroke.m_points.push_back(StrokePoint{static_cast<float>(x), static_cast<float>(y)});
        heading += (i % 50 == 0) ? 90.0 : wobble(rng);
        x += 1e-4 * std::cos(heading * 3.141592653589793 / 180.0);
        y += 1e-4 * std::sin(heading * 3.141592653589793 / 180.0);
    }
    size_t kept = 0;
    for (auto _ : state) {
        StrokeRecord out = CPaintControlUI::SimplifyStroke(stroke);
        kept = out.m_points.size();
        benchmark::DoNotOptimize(out.m_points.data());
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stroke.m_points.size()));
}
BENCHMARK(BM_SimplifyStroke1MPoints)->Unit(benchmark::kMillisecond);

} // namespace
