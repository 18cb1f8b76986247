// Inside the layer only: what an HDC is on the Qt backend, and the manager's
// fonts and images as Qt objects.
#pragma once

#include "platform/ui/UIDefs.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QWidget>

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
    static const QImage* ImageOf(CPaintManagerUI* manager, const std::wstring& file);
};

} // namespace DuiLib

namespace platform::ui {
QWidget* NativeWidgetOf(HWND hwnd);
}

inline QRect ToQRect(const RECT& rc)
{
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

inline QColor ToQColor(DWORD argb)
{
    return QColor::fromRgba(argb);
}
