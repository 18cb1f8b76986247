// CPaintControlUI: freehand strokes, their simplification and the replay of
// the drawing list.
#include "client/controls/PaintControlUI.h"

#include "client/core/LogFile.h"
#include "client/core/ScopedLock.h"
#include "client/core/SessionContext.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIRenderLayer.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <unordered_map>

namespace {

// Mouse events become points, and a finished stroke joins the drawing list with all its points
// while a thinned copy goes out with the notification. Painting runs through a cached layer:
// UpdateLayer draws what was added since its last call, and PaintText puts the layer on the
// window. m_layerRecords and m_layerStrokePoints say how much of the list and of the current
// stroke the layer already holds, so code that changes either must keep these counts in step or
// set m_layerStale. Pens are list records too, so the order of the list decides in which pen a
// stroke appears.
constexpr double kPi = 3.141592653589793;
// Inner points whose direction changes by this many degrees or less are dropped.
constexpr double kKeepAngleDegrees = 15.0;

// A record without the payload of its type counts as 0 and sorts to the front. The cast turns a
// negative sequence into a large one: -1 becomes 4294967295 and sorts last.
uint32_t SequenceOf(const DrawRecord& record)
{
    if (record.m_type == DrawRecord::kPen && record.m_pen)
        return static_cast<uint32_t>(record.m_pen->m_sequence);
    if (record.m_type == DrawRecord::kStroke && record.m_stroke)
        return static_cast<uint32_t>(record.m_stroke->m_sequence);
    return 0;
}

// The segments of a stroke from point `from` on (each segment ends at its point).
void ReplayStroke(const std::vector<StrokePoint>& points, const PenRecord& pen, int width, int height,
                  std::vector<RECT>* lines, const CPaintControlUI::LineSink& sink, size_t from = 1)
{
    // Without a complete new segment the sink is not called at all.
    if (points.size() < 2 || from >= points.size())
        return;
    lines->clear();
    // Segment i joins points i - 1 and i, so a `from` of 0 has to be raised to 1.
    for (size_t i = std::max<size_t>(from, 1); i < points.size(); ++i) {
        const StrokePoint& p = points[i - 1];
        const StrokePoint& q = points[i];
        // The RECT is just a pair of end points, start in left/top and end in right/bottom, so
        // right may be less than left. The casts cut the fraction off: 0.5 of a width of 301 gives
        // 150.
        lines->push_back(RECT{static_cast<int>(p.x * width), static_cast<int>(p.y * height),
                              static_cast<int>(q.x * width), static_cast<int>(q.y * height)});
    }
    sink(*lines, pen);
}

} // namespace

CPaintControlUI::CPaintControlUI()
    : m_lock(std::make_unique<platform::CriticalSection>()), m_layer(std::make_unique<DuiLib::CRenderLayer>())
{
}

CPaintControlUI::~CPaintControlUI()
{
    // The lock that this call takes still exists here, because members are destroyed after the
    // destructor's body.
    ClearDrawRecords();
}

LPCTSTR CPaintControlUI::GetClass() const
{
    return L"PaintControlUI";
}

void* CPaintControlUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"PaintControl") == 0)
        return this;
    return CControlUI::GetInterface(name);
}

UINT CPaintControlUI::GetControlFlags() const
{
    // Set-cursor events are asked for only while the control is enabled; DoEvent then picks the
    // cursor by m_drawEnabled.
    return IsEnabled() ? DuiLib::UIFLAG_SETCURSOR : 0;
}

// The value 0 stands for no user: both replay loops skip list records that carry it.
uint32_t CPaintControlUI::OwnUserId()
{
    CSessionContext* session = CSessionContext::GetInstance();
    return session ? session->m_self.m_userId : 0;
}

// With the control's left edge at 100 and a width of 400, a mouse x of 300 is stored as 0.5.
// Points are not clamped, so one outside the control gives a fraction below 0 or above 1.
void CPaintControlUI::AddPoint(POINT pt)
{
    const int width = m_rcItem.right - m_rcItem.left;
    const int height = m_rcItem.bottom - m_rcItem.top;
    if (width <= 0 || height <= 0)
        return; // a collapsed control has no area to be a fraction of
    // From the control's own corner: peers place the point on their area.
    m_points.push_back(StrokePoint{static_cast<float>(pt.x - m_rcItem.left) / static_cast<float>(width),
                                   static_cast<float>(pt.y - m_rcItem.top) / static_cast<float>(height)});
}

void CPaintControlUI::DoEvent(DuiLib::TEventUI& event)
{
    switch (event.Type) {
    case DuiLib::UIEVENT_BUTTONDOWN:
        // With drawing off, the button and move events leave the switch and go to the base class.
        if (m_drawEnabled) {
            if (m_layerStrokePoints > 1)
                m_layerStale = true; // an abandoned stroke is in the layer
            m_strokeInProgress = true;
            m_strokeKind = 0;
            m_points.clear();
            // Reset only after the check above, which needs the old count to tell whether the
            // layer shows part of an abandoned stroke.
            m_layerStrokePoints = 0;
            AddPoint(event.ptMouse);
            return;
        }
        break;
    case DuiLib::UIEVENT_MOUSEMOVE:
        if (m_drawEnabled && m_strokeInProgress) {
            AddPoint(event.ptMouse);
            // Only the new segment needs the window again.
            if (m_pManager && m_points.size() > 1)
                m_pManager->Invalidate(NewSegmentArea());
            return;
        }
        break;
    // Leaving the control ends the stroke just as a release does, so what was drawn up to there is
    // kept and sent.
    case DuiLib::UIEVENT_BUTTONUP:
    case DuiLib::UIEVENT_MOUSELEAVE:
        if (m_drawEnabled && m_strokeInProgress) {
            // The flag is already down when EndStroke notifies, so a receiver that calls
            // LoadDrawRecords is not turned away.
            m_strokeInProgress = false;
            EndStroke();
            Invalidate();
            return;
        }
        break;
    case DuiLib::UIEVENT_SETCURSOR:
        ::SetCursor(::LoadCursorW(nullptr, m_drawEnabled ? IDC_PEN : IDC_ARROW));
        return;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

void CPaintControlUI::EndStroke()
{
    // A single point makes no segment, so a plain click leaves no record and sends nothing.
    if (m_points.size() < 2) {
        m_points.clear();
        m_layerStrokePoints = 0;
        return;
    }
    // The layer catches up with the stroke's last segments before the stroke
    // joins the list, so it need not be drawn again.
    if (!m_layerStale && m_layerRecords == m_drawList.size())
        UpdateLayer(m_rcItem.right - m_rcItem.left, m_rcItem.bottom - m_rcItem.top);
    StrokeRecord full;
    full.m_kind = m_strokeKind;
    full.m_points = m_points;
    full.m_sequence = m_strokeSequence;
    {
        // The lock covers the growth of the list and is released before the notification, so it is
        // not held on behalf of the receiver's code.
        CScopedLock lock(m_lock.get());
        auto record = std::make_unique<DrawRecord>();
        record->m_type = DrawRecord::kStroke;
        record->m_userId = OwnUserId();
        record->m_stroke = std::make_unique<StrokeRecord>();
        record->m_stroke->Assign(full);
        // With 4 records in both list and layer, the push makes 5, 4 + 1 matches, and the layer's
        // count goes to 5 without any drawing. A layer that is further behind or lacks segments is
        // marked stale instead.
        m_drawList.push_back(std::move(record));
        // The layer already shows the stroke as it was drawn; it is the
        // list's last record now, in the same pen.
        if (m_layerRecords + 1 == m_drawList.size() && m_layerStrokePoints == m_points.size())
            m_layerRecords = m_drawList.size();
        else
            m_layerStale = true;
        // The points now count as a list record. Left standing, this number would claim that the
        // next stroke's first points are already drawn.
        m_layerStrokePoints = 0;
    }
    if (m_pManager) {
        auto sent = std::make_unique<StrokeRecord>();
        sent->Assign(SimplifyStroke(full));
        // The receiver owns the stroke from here on.
        m_pManager->SendNotify(this, L"painobjchanged", 1, reinterpret_cast<LPARAM>(sent.release()));
    }
    m_points.clear();
}

void CPaintControlUI::ClearDrawRecords()
{
    CScopedLock lock(m_lock.get());
    m_drawList.clear();
    m_strokeKind = 0;
    m_points.clear();
    // UpdateLayer notices by itself only a list that became shorter than its count. After a clear
    // and a load of as many records, this flag alone makes it drop the old picture.
    m_layerStale = true;
}

void CPaintControlUI::LoadDrawRecords(const std::vector<DrawRecord*>& records)
{
    if (m_strokeInProgress)
        return;
    // This call takes and releases the lock by itself, before the next line takes it for the
    // copying.
    ClearDrawRecords();
    CScopedLock lock(m_lock.get());
    size_t refused = 0;
    for (const DrawRecord* record : records) {
        if (!record)
            continue;
        if (!IsUsableDrawRecord(*record)) {
            ++refused;
            continue;
        }
        auto copy = std::make_unique<DrawRecord>();
        copy->Assign(*record);
        m_drawList.push_back(std::move(copy));
    }
    if (refused)
        CLogFile::GetInstance().Write(L"Error : Paint Ctrl. %d drawing records with unusable points or pens left out",
                                      static_cast<int>(refused));
    // A stroke is drawn in the last pen of its user that precedes it in the list, so the order
    // must be right before the next paint.
    SortDrawRecords(m_drawList);
    m_layerStale = true;
    Invalidate();
}

StrokeRecord CPaintControlUI::SimplifyStroke(const StrokeRecord& stroke)
{
    StrokeRecord result;
    result.m_kind = stroke.m_kind;
    result.m_sequence = stroke.m_sequence;
    const std::vector<StrokePoint>& pts = stroke.m_points;
    if (pts.size() <= 1) {
        result.m_points = pts;
        return result;
    }
    result.m_points.reserve(pts.size());
    result.m_points.push_back(pts.front());
    // The loop covers inner points only; with two points it does not run, and both are kept.
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
        // The turn is measured between neighbours in the original stroke, whether or not they were
        // kept themselves.
        const StrokePoint& a = pts[i - 1];
        const StrokePoint& b = pts[i];
        const StrokePoint& c = pts[i + 1];
        const float ux = b.x - a.x, uy = b.y - a.y;
        const float vx = c.x - b.x, vy = c.y - b.y;
        const float lengths = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
        // The negated comparison is also true for NaN, so such a point is kept and does not reach
        // the division.
        bool keep = !(lengths > 0.0f); // a repeated point
        if (!keep) {
            // Rounding can push the cosine just past +-1, where acos has no answer.
            const double cosine = std::clamp(static_cast<double>(ux * vx + uy * vy) / lengths, -1.0, 1.0);
            // A step of (1, 0) followed by (1, 1) has a cosine of 0.707, a turn of 45 degrees, and
            // the point stays. After (10, 0), a step of (10, 1) turns by about 5.7 degrees and the
            // point goes.
            keep = std::acos(cosine) * 180.0 / kPi > kKeepAngleDegrees;
        }
        if (keep)
            result.m_points.push_back(b);
    }
    result.m_points.push_back(pts.back());
    return result;
}

void CPaintControlUI::SortDrawRecords(DrawList& list)
{
    // Stability matters where sequences are equal: a pen listed before a stroke must stay before
    // it, or the stroke changes its look.
    std::stable_sort(list.begin(), list.end(),
                     [](const std::unique_ptr<DrawRecord>& a, const std::unique_ptr<DrawRecord>& b) {
                         return SequenceOf(*a) < SequenceOf(*b);
                     });
}

void CPaintControlUI::ReplayDrawList(const DrawList& list, const std::vector<StrokePoint>& inProgress,
                                     uint32_t ownUserId, int width, int height, const LineSink& sink)
{
    // Access through [] creates a default pen for a user whose strokes come before any pen record.
    std::unordered_map<uint32_t, PenRecord> pens;
    std::vector<RECT> lines;
    for (const std::unique_ptr<DrawRecord>& record : list) {
        if (record->m_userId == 0)
            continue;
        if (record->m_type == DrawRecord::kPen && record->m_pen)
            pens[record->m_userId] = *record->m_pen;
        else if (record->m_type == DrawRecord::kStroke && record->m_stroke)
            ReplayStroke(record->m_stroke->m_points, pens[record->m_userId], width, height, &lines, sink);
    }
    if (inProgress.size() > 1)
        ReplayStroke(inProgress, pens[ownUserId], width, height, &lines, sink);
}

// Needs at least two points, which DoEvent checks before the call.
RECT CPaintControlUI::NewSegmentArea() const
{
    const int width = m_rcItem.right - m_rcItem.left;
    const int height = m_rcItem.bottom - m_rcItem.top;
    const StrokePoint& p = m_points[m_points.size() - 2];
    const StrokePoint& q = m_points.back();
    const int x1 = m_rcItem.left + static_cast<int>(p.x * width), y1 = m_rcItem.top + static_cast<int>(p.y * height);
    const int x2 = m_rcItem.left + static_cast<int>(q.x * width), y2 = m_rcItem.top + static_cast<int>(q.y * height);
    // Room for the widest pen a list may hold, and its line caps.
    const int margin = kMaxDrawPenWidth / 2 + 2;
    // The extra 1 is there because a RECT's right and bottom edges are exclusive.
    RECT area{std::min(x1, x2) - margin, std::min(y1, y2) - margin, std::max(x1, x2) + margin + 1,
              std::max(y1, y2) + margin + 1};
    area.left = std::max(area.left, m_rcItem.left);
    area.top = std::max(area.top, m_rcItem.top);
    area.right = std::min(area.right, m_rcItem.right);
    area.bottom = std::min(area.bottom, m_rcItem.bottom);
    return area;
}

void CPaintControlUI::UpdateLayer(int width, int height)
{
    const uint32_t ownUser = OwnUserId();
    // The layer can only be added to. A count above the real size means that records or points
    // were taken away, which calls for a fresh start just as a new size or user does.
    if (m_layerStale || m_layer->GetWidth() != width || m_layer->GetHeight() != height || m_layerUser != ownUser ||
        m_layerRecords > m_drawList.size() || m_layerStrokePoints > m_points.size()) {
        // On failure the flag and the counts stay as they were, and nothing is drawn.
        if (!m_layer->Reset(width, height))
            return;
        m_layerStale = false;
        m_layerUser = ownUser;
        m_layerRecords = 0;
        m_layerStrokePoints = 0;
        // The pens go together with the record count, since the loop below rebuilds them from
        // record 0.
        m_layerPens.clear();
    }
    const bool newRecords = m_layerRecords < m_drawList.size();
    const bool newSegments = m_points.size() > 1 && m_layerStrokePoints < m_points.size();
    if (!newRecords && !newSegments)
        return;
    HDC dc = m_layer->BeginDraw();
    // Nothing has been counted yet, so the next call finds the same work again.
    if (!dc)
        return;
    auto draw = [dc](const std::vector<RECT>& lines, const PenRecord& pen) {
        DuiLib::CRenderEngine::DrawLines(dc, lines.data(), lines.size(), pen.m_width, pen.m_colour, pen.m_style);
    };
    std::vector<RECT> lines;
    // Skipped records are counted too, so the count ends at the list's length. m_layerPens
    // outlives the call: a stroke added later still finds the pen its user set earlier.
    for (; m_layerRecords < m_drawList.size(); ++m_layerRecords) {
        const DrawRecord& record = *m_drawList[m_layerRecords];
        if (record.m_userId == 0)
            continue;
        if (record.m_type == DrawRecord::kPen && record.m_pen)
            m_layerPens[record.m_userId] = *record.m_pen;
        else if (record.m_type == DrawRecord::kStroke && record.m_stroke)
            ReplayStroke(record.m_stroke->m_points, m_layerPens[record.m_userId], width, height, &lines, draw);
    }
    if (newSegments) {
        // Comes after the records, so the newest own pen applies. With 3 of 5 points drawn, it
        // starts at index 3 and adds the segments 2-3 and 3-4, which continue the drawn line.
        ReplayStroke(m_points, m_layerPens[ownUser], width, height, &lines, draw, m_layerStrokePoints);
        m_layerStrokePoints = m_points.size();
    }
    m_layer->EndDraw();
}

void CPaintControlUI::PaintText(HDC hDC)
{
    const int width = m_rcItem.right - m_rcItem.left;
    const int height = m_rcItem.bottom - m_rcItem.top;
    if (width <= 0 || height <= 0)
        return;
    UpdateLayer(width, height);
    // The layer's content starts at 0,0 and the control's corner is added only here, so a mere
    // move of the control needs no redrawing of the layer.
    m_layer->Draw(hDC, POINT{m_rcItem.left, m_rcItem.top}, m_rcPaint);
}
