// Copies and deleters of the drawing records.
#include "client/core/DrawRecords.h"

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
