// Inside the layer only: what an HDC is on the Qt backend, and the manager's
// fonts and images as Qt objects.
#pragma once

#include "platform/ui/UIDefs.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QWidget>

class QSvgRenderer;

#include <string>

namespace DuiLib {
class CPaintManagerUI;
}

struct HDC__
{
    QPainter* painter = nullptr; // null: a measuring context that draws nothing
};

namespace DuiLib {

// Access to what the manager keeps for the render engine and native edits.
struct PaintManagerAccess
{
    static QFont FontOf(const CPaintManagerUI* manager, int index);
    // A bitmap image of the skin folder, read once. quiet: a missing file is
    // not logged (for optional files such as a name@2x.png).
    static const QImage* ImageOf(CPaintManagerUI* manager, const std::wstring& file, bool quiet = false);
    // An SVG image of the skin folder, read once; null when it cannot be.
    static QSvgRenderer* SvgOf(CPaintManagerUI* manager, const std::wstring& file);
    // The part `source` (in the SVG's own units) drawn into `size` logical
    // pixels at device pixel ratio `dpr`, kept for the next paint.
    static const QImage* SvgPicture(CPaintManagerUI* manager, const std::wstring& file, const QRectF& source,
                                    const QSize& size, qreal dpr);
};

// True when the file name ends in ".svg" (any case).
bool IsSvgFile(const std::wstring& file);

} // namespace DuiLib

namespace platform::ui {
QWidget* NativeWidgetOf(HWND hwnd);
// The window that SetCursor gives its cursor to; answers the previous one.
HWND SetCursorTarget(HWND hwnd);
}

inline QRect ToQRect(const RECT& rc)
{
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

inline QColor ToQColor(DWORD argb)
{
    return QColor::fromRgba(argb);
}
