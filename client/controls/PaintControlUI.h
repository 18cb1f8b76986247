// CPaintControlUI: the drawing surface of the whiteboard and the document page
// view. Takes freehand strokes from the mouse and replays the room's drawing
// list (pens and strokes of every user, in sequence order) at every paint.
//
// Points are fractions of the control's width and height, taken from and drawn
// at window client coordinates (the control is meant to fill its window).
// Not done here: the pencil cursor (the UI layer has no cursor call).
#pragma once

#include "client/core/DrawRecords.h"
#include "platform/Sync.h"
#include "platform/ui/UIControl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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
    // False for records a peer cannot have meant: points that are not finite
    // or lie far outside the area, pens of impossible width.
    static bool IsUsableDrawRecord(const DrawRecord& record);
    // Walks the list with a fresh pen per user (default: black, 3 px) and
    // hands each stroke's segments to `sink`; records of user 0 are skipped. The stroke
    // in progress (more than one point) comes last in the pen of `ownUserId`.
    static void ReplayDrawList(const DrawList& list, const std::vector<StrokePoint>& inProgress, uint32_t ownUserId,
                               int width, int height, const LineSink& sink);

protected:
    // Own user id from the session (0 without one).
    static uint32_t OwnUserId();
    void AddPoint(POINT pt);

    bool m_drawEnabled = true;
    bool m_strokeInProgress = false;
    uint8_t m_strokeKind = 0;
    std::vector<StrokePoint> m_points;
    int32_t m_strokeSequence = 0;
    std::unique_ptr<platform::CriticalSection> m_lock;
    DrawList m_drawList;
};
