// CPaintControlUI: the drawing surface of the whiteboard and the document page
// view. Takes freehand strokes from the mouse and shows the room's drawing
// list (pens and strokes of every user, in sequence order).
//
// Points are fractions of the control's width and height, measured from the
// control's own top left, wherever it sits in its window. Finished strokes are
// kept drawn in a layer that every paint puts on the window whole; the layer
// is drawn afresh only when the size, the list (clear, load) or the own user
// changes, and a mouse move adds just its new segment.
// Not done here: the pencil cursor (the UI layer has no cursor call).
#pragma once

#include "client/core/DrawRecords.h"
#include "platform/Sync.h"
#include "platform/ui/UIControl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace DuiLib {
class CRenderLayer;
}

class CPaintControlUI : public DuiLib::CControlUI
{
public:
    using DrawList = std::vector<std::unique_ptr<DrawRecord>>;
    // The segments of one replayed stroke, in client pixels, and its pen.
    using LineSink = std::function<void(const std::vector<RECT>& lines, const PenRecord& pen)>;

    CPaintControlUI();
    ~CPaintControlUI() override;

    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void PaintText(HDC hDC) override;

    // Keeps the stroke in progress in the drawing list and sends its
    // simplified copy with "painobjchanged" (wParam 1, lParam a heap
    // StrokeRecord the receiver frees). Fewer than two points: nothing.
    void EndStroke();
    // Frees every record and empties the stroke in progress.
    void ClearDrawRecords();
    // Replaces the list with copies of the given records (null ones and ones
    // with unusable points or pens left out), sorted by sequence. Does
    // nothing while a stroke is in progress. The caller keeps its list.
    void LoadDrawRecords(const std::vector<DrawRecord*>& records);

    bool IsDrawEnabled() const { return m_drawEnabled; }
    void SetDrawEnabled(bool enabled) { m_drawEnabled = enabled; }
    bool IsStrokeInProgress() const { return m_strokeInProgress; }
    void SetStrokeInProgress(bool inProgress) { m_strokeInProgress = inProgress; }
    const DrawList& GetDrawRecords() const { return m_drawList; }
    const std::vector<StrokePoint>& GetStrokePoints() const { return m_points; }

    // The stroke with every inner point dropped whose direction changes by
    // 15 degrees or less; repeated points, first and last are kept.
    static StrokeRecord SimplifyStroke(const StrokeRecord& stroke);
    // Stable, ascending by sequence read as unsigned 32 bits.
    static void SortDrawRecords(DrawList& list);
    // Walks the list with a fresh pen per user (default: black, 3 px) and
    // hands each stroke's segments to `sink`, in pixels of a width x height
    // area whose top left is 0,0; records of user 0 are skipped. The stroke
    // in progress (more than one point) comes last in the pen of `ownUserId`.
    static void ReplayDrawList(const DrawList& list, const std::vector<StrokePoint>& inProgress, uint32_t ownUserId,
                               int width, int height, const LineSink& sink);

    // The layer of finished strokes (and the stroke in progress) as the last
    // paint left it; for tests.
    const DuiLib::CRenderLayer* GetLayer() const { return m_layer.get(); }

protected:
    // Own user id from the session (0 without one).
    static uint32_t OwnUserId();
    void AddPoint(POINT pt);
    // Brings the layer up to date for this size: drawn afresh when it is
    // stale, else only what was added since.
    void UpdateLayer(int width, int height);
    // The window area that the newest segment of the stroke in progress covers.
    RECT NewSegmentArea() const;

    bool m_drawEnabled = true;
    bool m_strokeInProgress = false;
    uint8_t m_strokeKind = 0;
    std::vector<StrokePoint> m_points;
    int32_t m_strokeSequence = 0;
    std::unique_ptr<platform::CriticalSection> m_lock;
    DrawList m_drawList;

    std::unique_ptr<DuiLib::CRenderLayer> m_layer;
    bool m_layerStale = true;
    uint32_t m_layerUser = 0;           // the own user id it was drawn for
    size_t m_layerRecords = 0;          // records of the list it holds
    size_t m_layerStrokePoints = 0;     // points of the stroke in progress it holds
    std::unordered_map<uint32_t, PenRecord> m_layerPens; // pens after those records
};
