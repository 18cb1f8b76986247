// The process-wide annotation store: received pens and strokes as items of
// board kind, document and page, each with its drawing when it can be drawn.
#include "client/classroom/PaintObjStore.h"

#include "client/classroom/PaintEntries.h"
#include "client/core/ScopedLock.h"

#include <algorithm>
#include <unordered_map>

namespace {

constexpr uint8_t kKindPen = 1;
constexpr uint8_t kKindWhiteboard = 2;
constexpr uint8_t kKindDocument = 3;

// Made before the program's main code runs, so that no window ever meets a
// half-built store.
[[maybe_unused]] CPaintObjStore& g_storeAtStart = CPaintObjStore::GetInstance();

std::unique_ptr<DrawRecord> PenDrawing(uint32_t userId, const PaintPenRecord& pen)
{
    auto drawing = std::make_unique<DrawRecord>();
    drawing->m_type = DrawRecord::kPen;
    drawing->m_userId = userId;
    drawing->m_pen = std::make_unique<PenRecord>();
    drawing->m_pen->m_colour = PenColourOfIndex(pen.m_colourIndex);
    drawing->m_pen->m_width = pen.m_width;
    drawing->m_pen->m_style = pen.m_style;
    drawing->m_pen->m_sequence = static_cast<int32_t>(pen.m_sequence);
    return drawing;
}

// Points from pixels of the sender's area to fractions of it.
std::unique_ptr<DrawRecord> StrokeDrawing(uint32_t userId, const PaintShapeRecord& shape)
{
    auto drawing = std::make_unique<DrawRecord>();
    drawing->m_type = DrawRecord::kStroke;
    drawing->m_userId = userId;
    drawing->m_stroke = std::make_unique<StrokeRecord>();
    StrokeRecord& stroke = *drawing->m_stroke;
    stroke.m_kind = shape.m_strokeKind;
    stroke.m_sequence = static_cast<int32_t>(shape.m_sequence);
    stroke.m_points.reserve(shape.m_points.size());
    const double w = shape.m_width;
    const double h = shape.m_height;
    for (const PaintPoint& p : shape.m_points)
        stroke.m_points.push_back(StrokePoint{static_cast<float>(p.x / w), static_cast<float>(p.y / h)});
    return drawing;
}

bool HasSequence(const DrawRecord& drawing, uint32_t sequence)
{
    if (drawing.m_type == DrawRecord::kStroke && drawing.m_stroke)
        return static_cast<uint32_t>(drawing.m_stroke->m_sequence) == sequence;
    if (drawing.m_type == DrawRecord::kPen && drawing.m_pen)
        return static_cast<uint32_t>(drawing.m_pen->m_sequence) == sequence;
    return false;
}

} // namespace

CPaintObjStore& CPaintObjStore::GetInstance()
{
    static CPaintObjStore store;
    return store;
}

CPaintObjStore::CPaintObjStore() = default;

void CPaintObjStore::Clear()
{
    CScopedLock lock(&m_lock);
    m_items.clear();
}

void CPaintObjStore::Add(const PaintEntryRecord* entry)
{
    CScopedLock lock(&m_lock);
    AddLocked(entry);
    if (entry && (entry->m_opKind & 0x0F) == kKindPen)
        DropUnusedPens();
}

void CPaintObjStore::AddLocked(const PaintEntryRecord* entry)
{
    if (!entry || entry->m_userId == 0)
        return;
    auto item = std::make_unique<PaintItemRecord>();
    item->m_kind = entry->m_opKind & 0x0F;
    if (item->m_kind == kKindPen) {
        if (entry->m_pen)
            item->m_drawing = PenDrawing(entry->m_userId, *entry->m_pen);
    } else if (item->m_kind == kKindWhiteboard || item->m_kind == kKindDocument) {
        // Without an area the points have no meaning: kept, never drawn.
        const PaintShapeRecord* shape = entry->m_shape.get();
        if (shape && shape->m_width != 0 && shape->m_height != 0) {
            item->m_docId = shape->m_docId;
            item->m_page = shape->m_page;
            item->m_drawing = StrokeDrawing(entry->m_userId, *shape);
        }
    }
    m_items.push_back(std::move(item));
}

void CPaintObjStore::AddList(const PaintEntryList& entries)
{
    CScopedLock lock(&m_lock);
    for (const auto& entry : entries)
        AddLocked(entry.get());
    DropUnusedPens();
}

// The windows sort a page's copies by sequence (stable) and draw each stroke
// in the latest pen of its user before it. Walking a user's items in store
// order: a pen followed by the user's next pen of the same sequence with no
// stroke of the user between them is never in effect for any stroke, and a
// pen equal in all fields to the user's pen in effect changes nothing. What
// the windows draw stays the same.
void CPaintObjStore::DropUnusedPens()
{
    struct UserState
    {
        PaintItemRecord* pen = nullptr; // the latest kept pen
        bool strokeSince = false;
    };
    std::unordered_map<uint32_t, UserState> users;
    std::vector<const PaintItemRecord*> unused;
    for (const auto& item : m_items) {
        const DrawRecord* d = item->m_drawing.get();
        if (!d)
            continue;
        UserState& user = users[d->m_userId];
        if (item->m_kind == kKindPen && d->m_type == DrawRecord::kPen && d->m_pen) {
            // A pen the windows leave out is in effect for nothing.
            if (!IsUsableDrawRecord(*d))
                continue;
            const PenRecord* last = user.pen ? user.pen->m_drawing->m_pen.get() : nullptr;
            if (last && last->m_sequence == d->m_pen->m_sequence) {
                if (!user.strokeSince) {
                    unused.push_back(user.pen);
                } else if (*last == *d->m_pen) {
                    unused.push_back(item.get());
                    continue;
                }
            }
            user.pen = item.get();
            user.strokeSince = false;
        } else if (d->m_type == DrawRecord::kStroke) {
            user.strokeSince = true;
        }
    }
    if (unused.empty())
        return;
    std::sort(unused.begin(), unused.end());
    std::erase_if(m_items, [&](const std::unique_ptr<PaintItemRecord>& item) {
        return std::binary_search(unused.begin(), unused.end(), item.get());
    });
}

void CPaintObjStore::Remove(uint8_t kind, uint32_t sequence, uint64_t docId, uint16_t page)
{
    if (sequence == 0 || page == 0)
        return;
    CScopedLock lock(&m_lock);
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const std::unique_ptr<PaintItemRecord>& item) {
        return item->m_kind == kind && item->m_docId == docId && item->m_page == page && item->m_drawing &&
               HasSequence(*item->m_drawing, sequence);
    });
    if (it != m_items.end()) {
        m_items.erase(it);
        DropUnusedPens();
    }
}

void CPaintObjStore::RemovePage(uint8_t kind, uint64_t docId, uint16_t page, uint32_t userId)
{
    if (page == 0)
        return;
    CScopedLock lock(&m_lock);
    std::erase_if(m_items, [&](const std::unique_ptr<PaintItemRecord>& item) {
        return item->m_kind == kind && item->m_docId == docId && item->m_page == page && item->m_drawing &&
               (userId == 0 || item->m_drawing->m_userId == userId);
    });
    DropUnusedPens();
}

void CPaintObjStore::RemoveDocument(uint8_t kind, uint64_t docId)
{
    CScopedLock lock(&m_lock);
    std::erase_if(m_items, [&](const std::unique_ptr<PaintItemRecord>& item) {
        return item->m_kind == kind && item->m_docId == docId && item->m_drawing;
    });
    DropUnusedPens();
}

bool CPaintObjStore::CopyItems(uint8_t kind, uint64_t docId, uint16_t page, std::vector<DrawRecord*>& out)
{
    bool copied = false;
    CScopedLock lock(&m_lock);
    for (const auto& item : m_items) {
        if (!item->m_drawing)
            continue;
        const bool pen = item->m_kind == kKindPen && item->m_drawing->m_type == DrawRecord::kPen;
        const bool onPage = item->m_kind == kind && item->m_docId == docId && item->m_page == page;
        if (!pen && !onPage)
            continue;
        auto copy = std::make_unique<DrawRecord>();
        copy->Assign(*item->m_drawing);
        out.push_back(copy.release());
        copied = true;
    }
    return copied;
}

size_t CPaintObjStore::GetCount()
{
    CScopedLock lock(&m_lock);
    return m_items.size();
}

void FreeDrawRecordCopies(std::vector<DrawRecord*>& copies)
{
    for (DrawRecord* record : copies)
        DeleteDrawRecord(record);
    copies.clear();
}
