// Pens, strokes and drawing-list entries exchanged by the whiteboard and
// document windows, the paint controls and the annotation store.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct PenRecord
{
    uint32_t m_colour = 0xFF000000; // ARGB
    int32_t m_style = 0;
    int32_t m_width = 3;
    int32_t m_sequence = 0;

    bool operator==(const PenRecord&) const = default;
};

struct StrokePoint
{
    float x; // fraction of the drawing area's width
    float y; // fraction of its height
};

struct StrokeRecord
{
    // Kind, sequence and a copy of the points; assigning to itself does nothing.
    void Assign(const StrokeRecord& other);

    uint8_t m_kind = 0; // 0 drawn here, else the kind received with it
    std::vector<StrokePoint> m_points;
    int32_t m_sequence = 0;
};
void DeleteStrokeRecord(StrokeRecord* record);

// One entry of a drawing list. It owns its stroke or pen; copies are made
// with Assign, never by copying the pointer.
struct DrawRecord
{
    DrawRecord() = default;
    DrawRecord(const DrawRecord&) = delete;
    DrawRecord& operator=(const DrawRecord&) = delete;

    // Frees what is held, takes type and user id, and copies the payload:
    // type 1 a stroke, type 2 a pen, any other type nothing.
    void Assign(const DrawRecord& other);

    static constexpr uint8_t kStroke = 1;
    static constexpr uint8_t kPen = 2;

    uint8_t m_type = 0;
    uint32_t m_userId = 0;
    std::unique_ptr<StrokeRecord> m_stroke; // type 1
    std::unique_ptr<PenRecord> m_pen;       // type 2
};
void DeleteDrawRecord(DrawRecord* record);

// An annotation change posted by the whiteboard and document windows.
struct PaintChangeRecord
{
    uint8_t m_target = 0;    // 2 whiteboard, 3 document
    uint8_t m_operation = 0; // 1 stroke added
    uint16_t m_page = 0;     // board or page
    uint64_t m_docId = 0;    // 0 for the whiteboard
    uint16_t m_width = 0;    // drawing area
    uint16_t m_height = 0;
    StrokeRecord m_stroke;
};

// Payload of UI_PAINT_CHANGED and UI_DOC_PROGRESS: which document (0 for the
// whiteboard) and a number (page, board or percentage). Allocated by the
// sender, deleted by the receiving window.
struct PageNotifyRecord
{
    uint64_t m_docId = 0;
    uint16_t m_value = 0;
};

// The widest pen a drawing may use, in pixels.
constexpr int32_t kMaxDrawPenWidth = 64;
// False for records a peer cannot have meant: points that are not finite or
// lie far outside the area, pens of impossible width.
bool IsUsableDrawRecord(const DrawRecord& record);
