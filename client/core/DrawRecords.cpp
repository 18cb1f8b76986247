// Copies and deleters of the drawing records, and the check of a peer's record.
#include "client/core/DrawRecords.h"

#include <cmath>

void StrokeRecord::Assign(const StrokeRecord& other)
{
    if (&other == this)
        return;
    m_kind = other.m_kind;
    m_sequence = other.m_sequence;
    m_points = other.m_points;
}

void DeleteStrokeRecord(StrokeRecord* record)
{
    delete record;
}

void DrawRecord::Assign(const DrawRecord& other)
{
    if (&other == this)
        return;
    m_stroke.reset();
    m_pen.reset();
    m_type = other.m_type;
    m_userId = other.m_userId;
    if (m_type == kStroke) {
        m_stroke = std::make_unique<StrokeRecord>();
        if (other.m_stroke)
            m_stroke->Assign(*other.m_stroke);
    } else if (m_type == kPen) {
        m_pen = std::make_unique<PenRecord>();
        if (other.m_pen)
            *m_pen = *other.m_pen;
    }
}

void DeleteDrawRecord(DrawRecord* record)
{
    delete record;
}

namespace {

// A peer's point lies on its drawing area, give or take a drag past the edge;
// anything farther is not a drawing of this area (and would overflow pixels).
constexpr float kMaxPointFraction = 4.0f;

} // namespace

bool IsUsableDrawRecord(const DrawRecord& record)
{
    if (record.m_type == DrawRecord::kStroke && record.m_stroke) {
        for (const StrokePoint& p : record.m_stroke->m_points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > kMaxPointFraction ||
                std::fabs(p.y) > kMaxPointFraction)
                return false;
        }
    } else if (record.m_type == DrawRecord::kPen && record.m_pen) {
        if (record.m_pen->m_width < 0 || record.m_pen->m_width > kMaxDrawPenWidth)
            return false;
    }
    return true;
}
