// CRenderEngine: the drawing operations of the skinned controls (colours,
// lines, rectangles, text with DrawText formats, skin image descriptions).
#pragma once

#include "platform/ui/UIBase.h"

namespace DuiLib {

class CRenderEngine
{
public:
    static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
    static void DrawGradient(HDC hDC, const RECT& rc, DWORD first, DWORD second, bool vertical);
    // A line from (left, top) to (right, bottom); style is a PS_ pen style.
    static void DrawLine(HDC hDC, const RECT& rc, int size, DWORD color, int style = PS_SOLID);
    static void DrawRect(HDC hDC, const RECT& rc, int size, DWORD color);
    static void DrawRoundRect(HDC hDC, const RECT& rc, int size, int width, int height, DWORD color);
    // DT_ formats; with DT_CALCRECT nothing is drawn and `rc` becomes the
    // rectangle that the text needs. font: an index of the manager, -1 default.
    static void DrawText(HDC hDC, CPaintManagerUI* manager, RECT& rc, const CDuiString& text, DWORD color,
                         int font, UINT style);
    static SIZE GetTextSize(HDC hDC, CPaintManagerUI* manager, const CDuiString& text, int font, UINT style);
    // An image description: a file name, or file='..' source='l,t,r,b'
    // dest='l,t,r,b' corner='l,t,r,b' fade='0-255' xtiled ytiled hole.
    // False when the description names no image that loads.
    static bool DrawImageString(HDC hDC, CPaintManagerUI* manager, const RECT& rcItem, const RECT& rcPaint,
                                const CDuiString& image, LPCTSTR modify = nullptr);
};

} // namespace DuiLib
